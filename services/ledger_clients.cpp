// ledger_clients.cpp: the console database's client calls: a group's client
// lists (one query over the group subtree each), the clients' platforms,
// removing clients and marking their agents' removal, and the remote
// installer's queue (tables rm_install_tasks, rm_install_accounts).
#include "services/ledger_clients.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "services/audit.h"
#include "services/clientrows_columns.h"
#include "services/store/store.h"

namespace {

using clientrows::internal::CopyNarrow;
using clientrows::internal::CountClients;
using clientrows::internal::EffectiveGroupId;
using clientrows::internal::FillRecords;
using clientrows::internal::kSubtreeCte;
using clientrows::internal::SubtreeRows;
using clientrows::internal::VisitRecords;
using store::ErrorForCode;
using store::ErrorForDb;

constexpr size_t kMaxGuidLength = kGuidFieldSize - 1;

// The client-list query, per group of the subtree (SubtreeRows): list
// columns (0..kListColumnCount-1), then the group's name and the policy's
// name (the client's own policy, else its group's), then `extraColumns`.
std::string ListSql(std::string_view extraColumns, std::string_view extraJoin) {
  std::string sql = "SELECT ";
  sql += clientrows::internal::kListColumns;
  sql += ", g.name, p.name";
  sql += extraColumns;
  sql +=
      " FROM clients c"
      " JOIN console_groups g ON g.group_id = c.group_id"
      " LEFT JOIN policies p ON p.policy_id = COALESCE(c.policy_id, g.policy_id)";
  sql += extraJoin;
  sql += " WHERE c.group_id = ?1";
  sql += clientrows::internal::kGroupOrder;
  return sql;
}

// The action columns and their join: ?2 is the action type.
constexpr const char* kActionColumns = ", a.action_status, a.action_time, a.rollback_id";
constexpr const char* kActionJoin =
    " LEFT JOIN client_actions a ON a.guid = c.guid AND a.action_type = ?2";

void FillListRecord(const store::Stmt& stmt, ClientListRecord& row) {
  using namespace clientrows::internal;
  FillListRow(stmt, row);
  CopyWide(row.wszGroupName, std::size(row.wszGroupName), stmt.TextView(kListColumnCount));
  CopyNarrow(row.szPolicyName, sizeof row.szPolicyName, stmt.TextView(kListColumnCount + 1));
}

void FillActionRecord(const store::Stmt& s, ClientActionListRecord& row) {
  constexpr int kAction = clientrows::internal::kListColumnCount + 2;
  FillListRecord(s, row.client);
  // A client without a record of that type reads NULL: 0.
  row.dwActionStatus = static_cast<uint32_t>(s.Int(kAction));
  row.llActionTime = s.Int(kAction + 1);
  row.dwRollbackId = static_cast<uint32_t>(s.Int(kAction + 2));
}

bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

bool DBGetClientsForGroupOrPolicyExForUI(uint32_t byGroup, const uint32_t* groupId, uint32_t* count,
                                         ClientListRecord** records, uint8_t showSubGroups,
                                         uint32_t* error) {
  service::SetError(error, store::kOk);
  if (count) *count = 0;
  if (records) *records = nullptr;
  if (byGroup != 0 || !groupId || !count || !records)
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  const int64_t group = EffectiveGroupId(*groupId);
  const bool subGroups = showSubGroups != 0;
  SubtreeRows rows(db, group, subGroups, ListSql("", ""));
  if (!rows.ok()) return service::SetError(error, ErrorForDb(db));
  return FillRecords(rows, CountClients(db, group, subGroups), records, count, error,
                     FillListRecord);
}

void DBFreeClientListForUI(ClientListRecord** records) {
  if (!records) return;
  clientrows::internal::FreeRecordMemory(*records);
  *records = nullptr;
}

bool DBGetClientsForGroupWithActionForUI(uint32_t actionType, uint16_t groupId, uint32_t* count,
                                         ClientActionListRecord** records, uint8_t showSubGroups,
                                         uint32_t* error) {
  service::SetError(error, store::kOk);
  if (count) *count = 0;
  if (records) *records = nullptr;
  if (!count || !records) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  const int64_t group = EffectiveGroupId(groupId);
  const bool subGroups = showSubGroups != 0;
  SubtreeRows rows(db, group, subGroups, ListSql(kActionColumns, kActionJoin),
                   {static_cast<int64_t>(actionType)});
  if (!rows.ok()) return service::SetError(error, ErrorForDb(db));
  return FillRecords(rows, CountClients(db, group, subGroups), records, count, error,
                     FillActionRecord);
}

bool ledger::VisitClientsForUI(uint32_t groupId, uint8_t showSubGroups, const ClientVisitor& visit,
                               uint32_t* error) {
  service::SetError(error, store::kOk);
  if (!visit) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  SubtreeRows rows(db, EffectiveGroupId(groupId), showSubGroups != 0, ListSql("", ""));
  if (!rows.ok()) return service::SetError(error, ErrorForDb(db));
  return VisitRecords<ClientListRecord>(rows, FillListRecord, visit, error);
}

bool ledger::VisitClientsWithActionForUI(uint32_t actionType, uint16_t groupId,
                                         uint8_t showSubGroups, const ClientActionVisitor& visit,
                                         uint32_t* error) {
  service::SetError(error, store::kOk);
  if (!visit) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  SubtreeRows rows(db, EffectiveGroupId(groupId), showSubGroups != 0,
                   ListSql(kActionColumns, kActionJoin), {static_cast<int64_t>(actionType)});
  if (!rows.ok()) return service::SetError(error, ErrorForDb(db));
  return VisitRecords<ClientActionListRecord>(rows, FillActionRecord, visit, error);
}

void DBFreeClientActionListForUI(ClientActionListRecord** records) {
  if (!records) return;
  clientrows::internal::FreeRecordMemory(*records);
  *records = nullptr;
}

bool DBGetClientOSPlatformInfo(uint16_t groupId, ClientOsPlatformInfo** infos, uint32_t* count,
                               uint8_t showSubGroups, uint32_t* error) {
  service::SetError(error, store::kOk);
  if (count) *count = 0;
  if (infos) *infos = nullptr;
  if (!count || !infos) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  const int64_t group = EffectiveGroupId(groupId);
  const bool subGroups = showSubGroups != 0;
  store::Stmt stmt(db, std::string(kSubtreeCte) +
                           "SELECT c.os_platform, c.guid FROM subtree s"
                           " JOIN clients c ON c.group_id = s.group_id");
  if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
  stmt.Bind(1, group).Bind(2, static_cast<int64_t>(subGroups ? 1 : 0));
  return FillRecords(stmt, CountClients(db, group, subGroups), infos, count, error,
                     [](const store::Stmt& s, ClientOsPlatformInfo& info) {
                       info.nOsPlatform = static_cast<int16_t>(s.Int(0));
                       CopyNarrow(info.szClientGuid, sizeof info.szClientGuid, s.TextView(1));
                     });
}

void DBFreeClientOSPlatformInfo(ClientOsPlatformInfo** infos) {
  if (!infos) return;
  clientrows::internal::FreeRecordMemory(*infos);
  *infos = nullptr;
}

bool DeleteClientTableRecsByGUIDs(const std::vector<std::string>* guids, uint32_t* error) {
  std::vector<std::string> removed;
  if (!guids) return service::SetError(error, store::kErrFailed);
  return ledger::DeleteClients(*guids, removed, error);
}

namespace {

bool DeleteClientsAudited(audit::Change& change, const std::vector<std::string>& guids,
                          std::vector<std::string>& removed, uint32_t* error) {
  if (guids.empty()) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  store::Stmt actions(db, "DELETE FROM client_actions WHERE guid = ?1");
  store::Stmt clients(db, "DELETE FROM clients WHERE guid = ?1");
  if (!actions.ok() || !clients.ok()) return service::SetError(error, ErrorForDb(db));
  std::vector<std::string> gone;
  for (const std::string& guid : guids) {
    actions.Reset();
    clients.Reset();
    actions.Bind(1, guid);
    clients.Bind(1, guid);
    int rc = actions.Step();
    if (rc == store::kDone) rc = clients.Step();
    if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
    if (store::Changes(db) > 0) gone.push_back(guid);
  }
  change.before.Add("present", gone);
  change.after.Add("removed", static_cast<int64_t>(gone.size()));
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  removed = std::move(gone);
  return true;
}

}  // namespace

bool ledger::DeleteClients(const std::vector<std::string>& guids, std::vector<std::string>& removed,
                           uint32_t* error) {
  removed.clear();
  service::SetError(error, store::kOk);
  audit::Change change("DeleteClients");
  change.targets.Add("clients", guids);
  return audit::Run(change, error, [&](uint32_t* slot) {
    return DeleteClientsAudited(change, guids, removed, slot);
  });
}

bool ledger::KnownClients(const std::vector<std::string>& guids, std::vector<std::string>& known,
                          uint32_t* error) {
  known.clear();
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  store::Stmt stmt(db, "SELECT 1 FROM clients WHERE guid = ?1");
  if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
  // Seen GUIDs in a hash set: a selection of 100k clients is one pass.
  std::vector<std::string> found;
  std::unordered_set<std::string_view> seen;
  seen.reserve(guids.size());
  for (const std::string& guid : guids) {
    if (!seen.insert(guid).second) continue;
    // GUIDs are hexadecimal: the pages may spell one in the other case than
    // the agent did. Each distinct spelling is one indexed look-up.
    std::string upper = guid, lower = guid;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const std::string* spelling : {&guid, static_cast<const std::string*>(&upper),
                                        static_cast<const std::string*>(&lower)}) {
      if (spelling != &guid && (*spelling == guid || (spelling == &lower && lower == upper)))
        continue;
      stmt.Reset();
      stmt.Bind(1, *spelling);
      const int rc = stmt.Step();
      if (rc == store::kRow) {
        found.push_back(guid);
        break;
      }
      if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
    }
  }
  known = std::move(found);
  return true;
}

