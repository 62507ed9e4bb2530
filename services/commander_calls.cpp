// commander_calls.cpp: the agent server's commands and notifications. Each
// accepted call becomes one outbox row with its target rows, written in one
// transaction that first checks that the agent server is accepting.
#include "services/commander.h"

#include <openssl/evp.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/audit.h"
#include "services/console_config.h"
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

// The audit description of `row`: its kind and arguments, and its targets.
// An access code is a credential for the client: it is redacted by name.
void Describe(const Row& row, audit::Change& change) {
  change.targets.Add("kind", std::string_view(row.kind));
  std::vector<std::string> guids;
  for (const Target& t : row.targets) guids.push_back(t.guid);
  if (!guids.empty()) change.targets.Add("clients", guids);
  if (row.groupId) change.targets.Add("group", *row.groupId);
  auto add = [&change](const char* name, const std::optional<int64_t>& value) {
    if (value) change.after.Add(name, *value);
  };
  add("command", row.command);
  add("boot_time_scan", row.bootTimeScan);
  add("boot_time_mode", row.bootTimeMode);
  if (row.accessCode) change.after.Add("access_code", *row.accessCode);
  add("manage_bandwidth", row.manageBandwidth);
  add("bandwidth", row.bandwidth);
}

// Hexadecimal SHA-256 of `text`; empty if the digest cannot be made (the
// row is then kept without the key, as rows from before keys were).
std::string Digest(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return hex;
}

// The kind and arguments as one text, each field named, "-" for unset.
std::string ActionText(const Row& row) {
  std::string text = std::string("kind=") + row.kind;
  auto add = [&text](const char* name, const std::optional<int64_t>& value) {
    text += std::string(";") + name + "=" + (value ? std::to_string(*value) : "-");
  };
  add("command", row.command);
  add("group", row.groupId);
  add("boot_time_scan", row.bootTimeScan);
  add("boot_time_mode", row.bootTimeMode);
  text += ";access_code=" + (row.accessCode
                                 ? std::to_string(row.accessCode->size()) + ":" + *row.accessCode
                                 : std::string("-"));
  add("manage_bandwidth", row.manageBandwidth);
  add("bandwidth", row.bandwidth);
  return text;
}

// The whole request: who asked, the action and its targets in order.
std::string RequestText(const Row& row) {
  std::string text = std::to_string(actinguser::NameUtf8().size()) + ":" + actinguser::NameUtf8() +
                     ";" + ActionText(row) + ";targets=";
  for (const Target& t : row.targets)
    text += std::to_string(t.guid.size()) + ":" + t.guid + "/" +
            (t.scanType ? std::to_string(*t.scanType) : "-") + ",";
  return text;
}

// Kinds that address clients: a client's identical pending action merges.
bool AddressesClients(std::string_view kind) {
  return kind == "clients-command" || kind == "clients-scan" || kind == "client-action" ||
         kind == "client-override" || kind == "patch-install";
}

// The queued, unexpired row with `actionKey` that already holds `target`;
// 0 when there is none. -1 on a failed statement (*rc says why).
int64_t PendingFor(store::Stmt& stmt, const std::string& actionKey, const Target& target,
                   int64_t now, int* rc) {
  stmt.Reset();
  stmt.Bind(1, target.guid)
      .Bind(2, actionKey)
      .Bind(3, target.scanType ? int64_t{*target.scanType} : int64_t{-1})
      .Bind(4, now);
  *rc = stmt.Step();
  if (*rc == store::kRow) return stmt.Int(0);
  return *rc == store::kDone ? 0 : -1;
}

