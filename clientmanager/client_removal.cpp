// client_removal.cpp: the end of a client's life on the console: the remote
// uninstall of one client ("remoteuninstall") and the removal of clients
// from the client table ("RemoveClients"). Each records an action or a
// pending task through the service libraries, tells the agent server, and
// writes a server event naming the console user who asked.
//
// A GUID that does not fit its 39-character field, is empty, or holds a
// NUL (or, for removal, a comma, which would split it in the pending-task
// list) is refused with the whole request before anything is written: cut
// or split, it could name another client.
#include <strings.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "clientmanager/hubdesk_cgi.h"
#include "common/list_datetime.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "common/xml_reader.h"
#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/commander.h"
#include "services/docwalk.h"
#include "services/ledger.h"
#include "services/records/agent_records.h"
#include "services/records/client_action.h"

namespace {

constexpr const char* kXmlDeclaration = "<?xml version='1.0' encoding='utf-8'?>";
constexpr const char* kFalse = "<Response>FALSE</Response>";
constexpr const char* kTrue = "<Response>TRUE</Response>";

constexpr size_t kGuidChars = kGuidFieldSize - 1;
constexpr size_t kActionTimeChars = 259;
constexpr uint32_t kUserNameChars = 260;

// The remote uninstall's action record and its statuses.
constexpr uint32_t kActionRemoteUninstall = 9;
constexpr uint32_t kUninstallStarted = 1;
constexpr uint32_t kUninstallAccepted = 5;  // the agent server took the command
constexpr uint32_t kUninstallRefused = 3;   // the agent answered that it cannot
constexpr uint32_t kUninstallFailed = 7;
constexpr uint32_t kUninstallCommand = 0;  // AgentServerPerformAction's uninstall
constexpr uint32_t kRemoveClientCommand = 26;

bool IsWellFormedGuid(const std::string& guid, bool forList) {
  return !guid.empty() && guid.size() <= kGuidChars && guid.find('\0') == std::string::npos &&
         !(forList && guid.find(',') != std::string::npos);
}

std::string NodeText(xmlNodePtr node) {
  std::string text;
  XmlReader::GetNodeText(node, text);
  return text;
}

xmlNodePtr FirstChildElement(xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return child;
  return nullptr;
}

// Element text of the answer, escaped for its place.
std::string PageText(const std::string& text) {
  return platform::Utf16ToUtf8(docwalk::EscapePage(platform::Utf8ToUtf16(text)));
}

bool StoreAction(const std::string& guid, uint32_t status, int64_t now, uint32_t mode) {
  ClientActionInfo record = {};
  guid.copy(record.szClientGuid, kGuidChars);
  record.dwActionType = kActionRemoteUninstall;
  record.dwActionStatus = status;
  record.llActionTime = now;
  const std::vector<ClientActionInfo> records = {record};
  uint32_t error = 0;
  if (SetClientActionInfo(&records, mode, &error)) return true;
  TRACE_ERROR("SetClientActionInfo failed. Error (%lu).", static_cast<unsigned long>(error));
  return false;
}

// Asks the agent server to uninstall the client software of `guid` and
// prints the NotificationStatus element. A client the table does not hold
// is not sent the command: its record says 7 and so does the answer.
void RemoteUninstallByGuid(const std::string& guid) {
  uint32_t status = kUninstallStarted;
  if (guid.empty()) {
    TRACE_ERROR("Invalid parameter (pcszGuid).");
    status = kUninstallFailed;
  }
  const int64_t now = static_cast<int64_t>(time(nullptr));
  std::string timeText = FormatListDateTime(now);
  if (timeText.size() > kActionTimeChars) timeText.resize(kActionTimeChars);

  AgentInfoRecord agent = {};
  bool known = false;
  if (!guid.empty()) {
    uint32_t error = 0;
    known = GetClientAgentInfoByGUID(guid.c_str(), &agent, &error);
    if (!known) {
      TRACE_ERROR("GetClientAgentInfoByGUID Failed..sending blank xml");
      status = kUninstallFailed;
    }
  }
  if (!guid.empty()) StoreAction(guid, status, now, /*mode=*/1);

  if (known) {
    uint32_t result = commander::kActionNotSent, error = 0;
    if (!AgentServerPerformAction(guid.c_str(), kUninstallCommand, &result, &error))
      TRACE_ERROR("AgentServerPerformAction failed with error (%lu)",
                  static_cast<unsigned long>(error));
    status = result == commander::kActionAccepted  ? kUninstallAccepted
             : result == commander::kActionRefused ? kUninstallRefused
                                                   : kUninstallFailed;
    StoreAction(guid, status, now, /*mode=*/0);
  }

  printf(
      "<NotificationStatus><guid>%s</guid><result>%d</result>"
      "<notificationtime>%s</notificationtime></NotificationStatus>",
      PageText(guid).c_str(), static_cast<int>(status), PageText(timeText).c_str());
  fflush(stdout);

  // The event says the uninstall was started: only when it was.
  if (status == kUninstallAccepted)
    WriteConsoleEvent(kMsgRemoteUninstall,
                      {platform::U16View(agent.wszComputerName, std::size(agent.wszComputerName))});
}

}  // namespace