namespace {

bool MarkDeleteAudited(audit::Change& change, const char* guidsCommaJoined, uint32_t* marked,
                       uint32_t* error) {
  if (!guidsCommaJoined || !marked) return service::SetError(error, store::kErrFailed);
  std::vector<std::string_view> guids;
  std::string_view rest = guidsCommaJoined;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view guid = rest.substr(0, comma);
    if (guid.size() > kMaxGuidLength) return service::SetError(error, store::kErrFailed);
    if (!guid.empty()) guids.push_back(guid);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (guids.empty()) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  store::Stmt update(db, "UPDATE client_removal_tasks SET requested_at = ?2 WHERE guid = ?1");
  store::Stmt insert(db, "INSERT INTO client_removal_tasks (guid, requested_at) VALUES (?1, ?2)");
  if (!update.ok() || !insert.ok()) return service::SetError(error, ErrorForDb(db));
  const int64_t now = store::Now();
  for (std::string_view guid : guids) {
    update.Reset();
    update.Bind(1, guid).Bind(2, now);
    int rc = update.Step();
    if (rc == store::kDone && store::Changes(db) == 0) {
      insert.Reset();
      insert.Bind(1, guid).Bind(2, now);
      rc = insert.Step();
    }
    if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
  }
  change.targets.Add("clients", std::vector<std::string>(guids.begin(), guids.end()));
  change.after.Add("removal_requested_at", now);
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  *marked = static_cast<uint32_t>(guids.size());
  return true;
}

}  // namespace

