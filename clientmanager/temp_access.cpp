// temp_access.cpp: temporary access codes for clients: make a code for a
// client and a duration ("tempapply", which also records a server event)
// and send a code to its client as an override action ("tempnotify").
// How codes are made and checked: services/access_code.h.
//
// A client GUID longer than a GUID is refused, never cut: cut, it could
// name another client.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/page_texts.h"
#include "common/request_document.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/access_code.h"
#include "services/clientrows.h"
#include "services/commander.h"
#include "services/records/agent_records.h"
#include "services/records/record_common.h"

namespace {

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::Utf8;
using pagekit::XmlAnswer;

constexpr size_t kGuidChars = kGuidFieldSize - 1;
constexpr size_t kCurrentTimeBytes = 259;
constexpr uint32_t kOverrideAction = 22;

struct AccessRequest {
  std::string guid;
  int32_t accessDuration = 0;
  int32_t activationDuration = 0;
  std::string accessCode;
};

// Reads the request; false after answering FALSE.
bool ReadAccessRequest(const std::string& xml, XmlAnswer& answer, AccessRequest& request) {
  RequestDocument document;
  if (!document.Open(xml, ChildNodes::kAny)) {
    answer.False("Failed to read the request.");
    return false;
  }
  document.ForEachChild(ChildNodes::kAny, [&request](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GUID"))
      request.guid = pagekit::NodeText(node);
    else if (NameIs(name, "AccessDuration"))
      request.accessDuration = pagekit::AtoiNode(node);
    else if (NameIs(name, "AccessActDuration"))
      request.activationDuration = pagekit::AtoiNode(node);
    else if (NameIs(name, "AccessCode"))
      request.accessCode = pagekit::CutUtf8(pagekit::NodeText(node), accesscode::kCodeChars);
  });
  if (request.guid.size() > kGuidChars || request.guid.find('\0') != std::string::npos) {
    answer.False("Client GUID longer than a GUID.");
    return false;
  }
  return true;
}

// Every occurrence of `tag` in `text` replaced by `value`; the text grows as
// it needs to.
void ReplaceTag(std::u16string& text, std::u16string_view tag, std::u16string_view value) {
  for (size_t at = text.find(tag); at != std::u16string::npos;
       at = text.find(tag, at + value.size()))
    text.replace(at, tag.size(), value);
}

// Records that a code was made for the computer `computerName`. A message
// that cannot be loaded skips the event; the event is only traced when it
// fails.
void RecordAccessEvent(const std::u16string& computerName, const AccessRequest& request) {
  uint32_t error = 0;
  char16_t templateText[kServerEventMessageChars] = {};
  uint32_t length = kServerEventMessageChars;
  if (!GetResourceStringByID(kMsgTempAccessGranted, templateText, &length, &error)) {
    TRACE_ERROR("GetResourceStringByID failed with Error (%u).", error);
    return;
  }
  std::u16string message(templateText);
  ReplaceTag(message, u"<__ACCESS_TIME__>",
             platform::Utf8ToUtf16(std::to_string(request.accessDuration)));
  ReplaceTag(message, u"<__ENDPOINT_NAME__>", computerName);
  ReplaceTag(message, u"<__ACCESS_ACT_DURATION__>",
             platform::Utf8ToUtf16(std::to_string(request.activationDuration)));

  ServerEvent event = {};
  event.time = static_cast<int64_t>(time(nullptr));
  event.kind = kServerEventKindConsole;
  platform::U16Copy(event.message, kServerEventMessageChars, message);
  if (!WriteToServerEventLog(&event)) TRACE_ERROR("WriteToServerEventLog failed.");
}

}  // namespace

// A GUID naming no stored client answers FALSE. A code that cannot be made
// (a duration not offered, no access-code secret) answers an empty
// AccessCode and records no event.
int CHubDeskCgi::TempApply() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  AccessRequest request;
  if (!ReadAccessRequest(requestXml_, answer, request)) return 0;
  // A code is made for a stored client only: one for a GUID naming no client
  // would be a working code for whatever agent later claims that GUID, and
  // its event would name no computer.
  AgentInfoRecord agent = {};
  uint32_t error = 0;
  if (!GetClientAgentInfoByGUID(request.guid.c_str(), &agent, &error))
    return answer.FalseOrUnreachable(error, "tempapply: no such client.");
  const std::u16string computerName(
      platform::U16View(agent.wszComputerName, std::size(agent.wszComputerName)));

  char code[accesscode::kCodeChars + 1] = {};
  if (GenerateOTP(request.guid.c_str(), static_cast<uint32_t>(request.accessDuration),
                  static_cast<uint32_t>(request.activationDuration), code, sizeof code))
    RecordAccessEvent(computerName, request);
  else
    TRACE_ERROR("GenerateOTP() failed!");

  const std::string now =
      pagekit::CutUtf8(FormatListDateTime(static_cast<int64_t>(time(nullptr))), kCurrentTimeBytes);
  answer << "<tempapply>";
  answer.Element("AccessCode", Utf8(code));
  answer.Element("currenttime", Utf8(now));
  answer << "</tempapply>";
  TRACE_INFO("End.");
  return 1;
}

// The durations of the request are read and not used.
int CHubDeskCgi::TempNotify() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  AccessRequest request;
  if (!ReadAccessRequest(requestXml_, answer, request)) return 0;
  uint32_t error = 0;
  if (!AgentServerPerformActionOverride(request.guid.c_str(), kOverrideAction,
                                        request.accessCode.c_str(), &error))
    return answer.False(error, "AgentServerPerformActionOverride failed!");
  TRACE_INFO("End.");
  return answer.True();
}
