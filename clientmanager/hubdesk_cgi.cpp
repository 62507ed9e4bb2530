// hubdesk_cgi.cpp: the client manager's request object: payload, request
// document and the response header's one condition of its own.
#include "clientmanager/hubdesk_cgi.h"

#include "common/request_payload.h"
#include "common/trace.h"
#include "services/hostpaths.h"

CHubDeskCgi::CHubDeskCgi() {
  requestPayload_ = ReadRequestPayload(params_, kPayloadWords);
}

CHubDeskCgi::~CHubDeskCgi() {
  TRACE_INFO("Start..");
  TRACE_DETAIL("********** End of Hub_Desk Cgi for '%.440s' Request **********",
               commandName_.c_str());
  TRACE_INFO("End.");
}

void CHubDeskCgi::ReadSessionParameters() {
  CCGI::ReadSessionParameters();
  if (params_.HasParam("xml")) requestXml_ = params_.GetValue("xml");
}

void CHubDeskCgi::ResponseHTTPHeader(const CommandRow* row) {
  // Without a console root there is no header at all; the handler still
  // runs and answers as it can.
  char16_t root[kPathChars] = {};
  if (!GetAdmnConRootDir(root, kPathChars)) {
    TRACE_ERROR("GetAdmnConRootDir() Failed.");
    return;
  }
  CCGI::ResponseHTTPHeader(row);
}
