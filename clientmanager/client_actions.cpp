// client_actions.cpp: actions the console starts or stops on clients (scan,
// update, rollback, tune-up, application control, vulnerability, DLP and
// patch scans, RW settings): one action record per client through
// clientrows, one command to the agent server through commander, and the
// answer with the action's time and status.
//
// Which action runs is decided by the request document's root element, not
// by the command. A GUID longer than its 39-character field is refused with
// the whole request: cut, it could name another client.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>

#include "clientmanager/client_list.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/page_texts.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/clientrows.h"
#include "services/commander.h"
#include "services/consoleprefs.h"
#include "services/ledger.h"
#include "services/records/client_action.h"
#include "services/teamrules.h"

namespace {

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

constexpr const char* kNoPatchServer = "<Response>PMSnotavailable</Response>";
constexpr size_t kGuidChars = kGuidFieldSize - 1;
constexpr size_t kActionTimeChars = 259;

struct Action {
  const char* root;
  uint32_t type;
  uint32_t command;
  uint32_t status;
  uint32_t failedStatus;
  uint32_t detail;
  bool needsPatchServer;
};

constexpr Action kActions[] = {
    {"scan", 1, 1, 1, 7, 0, false},
    {"stopscan", 1, 2, 2, 8, 0, false},
    {"update", 2, 3, 1, 7, 1, false},
    {"tuneup", 3, 8, 1, 7, 0, false},
    {"stoptuneup", 3, 9, 2, 8, 0, false},
    {"appctrl", 4, 10, 1, 7, 0, false},
    {"stopappctrl", 4, 11, 2, 8, 0, false},
    {"PerformVulnScan", 5, 12, 1, 7, 0, false},
    {"StopVulnScan", 5, 13, 2, 8, 0, false},
    {"startdlpscan", 6, 14, 1, 7, 0, false},
    {"stopdlpscan", 6, 15, 2, 8, 0, false},
    {"startpatchscan", 7, 19, 1, 12, 0, true},
    {"stoppatchscan", 7, 20, 2, 12, 0, false},
    {"rollback", 10, 29, 1, 7, 2, false},
    {"rwsettings", 11, 30, 1, 7, 0, false},
};

// The actions of "scanallclients", by the document's root (also its page).
constexpr Action kAllClientsActions[] = {
    {"scan", 1, 1, 1, 7, 0, false},       {"update", 2, 3, 1, 7, 1, false},
    {"tuneup", 3, 8, 1, 7, 0, false},     {"appscan", 4, 10, 1, 7, 0, false},
    {"vulscan", 5, 12, 1, 7, 0, false},   {"dlpscan", 6, 14, 1, 7, 0, false},
    {"patchscan", 7, 19, 1, 12, 0, true},
};

constexpr uint32_t kRollbackUnsupported = 13;

template <size_t N>
const Action* FindAction(const Action (&table)[N], const char* root) {
  for (const Action& action : table)
    if (strcasecmp(action.root, root) == 0) return &action;
  return nullptr;
}

bool HasPatchServer() {
  PatchMgmtServerList* list = nullptr;
  uint32_t error = 0;
  if (!GetAdmnPatchMgmtServers(&list, &error)) {
    TRACE_ERROR("GetAdmnPatchMgmtServers() failed!");
    return false;
  }
  const PatchMgmtServerListPtr servers(list);
  return servers && servers->dwCount > 0;
}

// The boot-time pair of a scan: the element's text and its attribute
// bootTimeScanMode, each the low byte of a decimal number.
void ReadBootTimePair(xmlNodePtr node, uint8_t pair[2]) {
  pair[0] = static_cast<uint8_t>(pagekit::AtoiNode(node));
  std::string mode;
  pair[1] = static_cast<uint8_t>(
      pagekit::AttributeText(node, "bootTimeScanMode", mode) ? pagekit::AtoiText(mode) : 0);
}

ClientActionInfo MakeRecord(const std::string& guid, const Action& action, int64_t now) {
  ClientActionInfo record = {};
  memcpy(record.szClientGuid, guid.data(), guid.size());
  record.dwActionType = action.type;
  record.dwActionStatus = action.status;
  record.llActionTime = now;
  record.dwActionDetail = action.detail;
  return record;
}

// Adds the GUIDs listed under a GUIDs element; false for an element without
// children or a GUID that does not fit its field.
bool ReadGuids(xmlNodePtr guidsNode, const Action& action, int64_t now,
               std::vector<ClientActionInfo>& records) {
  bool any = false, fits = true;
  RequestDocument::ForEachChildOf(
      guidsNode, ChildNodes::kElements, [&](const char*, xmlNodePtr node) {
        any = true;
        const std::string guid = pagekit::NodeText(node);
        if (guid.size() > kGuidChars || guid.find('\0') != std::string::npos) {
          fits = false;
          return;
        }
        if (fits) records.push_back(MakeRecord(guid, action, now));
      });
  if (!fits) TRACE_ERROR("Client GUID longer than %zu characters refused.", kGuidChars);
  return any && fits;
}

std::string ActionTimeText(int64_t now) {
  std::string text = FormatListDateTime(now);
  if (text.size() > kActionTimeChars) text.resize(kActionTimeChars);
  return text;
}

int AnswerNotificationStatus(XmlAnswer& answer, int64_t now, uint32_t status) {
  answer << "<NotificationStatus>";
  answer.Element("action_time", pagekit::Utf8(ActionTimeText(now)));
  answer.Element("action_status", static_cast<int32_t>(status));
  answer << "</NotificationStatus>";
  return 1;
}

bool StoreRecords(const std::vector<ClientActionInfo>& records, uint32_t mode) {
  uint32_t error = 0;
  if (SetClientActionInfo(&records, mode, &error)) return true;
  TRACE_ERROR("SetClientActionInfo failed. Error (%lu).", static_cast<unsigned long>(error));
  return false;
}

// Leaves out the records of GUIDs that name no stored client: an action for
// them would be recorded, queued and reported as started for nobody. False
// when none is left (or the clients cannot be looked up).
bool KeepKnownClients(std::vector<ClientActionInfo>& records, uint32_t* error) {
  const size_t asked = records.size();
  if (!ledger::KeepKnownRecords(records, error)) return false;
  if (records.size() < asked)
    TRACE_WARN("%zu of %zu client GUIDs name no client (or repeat one): left out.",
               asked - records.size(), asked);
  return !records.empty();
}

// Sends the action to the listed clients. On a refused notification every
// record takes the failure status; returns the status to report, 0 when the
// records could not be rewritten.
uint32_t Notify(const Action& action, const std::vector<std::string>& guids, const uint8_t* pair,
                std::vector<ClientActionInfo>& records) {
  uint32_t error = 0;
  const bool sent = action.type == 1 && action.command == 1
                        ? AgentServerPerformScanForClients(&guids, action.command, pair, &error)
                        : AgentServerPerformActionForClients(&guids, action.command, &error);
  if (sent) return action.status;
  TRACE_ERROR("AgentServerPerformActionForClients Failed. Error (%lu).",
              static_cast<unsigned long>(error));
  for (ClientActionInfo& record : records) record.dwActionStatus = action.failedStatus;
  if (!StoreRecords(records, /*mode=*/0)) return 0;
  return action.failedStatus;
}

// Records and notification shared by the request-listed and the group-wide
// actions: step 4 to the answer.
int RecordAndNotify(XmlAnswer& answer, const Action& action, std::vector<ClientActionInfo>& records,
                    const std::vector<std::string>& guids, const uint8_t* pair, int64_t now) {
  if (!StoreRecords(records, /*mode=*/1))
    return answer.False("The action records were not stored.");
  const uint32_t status = Notify(action, guids, pair, records);
  if (status == 0) return answer.False("The refused action's records were not rewritten.");
  return AnswerNotificationStatus(answer, now, status);
}

}  // namespace

