// hubdesk_cgi.cpp: the client manager's request object: payload, session
// check exemption and the response header of each kind of answer.
#include "clientmanager/hubdesk_cgi.h"

#include <cstdio>
#include <cstring>

#include "common/request_payload.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/utf16.h"
#include "services/commander.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"

namespace {

struct Download {
  const char* command;
  uint32_t fileNameId;
  const char* defaultFileName;
};

constexpr Download kDownloads[] = {
    {"DownloadClientListInCsvFile", 4180, "Grpcllst.csv"},
    {"DownloadClientStatusListInCsvFile", 4181, "Clients.csv"},
    {"DownloadAssetDetailsInCsv", 4182, "Assets.csv"},
    {"DownloadAssetMgmtInCsv", 4183, "Client_assets.csv"},
    {"DownloadInstallStatusListInCsvFile", 4184, "ClientRemoteInstallStatus.csv"},
};

// Commands whose answer takes the short XML header instead of the standard one.
constexpr const char* kPlainXmlHeaderCommands[] = {
    "scan",
    "stopscan",
    "tuneup",
    "stoptuneup",
    "appctrl",
    "stopappctrl",
    "update",
    "remoteuninstall",
    "GetClientListInXml",
    "GetScanSettings",
    "ShowClientStatusPage",
    "ShowViewClientStatusPage",
    "GetClientsForAssets",
    "GetAssetDetails",
};

constexpr size_t kFileNameBytes = 260;

}  // namespace

CHubDeskCgi::CHubDeskCgi() {
  InitHostPaths();
  requestPayload_ = ReadRequestPayload(params_, kPayloadWords);
}

CHubDeskCgi::~CHubDeskCgi() {
  TRACE_INFO("Start..");
  TRACE_DETAIL("********** End of Hub_Desk Cgi for '%.440s' Request **********",
               commandName_.c_str());
  TRACE_INFO("End.");
}

bool CHubDeskCgi::IsSessionValid() {
  if (commandName_ == "installpatch") return true;
  return CCGI::IsSessionValid();
}

void CHubDeskCgi::ReadSessionParameters() {
  CCGI::ReadSessionParameters();
  if (params_.HasParam("xml")) requestXml_ = params_.GetValue("xml");
}

void CHubDeskCgi::ResponseHTTPHeader() {
  char16_t root[kPathChars] = {};
  if (!GetAdmnConRootDir(root, kPathChars)) {
    TRACE_ERROR("GetAdmnConRootDir() Failed.");
    return;
  }
  std::u16string path;
  const UiStrings strings = LoadUistringsFromRoot(root, &path);
  if (!strings) {
    TRACE_ERROR("Load Library failed. Path:(%s), Error code:(%lu).",
                platform::Utf16ToUtf8(path).c_str(), static_cast<unsigned long>(errno));
  }
  for (const Download& download : kDownloads) {
    if (commandName_ != download.command) continue;
    fputs("Content-Type: text/plain; charset=utf-16\n", stdout);
    char fileName[kFileNameBytes] = {};
    if (!strings || strings->LoadStringUtf8(download.fileNameId, fileName, sizeof fileName) == 0)
      snprintf(fileName, sizeof fileName, "%s", download.defaultFileName);
    printf("Content-Disposition: attachment; filename= %s\n\n", fileName);
    printf("%c%c", 0xFF, 0xFE);  // UTF-16 little-endian byte-order mark
    return;
  }
  for (const char* command : kPlainXmlHeaderCommands) {
    if (commandName_ == command) {
      fputs("Content-Type: text/xml\n\n", stdout);
      return;
    }
  }
  PrintStandardHttpHeader();
}

std::u16string CHubDeskCgi::NoteActingUser() {
  char16_t user[kPathChars] = {};
  if (!GetLoginUserName(sessionNumber_, user, kPathChars)) {
    TRACE_ERROR("GetLoginUserName failed for the session.");
    return {};
  }
  commander::SetActingUser(user);
  SetEventActingUser(user);
  return user;
}