bool DBMarkDeleteClientPendingTask(const char* guidsCommaJoined, uint32_t* marked,
                                   uint32_t* error) {
  service::SetError(error, store::kOk);
  if (marked) *marked = 0;
  audit::Change change("DBMarkDeleteClientPendingTask");
  return audit::Run(change, error, [&](uint32_t* slot) {
    return MarkDeleteAudited(change, guidsCommaJoined, marked, slot);
  });
}

bool DBGetClientListForRmInstall(std::vector<RemoteInstallTaskRecord>** list, uint32_t* error) {
  service::SetError(error, store::kOk);
  if (!list) return service::SetError(error, store::kErrFailed);
  *list = nullptr;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT task_id, machine_name, domain_name, task_time, status, error_code, "
                   "group_id, group_name FROM rm_install_tasks ORDER BY task_id");
  if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
  RmInstallList tasks(new std::vector<RemoteInstallTaskRecord>());
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    RemoteInstallTaskRecord& task = tasks->emplace_back();
    std::memset(static_cast<void*>(&task), 0, sizeof task);
    task.dwTaskId = static_cast<uint32_t>(stmt.Int(0));
    CopyNarrow(task.szEndpointName, sizeof task.szEndpointName, stmt.TextView(1));
    CopyNarrow(task.szDomainName, sizeof task.szDomainName, stmt.TextView(2));
    task.llTaskTime = stmt.Int(3);
    task.dwStatus = static_cast<uint32_t>(stmt.Int(4));
    task.dwErrorCode = static_cast<uint32_t>(stmt.Int(5));
    task.wGroupId = static_cast<uint16_t>(stmt.Int(6));
    CopyNarrow(task.szGroupName, sizeof task.szGroupName, stmt.TextView(7));
  }
  if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
  *list = tasks.release();
  return true;
}

