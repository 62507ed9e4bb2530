// commander_calls.cpp: the agent server's commands and notifications. Each
// accepted call becomes one outbox row with its target rows, written in one
// transaction that first checks that the agent server is accepting.
#include "services/commander.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/consoleprefs.h"
#include "services/records/record_common.h"
#include "services/store/store.h"

namespace {

// A GUID is at most this many characters wherever it is stored.
constexpr size_t kGuidChars = kGuidFieldSize - 1;
constexpr size_t kAccessCodeChars = 10;

struct Target {
  std::string guid;
  std::optional<uint32_t> scanType;
};

// One outbox row before it is written; unset arguments are stored as NULL.
struct Row {
  const char* kind = "";
  std::optional<int64_t> command;
  std::optional<int64_t> groupId;
  std::optional<int64_t> bootTimeScan;
  std::optional<int64_t> bootTimeMode;
  std::optional<std::string> accessCode;
  std::optional<int64_t> manageBandwidth;
  std::optional<int64_t> bandwidth;
  std::vector<Target> targets;
};

// Narrow GUID text as stored: cut at a NUL and to kGuidChars.
std::string GuidText(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return std::string(text.substr(0, kGuidChars));
}

// Adds `guid` unless it is empty or already a target.
void AddTarget(Row& row, std::unordered_set<std::string>& seen, std::string guid,
               std::optional<uint32_t> scanType = std::nullopt) {
  if (guid.empty() || !seen.insert(guid).second) return;
  row.targets.push_back({std::move(guid), scanType});
}

void BindOptional(store::Stmt& stmt, int index, const std::optional<int64_t>& value) {
  if (value)
    stmt.Bind(index, *value);
  else
    stmt.BindNull(index);
}

// Writes `row` and its targets in one transaction, after checking that the
// agent server accepts commands; on any failure nothing is written.
bool Accept(const Row& row, uint32_t* error) {
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));

  // Read inside the write transaction, so a stop that commits first is seen
  // and none commits between the check and the insert.
  store::Stmt state(db, "SELECT accepting FROM agent_server_state WHERE state_id = 1");
  int rc = state.Step();
  if (rc == store::kRow && state.Int(0) == 0)
    return service::SetError(error, commander::kErrAgentServerStopped);
  if (rc != store::kRow && rc != store::kDone)
    return service::SetError(error, store::ErrorForCode(rc));

  store::Stmt insert(db,
                     "INSERT INTO agent_outbox (kind, command, group_id, boot_time_scan, "
                     "boot_time_mode, access_code, manage_bandwidth, bandwidth, acting_user, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.Bind(1, std::string_view(row.kind));
  BindOptional(insert, 2, row.command);
  BindOptional(insert, 3, row.groupId);
  BindOptional(insert, 4, row.bootTimeScan);
  BindOptional(insert, 5, row.bootTimeMode);
  if (row.accessCode)
    insert.Bind(6, *row.accessCode);
  else
    insert.BindNull(6);
  BindOptional(insert, 7, row.manageBandwidth);
  BindOptional(insert, 8, row.bandwidth);
  if (actinguser::NameUtf8().empty())
    insert.BindNull(9);
  else
    insert.Bind(9, actinguser::NameUtf8());
  insert.Bind(10, store::Now());
  rc = insert.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  const int64_t id = store::LastInsertId(db);

  store::Stmt target(db,
                     "INSERT INTO agent_outbox_targets (outbox_id, client_guid, position, "
                     "scan_type) VALUES (?1, ?2, ?3, ?4)");
  int64_t position = 0;
  for (const Target& t : row.targets) {
    target.Reset();
    target.Bind(1, id).Bind(2, t.guid).Bind(3, position++);
    if (t.scanType)
      target.Bind(4, static_cast<int64_t>(*t.scanType));
    else
      target.BindNull(4);
    rc = target.Step();
    if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  }
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

// The row of a command for a list of clients; false (error 2) when the list
// is null or names no client.
bool ClientsRow(const std::vector<std::string>* clientGuids, Row& row, uint32_t* error) {
  if (!clientGuids) return service::SetError(error, store::kErrFailed);
  std::unordered_set<std::string> seen;
  for (const std::string& guid : *clientGuids) AddTarget(row, seen, GuidText(guid));
  if (row.targets.empty()) return service::SetError(error, store::kErrFailed);
  return true;
}

// The row of a command for one client; false (error 2) without a GUID.
bool OneClientRow(const char* clientGuid, Row& row, uint32_t* error) {
  if (!clientGuid) return service::SetError(error, store::kErrFailed);
  std::unordered_set<std::string> seen;
  AddTarget(row, seen, GuidText(clientGuid));
  if (row.targets.empty()) return service::SetError(error, store::kErrFailed);
  return true;
}

uint32_t* OrIgnored(uint32_t* error, uint32_t& ignored) {
  uint32_t* slot = error ? error : &ignored;
  *slot = store::kOk;
  return slot;
}

}  // namespace

