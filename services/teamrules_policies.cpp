// teamrules_policies.cpp: policies applied to groups (applying one to a
// group or a sub-tree, reading one, listing all) and moving clients into a
// group.
#include "services/teamrules.h"

#include <cstring>
#include <iterator>
#include <new>

#include "platform/utf16.h"
#include "services/audit.h"
#include "services/teamrules_internal.h"

using teamrules::internal::ErrorOf;

namespace {

uint32_t ChangePolicy(audit::Change& change, uint16_t groupId, uint16_t policyId, bool subTree) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  store::Stmt check(db,
                    "SELECT (SELECT COUNT(*) FROM console_groups WHERE group_id = ?1), "
                    "(SELECT COUNT(*) FROM policies WHERE policy_id = ?2)");
  check.Bind(1, int64_t{groupId}).Bind(2, int64_t{policyId});
  if (const int rc = check.Step(); rc != store::kRow) return ErrorOf(rc);
  if (check.Int(0) == 0 || check.Int(1) == 0) return store::kErrNoRecord;
  store::Stmt old(db, "SELECT policy_id FROM console_groups WHERE group_id = ?1");
  old.Bind(1, int64_t{groupId});
  if (const int rc = old.Step(); rc != store::kRow) return ErrorOf(rc);
  if (old.IsNull(0))
    change.before.AddNull("policy");
  else
    change.before.Add("policy", old.Int(0));
  store::Stmt update(db,
                     "UPDATE console_groups SET policy_id = ?2 WHERE group_id IN ("
                     "  WITH RECURSIVE sub (group_id) AS ("
                     "    SELECT ?1"
                     "    UNION"
                     "    SELECT c.group_id FROM console_groups c JOIN sub s"
                     "    ON c.parent_id = s.group_id WHERE ?3 <> 0)"
                     "  SELECT group_id FROM sub)");
  update.Bind(1, int64_t{groupId}).Bind(2, int64_t{policyId}).Bind(3, int64_t{subTree ? 1 : 0});
  if (const int rc = update.Step(); rc != store::kDone) return ErrorOf(rc);
  change.after.Add("policy", int64_t{policyId});
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

void FillPolicy(const store::Stmt& row, PolicyRecord* record) {
  record->wPolicyId = static_cast<uint16_t>(row.Int(0));
  platform::U16Copy(record->wszPolicyName, std::size(record->wszPolicyName),
                    platform::Utf8ToUtf16(row.TextView(1)));
  record->pNext = nullptr;
}

uint32_t PolicyDetails(uint16_t policyId, PolicyRecord* record) {
  if (!record) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db, "SELECT policy_id, name FROM policies WHERE policy_id = ?1");
  stmt.Bind(1, int64_t{policyId});
  const int rc = stmt.Step();
  if (rc == store::kDone) return store::kErrNoRecord;
  if (rc != store::kRow) return ErrorOf(rc);
  FillPolicy(stmt, record);
  return store::kOk;
}

uint32_t AllPolicies(PolicyRecord** first) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db, "SELECT policy_id, name FROM policies ORDER BY policy_id");
  teamrules::Policies list;
  PolicyRecord* last = nullptr;
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    auto* record = new (std::nothrow) PolicyRecord;
    if (!record) return store::kErrFailed;
    std::memset(record, 0, sizeof *record);
    FillPolicy(stmt, record);
    if (last)
      last->pNext = record;
    else
      list.reset(record);
    last = record;
  }
  if (rc != store::kDone) return ErrorOf(rc);
  *first = list.release();
  return store::kOk;
}

uint32_t MoveClients(audit::Change& change, const std::vector<std::string>& clientGuids,
                     uint16_t groupId) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  bool exists = false;
  if (const uint32_t e = teamrules::internal::GroupExists(db, groupId, &exists)) return e;
  if (!exists) return store::kErrNoRecord;
  store::Stmt update(db, "UPDATE clients SET group_id = ?1 WHERE guid = ?2");
  store::Stmt old(db, "SELECT group_id FROM clients WHERE guid = ?1");
  std::vector<std::string> from;
  for (const std::string& guid : clientGuids) {
    old.Reset();
    old.Bind(1, guid);
    if (old.Step() == store::kRow) from.push_back(guid + ":" + std::to_string(old.Int(0)));
    update.Reset();
    update.Bind(1, int64_t{groupId}).Bind(2, guid);
    if (const int rc = update.Step(); rc != store::kDone) return ErrorOf(rc);
    // A GUID that names no client: the request was about other clients than
    // the store holds, so none of them moves.
    if (store::Changes(db) == 0) return store::kErrNoRecord;
  }
  change.before.Add("client_groups", from);
  change.after.Add("group", int64_t{groupId});
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

}  // namespace

bool ChangePolicyForGroup(uint16_t groupId, uint16_t policyId, uint8_t applyToSubGroups,
                          uint32_t* error) {
  audit::Change change("ChangePolicyForGroup");
  change.targets.Add("group", int64_t{groupId}).Add("subgroups", int64_t{applyToSubGroups != 0});
  return service::SetError(
      error, change.Result(ChangePolicy(change, groupId, policyId, applyToSubGroups != 0)));
}

bool GetPolicyDetails(uint16_t policyId, PolicyRecord* record, uint32_t* error) {
  return service::SetError(error, PolicyDetails(policyId, record));
}

bool GetAllPolicies(PolicyRecord** first, uint32_t* error) {
  if (!first) return service::SetError(error, store::kErrFailed);
  *first = nullptr;
  return service::SetError(error, AllPolicies(first));
}

void FreeAllPolicies(PolicyRecord* first) {
  while (first) {
    PolicyRecord* next = first->pNext;
    delete first;
    first = next;
  }
}

bool MoveClientsToNewGroupById(const std::vector<std::string>& clientGuids, uint16_t groupId,
                               uint32_t* error) {
  audit::Change change("MoveClientsToNewGroupById");
  change.targets.Add("clients", clientGuids).Add("group", int64_t{groupId});
  return service::SetError(error, change.Result(MoveClients(change, clientGuids, groupId)));
}