void DBFreeClientListForRmInstall(std::vector<RemoteInstallTaskRecord>* list) {
  delete list;
}

namespace {

// A machine as the queue knows it: domain and name, without regard to ASCII
// case (host and domain names are case-insensitive).
std::string MachineKey(std::string_view machine, std::string_view domain) {
  std::string key;
  key.reserve(domain.size() + 1 + machine.size());
  for (const char c : domain) key += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  key += '\\';
  for (const char c : machine) key += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

bool AddRmInstallAudited(audit::Change& change, const std::vector<RemoteInstallClient>* list,
                         uint32_t* error) {
  if (!list) return service::SetError(error, store::kErrFailed);
  for (const RemoteInstallClient& machine : *list) {
    if (machine.strMachineName.empty() || HasNul(machine.strMachineName) ||
        HasNul(machine.strDomainName) || HasNul(machine.strGroupName))
      return service::SetError(error, store::kErrFailed);
    for (const RemoteInstallAccount& account : machine.vtAccounts)
      if (HasNul(account.strUserName) || HasNul(account.strPassword))
        return service::SetError(error, store::kErrFailed);
  }
  if (list->empty()) return true;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  // The write transaction comes first: the waiting machines are read and the
  // new ones added under one lock, so concurrent requests for the same
  // machines queue each once.
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  std::unordered_set<std::string> waiting;
  {
    store::Stmt stmt(db,
                     "SELECT machine_name, domain_name FROM rm_install_tasks WHERE status IN (" +
                         std::to_string(RemoteInstallStatus::kPending) + ", " +
                         std::to_string(RemoteInstallStatus::kInProgress) + ")");
    if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
    int rc;
    while ((rc = stmt.Step()) == store::kRow)
      waiting.insert(MachineKey(stmt.TextView(0), stmt.TextView(1)));
    if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
  }
  // A machine the request itself lists more than once stays: each entry is
  // one account to try on it, in the order given.
  std::vector<const RemoteInstallClient*> added;
  for (const RemoteInstallClient& machine : *list)
    if (!waiting.count(MachineKey(machine.strMachineName, machine.strDomainName)))
      added.push_back(&machine);
  if (added.empty()) return true;  // every machine already waits or runs
  std::vector<std::string> machines, accounts, groups;
  for (const RemoteInstallClient* entry : added) {
    const RemoteInstallClient& machine = *entry;
    const std::string group = std::to_string(machine.wGroupId);
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    machines.push_back(machine.strDomainName.empty()
                           ? machine.strMachineName
                           : machine.strDomainName + "\\" + machine.strMachineName);
    for (const RemoteInstallAccount& a : machine.vtAccounts) accounts.push_back(a.strUserName);
  }
  // The accounts' names only: their passwords are never recorded.
  change.targets.Add("machines", machines);
  change.after.Add("accounts", accounts).Add("groups", groups);
  if (added.size() < list->size())
    change.after.Add("already_queued", static_cast<int64_t>(list->size() - added.size()));
  store::Stmt task(db,
                   "INSERT INTO rm_install_tasks (machine_name, domain_name, group_id, "
                   "group_name, install_flag, status, error_code, task_time) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
  store::Stmt account(db,
                      "INSERT INTO rm_install_accounts (task_id, seq, user_name, password) "
                      "VALUES (?1, ?2, ?3, ?4)");
  if (!task.ok() || !account.ok()) return service::SetError(error, ErrorForDb(db));
  const int64_t now = store::Now();
  for (const RemoteInstallClient* entry : added) {
    const RemoteInstallClient& machine = *entry;
    task.Reset();
    task.Bind(1, machine.strMachineName)
        .Bind(2, machine.strDomainName)
        .Bind(3, static_cast<int64_t>(machine.wGroupId))
        .Bind(4, machine.strGroupName)
        .Bind(5, static_cast<int64_t>(machine.dwFlag))
        .Bind(6, static_cast<int64_t>(RemoteInstallStatus::kPending))
        .Bind(7, now);
    int rc = task.Step();
    if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
    const int64_t taskId = store::LastInsertId(db);
    int64_t seq = 0;
    for (const RemoteInstallAccount& a : machine.vtAccounts) {
      account.Reset();
      account.Bind(1, taskId).Bind(2, seq++).Bind(3, a.strUserName).Bind(4, a.strPassword);
      if ((rc = account.Step()) != store::kDone) return service::SetError(error, ErrorForCode(rc));
    }
  }
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  return true;
}

}  // namespace

bool DBAddClientListToRmInstall(const std::vector<RemoteInstallClient>* list, uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change("DBAddClientListToRmInstall");
  return audit::Run(change, error,
                    [&](uint32_t* slot) { return AddRmInstallAudited(change, list, slot); });
}

namespace {

bool UpdateRmStatusAudited(audit::Change& change, uint32_t selector, const uint32_t* statusMask,
                           const void* reserved1, uint32_t newStatus, uint32_t* error,
                           const void* reserved2) {
  using namespace RemoteInstallStatus;
  const bool knownStatus = newStatus == kPending || newStatus == kSuccess ||
                           newStatus == kInProgress || newStatus == kStopped ||
                           newStatus == kFailed;
  if (selector != kRmInstallByStatusMask || !statusMask || reserved1 || reserved2 || !knownStatus)
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  // Bitwise AND is not plain SQL; a mask of the five single-bit statuses is
  // the same as a list of them.
  std::string in;
  for (uint32_t status : {kPending, kSuccess, kInProgress, kStopped, kFailed})
    if (*statusMask & status) in += (in.empty() ? "" : ", ") + std::to_string(status);
  if (in.empty()) return service::SetError(error, store::kErrNothingToDo);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  store::Stmt stmt(db,
                   "UPDATE rm_install_tasks SET status = ?1,"
                   " error_code = CASE WHEN ?1 = 1 THEN 0 ELSE error_code END"
                   " WHERE status IN (" +
                       in + ")");
  if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
  stmt.Bind(1, static_cast<int64_t>(newStatus));
  const int rc = stmt.Step();
  if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
  const int64_t changed = store::Changes(db);
  if (changed == 0) return service::SetError(error, store::kErrNothingToDo);
  change.targets.Add("statuses", "[" + in + "]");
  change.after.Add("status", int64_t{newStatus}).Add("tasks_changed", changed);
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  return true;
}

}  // namespace

bool DBUpdateRmInstallationStatus(uint32_t selector, const uint32_t* statusMask,
                                  const void* reserved1, uint32_t newStatus, uint32_t* error,
                                  const void* reserved2) {
  service::SetError(error, store::kOk);
  audit::Change change("DBUpdateRmInstallationStatus");
  uint32_t ignored = 0;
  uint32_t* slot = error ? error : &ignored;
  const bool ok =
      UpdateRmStatusAudited(change, selector, statusMask, reserved1, newStatus, slot, reserved2);
  // No entry in the mask (error 11) changed nothing: the deployment page's
  // poll finds that every two seconds, and it is not a failed change. Only a
  // real failure leaves a failed row.
  if (!ok && *slot != store::kErrNothingToDo) change.Result(*slot ? *slot : store::kErrFailed);
  return ok;
}

namespace {

bool DeleteRmDataAudited(audit::Change& change, uint32_t selector, const uint32_t* statusMask,
                         const void* reserved, uint32_t* error) {
  using namespace RemoteInstallStatus;
  if (selector != kRmInstallByStatusMask || !statusMask || reserved)
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  std::string in;
  for (uint32_t status : {kPending, kSuccess, kInProgress, kStopped, kFailed})
    if (*statusMask & status) in += (in.empty() ? "" : ", ") + std::to_string(status);
  if (in.empty()) return true;
  // The accounts go with their tasks (ON DELETE CASCADE).
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  // Counted first, so a request that removes nothing leaves no row.
  store::Stmt count(db, "SELECT COUNT(*) FROM rm_install_tasks WHERE status IN (" + in + ")");
  if (const int rc = count.Step(); rc != store::kRow)
    return service::SetError(error, ErrorForCode(rc));
  const int64_t removed = count.Int(0);
  store::Stmt stmt(db, "DELETE FROM rm_install_tasks WHERE status IN (" + in + ")");
  if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
  const int rc = stmt.Step();
  if (rc != store::kDone) return service::SetError(error, ErrorForCode(rc));
  if (removed == 0) return true;  // nothing changed, nothing to record
  change.targets.Add("statuses", "[" + in + "]");
  change.after.Add("tasks_removed", removed);
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  return true;
}

}  // namespace

bool DBDeleteRmInstallData(uint32_t selector, const uint32_t* statusMask, const void* reserved,
                           uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change("DBDeleteRmInstallData");
  return audit::Run(change, error, [&](uint32_t* slot) {
    return DeleteRmDataAudited(change, selector, statusMask, reserved, slot);
  });
}
