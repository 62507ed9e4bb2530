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
#include <ctime>
#include <string>

#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/page_texts.h"
#include "common/request_document.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/clientrows.h"
#include "services/commander.h"
#include "services/ledger.h"
#include "services/records/agent_records.h"
#include "services/records/client_action.h"

namespace {

using pagekit::ChildNodes;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

constexpr size_t kGuidChars = kGuidFieldSize - 1;
constexpr size_t kActionTimeChars = 259;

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
// answers the NotificationStatus element. A client the table does not hold
// is not sent the command, gets no action record, and the answer says 7; so
// does a client whose action record cannot be stored (nothing would track
// the command).
void RemoteUninstallByGuid(XmlAnswer& answer, const std::string& guid) {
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
  // A client the table does not hold gets no action record either.
  if (known && !StoreAction(guid, status, now, /*mode=*/1)) {
    known = false;
    status = kUninstallFailed;
  }

  if (known) {
    uint32_t result = commander::kActionNotSent, error = 0;
    if (!AgentServerPerformAction(guid.c_str(), kUninstallCommand, &result, &error))
      TRACE_ERROR("AgentServerPerformAction failed with error (%lu)",
                  static_cast<unsigned long>(error));
    status = result == commander::kActionAccepted  ? kUninstallAccepted
             : result == commander::kActionRefused ? kUninstallRefused
                                                   : kUninstallFailed;
    // The command went out: the answer says what the agent server said, and
    // a record that cannot follow is traced (StoreAction).
    StoreAction(guid, status, now, /*mode=*/0);
  }

  answer << "<NotificationStatus>";
  answer.Element("guid", pagekit::Utf8(guid));
  answer.Element("result", static_cast<int32_t>(status));
  answer.Element("notificationtime", pagekit::Utf8(timeText));
  answer << "</NotificationStatus>";
  answer.Flush();

  // The event says the uninstall was started: only when it was.
  if (status == kUninstallAccepted)
    WriteConsoleEvent(kMsgRemoteUninstall,
                      {platform::U16View(agent.wszComputerName, std::size(agent.wszComputerName))});
}

}  // namespace

int CHubDeskCgi::StartRemoteUninstall() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kElements))
    return answer.False("Invalid request document.");
  const std::string guid = pagekit::NodeText(document.FirstChild(ChildNodes::kElements));
  if (!guid.empty() && !IsWellFormedGuid(guid, /*forList=*/false))
    return answer.False("Client GUID longer than a GUID refused.");
  RemoteUninstallByGuid(answer, guid);
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::RemoveClients() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Parse(requestXml_)) return answer.False("Invalid request document.");
  clientGuids_.clear();
  // The first GUIDs element lists the clients.
  xmlNodePtr guids = nullptr;
  document.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (!guids && pagekit::NameIs(name, "GUIDs")) guids = node;
  });
  if (guids) {
    if (!RequestDocument::FirstChildOf(guids, ChildNodes::kElements))
      return answer.False("No client GUIDs.");
    bool wellFormed = true;
    RequestDocument::ForEachChildOf(
        guids, ChildNodes::kElements, [&](const char*, xmlNodePtr node) {
          const std::string guid = pagekit::NodeText(node);
          wellFormed = wellFormed && IsWellFormedGuid(guid, /*forList=*/true);
          if (wellFormed) clientGuids_.push_back(guid);
        });
    if (!wellFormed) return answer.False("Malformed client GUID refused.");
  }
  uint32_t error = 0;
  std::vector<std::string> removed;
  if (clientGuids_.empty() || !ledger::DeleteClients(clientGuids_, removed, &error))
    return answer.False(error, "DeleteClientTableRecsByGUIDs() failed.");
  // Only clients that were there are told and logged as removed.
  if (removed.empty()) return answer.False("No listed client was stored.");
  clientGuids_ = std::move(removed);
  answer.True();
  answer.Flush();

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
  error = 0;
  if (!AgentServerPerformActionForClients(&clientGuids_, kRemoveClientCommand, &error))
    TRACE_ERROR("AgentServerPerformActionForClients() failed. Error(%lu)",
                static_cast<unsigned long>(error));
  WriteConsoleEvent(kMsgClientsRemoved, {actinguser::Name()});
  TRACE_INFO("End.");
  return 1;
}