int CHubDeskCgi::ParseXMLandInitiateAction() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  const Action* action = nullptr;
  if (!document.Parse(requestXml_) || !(action = FindAction(kActions, document.RootName())))
    return answer.False("Invalid request document.");
  if (action->needsPatchServer && !HasPatchServer()) {
    answer << kNoPatchServer;
    return 0;
  }
  if (!document.FirstChild(ChildNodes::kElements))
    return answer.False("The action request names nothing.");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  clientGuids_.clear();
  std::vector<ClientActionInfo> records;
  uint8_t bootPair[2] = {0, 0};
  bool readable = true;
  document.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GUIDs"))
      readable = readable && ReadGuids(node, *action, now, records);
    else if (NameIs(name, "BootTimeScan"))
      ReadBootTimePair(node, bootPair);
  });
  if (!readable) return answer.False("The client list of the action cannot be read.");
  // A request that names no known client acts on none.
  uint32_t error = 0;
  if (!KeepKnownClients(records, &error)) return answer.False(error, "No client to act on.");
  for (const ClientActionInfo& record : records) clientGuids_.emplace_back(record.szClientGuid);
  return RecordAndNotify(answer, *action, records, clientGuids_, bootPair, now);
}

int CHubDeskCgi::ParseXMLForRollbackAction() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  const Action& action = *FindAction(kActions, "rollback");
  if (!document.Open(requestXml_, ChildNodes::kElements))
    return answer.False("Invalid request document.");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  clientGuids_.clear();
  std::vector<ClientActionInfo> records;
  uint32_t groupId = 0;
  int showSubGroups = 0;
  bool readable = true;
  document.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GUIDs"))
      readable = readable && ReadGuids(node, action, now, records);
    else if (NameIs(name, "GroupID"))
      groupId = static_cast<uint32_t>(pagekit::AtoiNode(node));
    else if (NameIs(name, "ShowSubGroups"))
      showSubGroups = pagekit::AtoiNode(node);
  });
  if (!readable) return answer.False("The client list of the rollback cannot be read.");
  uint32_t error = 0;
  if (!KeepKnownClients(records, &error)) return answer.False(error, "No client to act on.");
  if (groupId == 0) showSubGroups = 1;
  uint16_t group = 0;
  if (!pagekit::ReadObjectId(static_cast<int32_t>(groupId), &group))
    return answer.False("No such group.");

  // Rollback exists on Windows clients only; the others are recorded as
  // not supported and not sent the command.
  ClientOsPlatformInfo* platforms = nullptr;
  uint32_t count = 0;
  if (!DBGetClientOSPlatformInfo(group, &platforms, &count, static_cast<uint8_t>(showSubGroups),
                                 &error))
    return answer.False(error, "DBGetClientOSPlatformInfo failed.");
  {
    const ClientOsPlatformList list(platforms);
    // GUIDs compare without regard to case; a set of the Windows clients'
    // upper-case GUIDs keeps a large selection linear.
    const auto upper = [](const char* guid) {
      std::string text(guid, strnlen(guid, kGuidFieldSize));
      for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      return text;
    };
    std::unordered_set<std::string> windowsClients;
    for (uint32_t i = 0; i < count; ++i)
      if (platforms[i].nOsPlatform == OsPlatform::kWindows)
        windowsClients.insert(upper(platforms[i].szClientGuid));
    for (ClientActionInfo& record : records) {
      const bool windows = windowsClients.count(upper(record.szClientGuid)) > 0;
      if (windows)
        clientGuids_.emplace_back(record.szClientGuid);
      else
        record.dwActionStatus = kRollbackUnsupported;
    }
  }
  if (!StoreRecords(records, /*mode=*/1))
    return answer.False("The rollback records were not stored.");
  if (!clientGuids_.empty() &&
      !AgentServerPerformActionForClients(&clientGuids_, action.command, &error)) {
    TRACE_ERROR("AgentServerPerformActionForClients Failed. Error (%lu).",
                static_cast<unsigned long>(error));
    for (ClientActionInfo& record : records)
      if (record.dwActionStatus == action.status) record.dwActionStatus = action.failedStatus;
    // The records would still say "started" for a rollback nobody sent.
    if (!StoreRecords(records, /*mode=*/0))
      return answer.False("The refused rollback's records were not rewritten.");
  }
  return AnswerNotificationStatus(answer, now, action.status);
}

