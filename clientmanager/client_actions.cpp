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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "clientmanager/client_list.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/list_datetime.h"
#include "common/trace.h"
#include "common/xml_reader.h"
#include "services/clientrows.h"
#include "services/commander.h"
#include "services/consoleprefs.h"
#include "services/docwalk.h"
#include "services/ledger.h"
#include "services/records/client_action.h"
#include "services/store/store.h"
#include "services/teamrules.h"

namespace {

constexpr const char* kXmlDeclaration = "<?xml version='1.0' encoding='utf-8'?>";
constexpr const char* kFalse = "<Response>FALSE</Response>";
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

bool HasChildElement(xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return true;
  return false;
}

std::string NodeText(xmlNodePtr node) {
  std::string text;
  XmlReader::GetNodeText(node, text);
  return text;
}

// The boot-time pair of a scan: the element's text and its attribute
// bootTimeScanMode, each the low byte of a decimal number.
void ReadBootTimePair(xmlNodePtr node, uint8_t pair[2]) {
  pair[0] = static_cast<uint8_t>(atoi(NodeText(node).c_str()));
  XmlString mode(xmlGetProp(node, reinterpret_cast<const xmlChar*>("bootTimeScanMode")));
  pair[1] = static_cast<uint8_t>(mode ? atoi(reinterpret_cast<const char*>(mode.get())) : 0);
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
  bool any = false;
  for (xmlNodePtr node = guidsNode->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    any = true;
    const std::string guid = NodeText(node);
    if (guid.size() > kGuidChars || guid.find('\0') != std::string::npos) {
      TRACE_ERROR("Client GUID longer than %zu characters refused.", kGuidChars);
      return false;
    }
    records.push_back(MakeRecord(guid, action, now));
  }
  return any;
}

std::string ActionTimeText(int64_t now) {
  std::string text = FormatListDateTime(now);
  if (text.size() > kActionTimeChars) text.resize(kActionTimeChars);
  return text;
}

void PrintNotificationStatus(const std::string& actionTime, uint32_t status) {
  printf(
      "<NotificationStatus><action_time>%s</action_time><action_status>%d</action_status>"
      "</NotificationStatus>",
      actionTime.c_str(), static_cast<int>(status));
}

bool StoreRecords(const std::vector<ClientActionInfo>& records, uint32_t mode) {
  uint32_t error = 0;
  if (SetClientActionInfo(&records, mode, &error)) return true;
  TRACE_ERROR("SetClientActionInfo failed. Error (%lu).", static_cast<unsigned long>(error));
  return false;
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
int RecordAndNotify(const Action& action, std::vector<ClientActionInfo>& records,
                    const std::vector<std::string>& guids, const uint8_t* pair, int64_t now) {
  if (!StoreRecords(records, /*mode=*/1)) {
    fputs(kFalse, stdout);
    return 0;
  }
  const uint32_t status = Notify(action, guids, pair, records);
  if (status == 0) {
    fputs(kFalse, stdout);
    return 0;
  }
  PrintNotificationStatus(ActionTimeText(now), status);
  return 1;
}

}  // namespace

int CHubDeskCgi::ParseXMLandInitiateAction() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  XmlReader reader;
  const Action* action = nullptr;
  if (!reader.SetXML(requestXml_) ||
      !(action =
            FindAction(kActions, reinterpret_cast<const char*>(reader.GetRootElement()->name)))) {
    TRACE_ERROR("Invalid request document.");
    fputs(kFalse, stdout);
    return 0;
  }
  if (action->needsPatchServer && !HasPatchServer()) {
    fputs(kNoPatchServer, stdout);
    return 0;
  }
  xmlNodePtr root = reader.GetRootElement();
  if (!HasChildElement(root)) {
    fputs(kFalse, stdout);
    return 0;
  }
  const int64_t now = static_cast<int64_t>(time(nullptr));
  clientGuids_.clear();
  std::vector<ClientActionInfo> records;
  uint8_t bootPair[2] = {0, 0};
  for (xmlNodePtr node = root->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const char* name = reinterpret_cast<const char*>(node->name);
    if (strcasecmp(name, "GUIDs") == 0) {
      if (!ReadGuids(node, *action, now, records)) {
        fputs(kFalse, stdout);
        return 0;
      }
    } else if (strcasecmp(name, "BootTimeScan") == 0) {
      ReadBootTimePair(node, bootPair);
    }
  }
  // A request that names no client acts on none.
  if (records.empty()) {
    fputs(kFalse, stdout);
    return 0;
  }
  for (const ClientActionInfo& record : records) clientGuids_.emplace_back(record.szClientGuid);
  NoteActingUser();
  return RecordAndNotify(*action, records, clientGuids_, bootPair, now);
}