bool AgentServerPerformActionForClients(const std::vector<std::string>* clientGuids,
                                        uint32_t command, uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  Row row;
  row.kind = "clients-command";
  row.command = command;
  return ClientsRow(clientGuids, row, error) && Accept(row, error);
}

bool AgentServerPerformScanForClients(const std::vector<std::string>* clientGuids, uint32_t command,
                                      const uint8_t* bootTimePair, uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  Row row;
  row.kind = "clients-scan";
  row.command = command;
  row.bootTimeScan = bootTimePair ? bootTimePair[0] : 0;
  row.bootTimeMode = bootTimePair ? bootTimePair[1] : 0;
  return ClientsRow(clientGuids, row, error) && Accept(row, error);
}

bool AgentServerPerformAction(const char* clientGuid, uint32_t action, uint32_t* result,
                              uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  if (result) *result = commander::kActionNotSent;
  if (!result) return service::SetError(error, store::kErrFailed);
  Row row;
  row.kind = "client-action";
  row.command = action;
  if (!OneClientRow(clientGuid, row, error) || !Accept(row, error)) return false;
  *result = commander::kActionAccepted;
  return true;
}

bool AgentServerPerformActionOverride(const char* clientGuid, uint32_t actionCode,
                                      const char* accessCode, uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  // A longer code is a caller's fault; cutting it would deliver a wrong code.
  if (!accessCode || std::strlen(accessCode) > kAccessCodeChars)
    return service::SetError(error, store::kErrFailed);
  Row row;
  row.kind = "client-override";
  row.command = actionCode;
  row.accessCode = std::string(accessCode);
  return OneClientRow(clientGuid, row, error) && Accept(row, error);
}

bool AgentServerPerformPatchInstallForClients(const std::vector<PatchInstallTarget>* targets,
                                              uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  if (!targets) return service::SetError(error, store::kErrFailed);
  Row row;
  row.kind = "patch-install";
  std::unordered_set<std::string> seen;
  for (const PatchInstallTarget& target : *targets) {
    // The field may come unterminated from a careless filler: bounded read.
    const std::string_view guid(target.szClientGuid,
                                strnlen(target.szClientGuid, sizeof target.szClientGuid));
    const uint32_t scanType =
        target.dwScanType == PatchScanType::kType1 || target.dwScanType == PatchScanType::kType2
            ? target.dwScanType
            : PatchScanType::kNone;
    AddTarget(row, seen, GuidText(guid), scanType);
  }
  if (row.targets.empty()) return service::SetError(error, store::kErrFailed);
  return Accept(row, error);
}

bool AgentServerNotifyGroupChange(uint16_t groupId, uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  Row row;
  row.kind = "group-change";
  row.groupId = groupId;
  return Accept(row, error);
}

bool CPAgentServerAutobackup(const uint32_t* request, uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  if (!request) return service::SetError(error, store::kErrFailed);
  Row row;
  row.kind = "autobackup";
  row.command = *request;
  return Accept(row, error);
}

bool AgentServerNotifySyncWithADC(uint32_t code, uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  if (code < 1 || code > 3) return service::SetError(error, store::kErrFailed);
  Row row;
  row.kind = "directory-sync";
  row.command = code;
  return Accept(row, error);
}

bool AgentServerNotifyBandwidthForClient(uint32_t* error) {
  uint32_t ignored;
  error = OrIgnored(error, ignored);
  Row row;
  row.kind = "bandwidth";
  void* record = nullptr;
  uint32_t settingError = store::kOk;
  if (GetACAdminSetting(kSettingClientInstall, 0, 0, &record, &settingError)) {
    const AdminSettingRecord setting(kSettingClientInstall, record);
    row.manageBandwidth = setting.As<ClientInstallSettings>()->byManageBandwidth;
    row.bandwidth = setting.As<ClientInstallSettings>()->dwBandwidth;
  } else if (settingError == store::kErrUnreachable) {
    return service::SetError(error, settingError);
  }
  // Without a readable setting the notification still goes, without values.
  return Accept(row, error);
}