// The outbox row, its targets, its first state and the audit row, in one
// transaction. A retry of a request accepted within the retry window, or a
// request whose every client already has the same action pending, adds no
// row: the audit row says which rows it joined. Notifications (no clients)
// are queued each time: each tells of a change of its own.
bool AcceptAudited(const Row& row, audit::Change& change, uint32_t* error) {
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

  const int64_t now = store::Now();
  const std::string actionKey = Digest(ActionText(row));
  const std::string requestKey = Digest(RequestText(row));
  const int64_t retryWindow = consoleconfig::ClampedInt(
      commander::kRetryWindowKey, commander::kDefaultRetryWindowSeconds, 0, 86400);
  const int64_t lifetime = consoleconfig::ClampedInt(
      commander::kLifetimeKey, commander::kDefaultLifetimeSeconds, 60, 10LL * 366 * 86400);

  // The same request again within the window is a retry of the first, as
  // long as that one has not been cancelled, expired or failed. The window
  // is bounded on both sides: a row stamped later than now was made while
  // the clock was ahead, and is no retry once the clock is back.
  if (AddressesClients(row.kind) && !requestKey.empty() && retryWindow > 0) {
    store::Stmt retry(db,
                      "SELECT outbox_id FROM agent_outbox WHERE request_key = ?1 "
                      "AND created_at >= ?2 AND created_at <= ?3 AND state IN ('queued', "
                      "'delivered', 'acknowledged', 'succeeded') ORDER BY outbox_id DESC LIMIT 1");
    retry.Bind(1, requestKey).Bind(2, now - retryWindow).Bind(3, now);
    rc = retry.Step();
    if (rc == store::kRow) {
      change.after.Add("retry_of", retry.Int(0));
      if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
      return tx.Commit() || service::SetError(error, store::ErrorForDb(db));
    }
    if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  }

  std::vector<const Target*> targets;
  std::vector<std::string> merged;  // "guid:row" of each client left out
  store::Stmt pending(db,
                      "SELECT o.outbox_id FROM agent_outbox o JOIN agent_outbox_targets t "
                      "ON t.outbox_id = o.outbox_id WHERE t.client_guid = ?1 "
                      "AND o.action_key = ?2 AND COALESCE(t.scan_type, -1) = ?3 "
                      "AND o.state = 'queued' AND o.expires_at > ?4 "
                      "ORDER BY o.outbox_id LIMIT 1");
  for (const Target& t : row.targets) {
    const int64_t into = AddressesClients(row.kind) && !actionKey.empty()
                             ? PendingFor(pending, actionKey, t, now, &rc)
                             : 0;
    if (into < 0) return service::SetError(error, store::ErrorForCode(rc));
    if (into > 0)
      merged.push_back(t.guid + ":" + std::to_string(into));
    else
      targets.push_back(&t);
  }
  if (!merged.empty()) change.after.Add("merged", merged);
  if (!row.targets.empty() && targets.empty()) {
    if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
    return tx.Commit() || service::SetError(error, store::ErrorForDb(db));
  }

  store::Stmt insert(db,
                     "INSERT INTO agent_outbox (kind, command, group_id, boot_time_scan, "
                     "boot_time_mode, access_code, manage_bandwidth, bandwidth, acting_user, "
                     "created_at, state, state_changed_at, expires_at, request_key, action_key) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'queued', ?10, ?11, ?12, "
                     "?13) RETURNING outbox_id");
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
  insert.Bind(10, now).Bind(11, now + lifetime);
  if (requestKey.empty())
    insert.BindNull(12);
  else
    insert.Bind(12, requestKey);
  if (actionKey.empty())
    insert.BindNull(13);
  else
    insert.Bind(13, actionKey);
  rc = insert.Step();
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  const int64_t id = insert.Int(0);
  if (rc = insert.Step(); rc != store::kDone)
    return service::SetError(error, store::ErrorForCode(rc));

  store::Stmt target(db,
                     "INSERT INTO agent_outbox_targets (outbox_id, client_guid, position, "
                     "scan_type) VALUES (?1, ?2, ?3, ?4)");
  int64_t position = 0;
  for (const Target* t : targets) {
    target.Reset();
    target.Bind(1, id).Bind(2, t->guid).Bind(3, position++);
    if (t->scanType)
      target.Bind(4, static_cast<int64_t>(*t->scanType));
    else
      target.BindNull(4);
    rc = target.Step();
    if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  }
  store::Stmt history(db,
                      "INSERT INTO agent_outbox_history (outbox_id, state, changed_at, reason) "
                      "VALUES (?1, 'queued', ?2, NULL)");
  history.Bind(1, id).Bind(2, now);
  if (rc = history.Step(); rc != store::kDone)
    return service::SetError(error, store::ErrorForCode(rc));
  change.after.Add("outbox_id", id);
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

// Writes `row` and its targets and its audit row in one transaction, after
// checking that the agent server accepts commands; on any failure nothing is
// written but the failed audit row.
bool Accept(const Row& row, uint32_t* error) {
  audit::Change change("AgentServer:" + std::string(row.kind));
  Describe(row, change);
  const bool ok = AcceptAudited(row, change, error);
  change.Result(ok ? store::kOk : *error, !ok && *error == commander::kErrAgentServerStopped
                                              ? "the agent server is stopped"
                                              : "");
  return ok;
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