int CHubDeskCgi::StartRemoteUninstall() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  XmlReader reader;
  xmlNodePtr first = nullptr;
  if (!reader.SetXML(requestXml_) || !(first = FirstChildElement(reader.GetRootElement()))) {
    TRACE_ERROR("Invalid request document.");
    fputs(kFalse, stdout);
    return 0;
  }
  const std::string guid = NodeText(first);
  if (!guid.empty() && !IsWellFormedGuid(guid, /*forList=*/false)) {
    TRACE_ERROR("Client GUID longer than %zu characters refused.", kGuidChars);
    fputs(kFalse, stdout);
    return 0;
  }
  NoteActingUser();
  RemoteUninstallByGuid(guid);
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::RemoveClients() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  XmlReader reader;
  if (!reader.SetXML(requestXml_)) {
    TRACE_ERROR("Invalid request document.");
    fputs(kFalse, stdout);
    return 0;
  }
  clientGuids_.clear();
  for (xmlNodePtr node = reader.GetRootElement()->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE ||
        strcasecmp(reinterpret_cast<const char*>(node->name), "GUIDs") != 0)
      continue;
    if (!FirstChildElement(node)) {
      TRACE_ERROR("No client GUIDs.");
      fputs(kFalse, stdout);
      return 0;
    }
    for (xmlNodePtr child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      const std::string guid = NodeText(child);
      if (!IsWellFormedGuid(guid, /*forList=*/true)) {
        TRACE_ERROR("Malformed client GUID refused.");
        fputs(kFalse, stdout);
        return 0;
      }
      clientGuids_.push_back(guid);
    }
    break;
  }
  uint32_t error = 0;
  if (clientGuids_.empty() || !DeleteClientTableRecsByGUIDs(&clientGuids_, &error)) {
    TRACE_ERROR("DeleteClientTableRecsByGUIDs() failed. Error(%lu)",
                static_cast<unsigned long>(error));
    fputs(kFalse, stdout);
    return 0;
  }
  fputs(kTrue, stdout);
  fflush(stdout);

  // The answer is final: what follows is only traced when it fails.
  std::string joined;
  for (const std::string& guid : clientGuids_) {
    if (!joined.empty()) joined += ',';
    joined += guid;
  }
  uint32_t marked = 0;
  error = 0;
  if (!DBMarkDeleteClientPendingTask(joined.c_str(), &marked, &error))
    TRACE_ERROR("DBMarkDeleteClientPendingTask() failed. Error(%lu)",
                static_cast<unsigned long>(error));
  const std::u16string user = NoteActingUser();
  error = 0;
  if (!AgentServerPerformActionForClients(&clientGuids_, kRemoveClientCommand, &error))
    TRACE_ERROR("AgentServerPerformActionForClients() failed. Error(%lu)",
                static_cast<unsigned long>(error));
  WriteConsoleEvent(kMsgClientsRemoved, {user});
  TRACE_INFO("End.");
  return 1;
}