int CHubDeskCgi::ParseXMLForRollbackAction() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  XmlReader reader;
  const Action& action = *FindAction(kActions, "rollback");
  if (!reader.SetXML(requestXml_) || !HasChildElement(reader.GetRootElement())) {
    TRACE_ERROR("Invalid request document.");
    fputs(kFalse, stdout);
    return 0;
  }
  const int64_t now = static_cast<int64_t>(time(nullptr));
  clientGuids_.clear();
  std::vector<ClientActionInfo> records;
  uint32_t groupId = 0;
  int showSubGroups = 0;
  for (xmlNodePtr node = reader.GetRootElement()->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const char* name = reinterpret_cast<const char*>(node->name);
    if (strcasecmp(name, "GUIDs") == 0) {
      if (!ReadGuids(node, action, now, records)) {
        fputs(kFalse, stdout);
        return 0;
      }
    } else if (strcasecmp(name, "GroupID") == 0) {
      groupId = static_cast<uint32_t>(atoi(NodeText(node).c_str()));
    } else if (strcasecmp(name, "ShowSubGroups") == 0) {
      showSubGroups = atoi(NodeText(node).c_str());
    }
  }
  if (records.empty()) {
    fputs(kFalse, stdout);
    return 0;
  }
  if (groupId == 0) showSubGroups = 1;

  // Rollback exists on Windows clients only; the others are recorded as
  // not supported and not sent the command.
  ClientOsPlatformInfo* platforms = nullptr;
  uint32_t count = 0, error = 0;
  if (!DBGetClientOSPlatformInfo(static_cast<uint16_t>(groupId), &platforms, &count,
                                 static_cast<uint8_t>(showSubGroups), &error)) {
    TRACE_ERROR("DBGetClientOSPlatformInfo failed. Error (%lu).",
                static_cast<unsigned long>(error));
    fputs(kFalse, stdout);
    return 0;
  }
  {
    const ClientOsPlatformList list(platforms);
    for (ClientActionInfo& record : records) {
      bool windows = false;
      for (uint32_t i = 0; i < count; ++i) {
        if (strncasecmp(platforms[i].szClientGuid, record.szClientGuid, kGuidFieldSize) == 0)
          windows = platforms[i].nOsPlatform == OsPlatform::kWindows;
      }
      if (windows)
        clientGuids_.emplace_back(record.szClientGuid);
      else
        record.dwActionStatus = kRollbackUnsupported;
    }
  }
  if (!StoreRecords(records, /*mode=*/1)) {
    fputs(kFalse, stdout);
    return 0;
  }
  if (!clientGuids_.empty()) {
    NoteActingUser();
    if (!AgentServerPerformActionForClients(&clientGuids_, action.command, &error)) {
      TRACE_ERROR("AgentServerPerformActionForClients Failed. Error (%lu).",
                  static_cast<unsigned long>(error));
      for (ClientActionInfo& record : records)
        if (record.dwActionStatus == action.status) record.dwActionStatus = action.failedStatus;
      StoreRecords(records, /*mode=*/0);
    }
  }
  PrintNotificationStatus(ActionTimeText(now), action.status);
  return 1;
}

int CHubDeskCgi::SendNotificationToAllClientsByAction() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  XmlReader reader;
  const Action* action = nullptr;
  if (!reader.SetXML(requestXml_) || !HasChildElement(reader.GetRootElement()) ||
      !(action = FindAction(kAllClientsActions,
                            reinterpret_cast<const char*>(reader.GetRootElement()->name)))) {
    TRACE_ERROR("Action Send Notification Failed.");
    fputs(kFalse, stdout);
    return 0;
  }
  clientlist::ListRequest request;
  uint8_t bootPair[2] = {0, 0};
  for (xmlNodePtr node = reader.GetRootElement()->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const char* name = reinterpret_cast<const char*>(node->name);
    const std::string text = NodeText(node);
    if (strcasecmp(name, "GroupID") == 0)
      request.groupId = static_cast<uint32_t>(atoi(text.c_str()));
    else if (strcasecmp(name, "PageName") == 0)
      request.pageName = text.substr(0, 259);
    else if (strcasecmp(name, "ShowOfflineClients") == 0)
      request.showOffline = atoi(text.c_str());
    else if (strcasecmp(name, "ShowSubGroups") == 0)
      request.showSubGroups = atoi(text.c_str());
    else if (strcasecmp(name, "BootTimeScan") == 0)
      ReadBootTimePair(node, bootPair);
  }
  if (action->needsPatchServer && !HasPatchServer()) {
    fputs(kNoPatchServer, stdout);
    return 0;
  }
  if (request.pageName.empty()) {
    TRACE_ERROR("PageName not found.");
    fputs(kFalse, stdout);
    return 0;
  }
  if (request.groupId == 0) request.showSubGroups = 1;

  ClientTableRecordEx* clients = nullptr;
  uint32_t count = 0, error = 0;
  if (!GetClientsForGroupOrPolicyEx(0, &request.groupId, &clients, &count,
                                    static_cast<uint8_t>(request.showSubGroups), &error)) {
    TRACE_ERROR("Action Send Notification Failed.");
    if (error == store::kErrUnreachable)
      printf("<Response>%s</Response>", "RPT_ERROR_COULD_NOT_CONNECT_TO_DB");
    else
      fputs(kFalse, stdout);
    return 0;
  }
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
  if (records.empty()) {
    fputs(kFalse, stdout);
    return 0;
  }
  NoteActingUser();
  return RecordAndNotify(*action, records, clientGuids_, bootPair, now);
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