int CHubDeskCgi::SendNotificationToAllClientsByAction() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  const Action* action = nullptr;
  if (!document.Open(requestXml_, ChildNodes::kElements) ||
      !(action = FindAction(kAllClientsActions, document.RootName())))
    return answer.False("Action Send Notification Failed.");
  clientlist::ListRequest request;
  uint8_t bootPair[2] = {0, 0};
  document.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (clientlist::ReadListField(name, node, request)) return;
    if (NameIs(name, "BootTimeScan")) ReadBootTimePair(node, bootPair);
  });
  if (action->needsPatchServer && !HasPatchServer()) {
    answer << kNoPatchServer;
    return 0;
  }
  if (request.pageName.empty()) return answer.False("PageName not found.");
  uint16_t group = 0;
  if (!pagekit::ReadObjectId(static_cast<int32_t>(request.groupId), &group))
    return answer.False("No such group.");
  if (request.groupId == 0) request.showSubGroups = 1;

  ClientTableRecordEx* clients = nullptr;
  uint32_t count = 0, error = 0;
  if (!GetClientsForGroupOrPolicyEx(0, &request.groupId, &clients, &count,
                                    static_cast<uint8_t>(request.showSubGroups), &error))
    return answer.FalseOrUnreachable(error, "Action Send Notification Failed.");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  clientGuids_.clear();
  std::vector<ClientActionInfo> records;
  {
    const ClientTableList list(clients);
    const std::string& page = request.pageName;
    for (uint32_t i = 0; i < count; ++i) {
      const ClientTableRecord& client = clients[i].client;
      if (!clientlist::KeepForAllClientsAction(client.nOsPlatform, client.dwInstallFlags,
                                               client.dwStatusFlags, page, request.showOffline))
        continue;
      const size_t length = strnlen(client.szClientGuid, kGuidFieldSize);
      if (length > kGuidChars) {
        TRACE_ERROR("Client GUID does not fit; client skipped.");
        continue;
      }
      const std::string guid(client.szClientGuid, length);
      records.push_back(MakeRecord(guid, *action, now));
      clientGuids_.push_back(guid);
    }
  }
  if (records.empty()) return answer.False("No client of the group takes the action.");
  return RecordAndNotify(answer, *action, records, clientGuids_, bootPair, now);
}

// The command handlers: each traces and runs its operation.
int CHubDeskCgi::StartScan() {
  TRACE_INFO("scan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StopClnScan() {
  TRACE_INFO("stopscan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StartTuneup() {
  TRACE_INFO("tuneup");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StopClnTuneup() {
  TRACE_INFO("stoptuneup");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StartAppCtrl() {
  TRACE_INFO("appctrl");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StopAppCtrl() {
  TRACE_INFO("stopappctrl");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StartUpdate() {
  TRACE_INFO("update");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StartRollback() {
  TRACE_INFO("rollback");
  return ParseXMLForRollbackAction();
}
int CHubDeskCgi::StartVulnScan() {
  TRACE_INFO("PerformVulnScan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StopVulnScan() {
  TRACE_INFO("StopVulnScan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StartDlpScan() {
  TRACE_INFO("startdlpscan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StopDlpScan() {
  TRACE_INFO("stopdlpscan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StartPatchScan() {
  TRACE_INFO("startpatchscan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::StopPatchScan() {
  TRACE_INFO("stoppatchscan");
  return ParseXMLandInitiateAction();
}
int CHubDeskCgi::SendRWSettings() {
  TRACE_INFO("rwsettings");
  return ParseXMLandInitiateAction();
}
