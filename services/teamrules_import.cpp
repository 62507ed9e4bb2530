// teamrules_import.cpp: policies and groups with given ids, names and GUIDs
// (consolectl import) and the whole group table read back (export). Each
// write makes its checks inside its own transaction, which becomes a
// savepoint of a caller's import transaction.
#include "services/teamrules_import.h"

#include "platform/utf16.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "services/teamrules_internal.h"

using teamrules::internal::ErrorOf;

namespace {

constexpr size_t kGuidMax = 39;

bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// 1 to `max` UTF-16 units and no NUL byte.
bool IsGoodName(std::string_view utf8, size_t max) {
  if (utf8.empty() || HasNul(utf8)) return false;
  return platform::Utf8ToUtf16(utf8).size() <= max;
}

uint32_t StorePolicy(uint16_t policyId, std::string_view name) {
  if (policyId == 0 || !IsGoodName(name, teamrules::kPolicyNameMax)) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::ErrorForDb(db);
  store::Stmt update(db, "UPDATE policies SET name = ?2 WHERE policy_id = ?1");
  update.Bind(1, int64_t{policyId}).Bind(2, name);
  if (const int rc = update.Step(); rc != store::kDone) return ErrorOf(rc);
  if (store::Changes(db) == 0) {
    store::Stmt insert(db,
                       "INSERT INTO policies (policy_id, name, created_at) VALUES (?1, ?2, ?3)");
    insert.Bind(1, int64_t{policyId}).Bind(2, name).Bind(3, store::Now());
    if (const int rc = insert.Step(); rc != store::kDone) return ErrorOf(rc);
  }
  if (!tx.Commit()) return store::ErrorForDb(db);
  return store::kOk;
}

// Runs a query of one integer row; *value takes it.
uint32_t QueryInt(store::Stmt& stmt, int64_t* value) {
  const int rc = stmt.Step();
  if (rc != store::kRow) return ErrorOf(rc);
  *value = stmt.Int(0);
  return store::kOk;
}

// The checks of a non-root group's place: its parent exists and is neither
// the group nor below it (a stored group being moved).
uint32_t CheckParent(store::Connection* db, const teamrules::GroupData& g) {
  if (g.parentId == g.id) return store::kErrFailed;
  bool exists = false;
  if (const uint32_t e = teamrules::internal::GroupExists(db, g.parentId, &exists)) return e;
  if (!exists) return store::kErrNoRecord;
  store::Stmt below(
      db,
      "WITH RECURSIVE up (group_id) AS ("
      "  SELECT ?2"
      "  UNION"
      "  SELECT g.parent_id FROM console_groups g JOIN up u ON g.group_id = u.group_id"
      "  WHERE g.parent_id IS NOT NULL) "
      "SELECT COUNT(*) FROM up WHERE group_id = ?1");
  below.Bind(1, int64_t{g.id}).Bind(2, int64_t{g.parentId});
  int64_t count = 0;
  if (const uint32_t e = QueryInt(below, &count)) return e;
  return count == 0 ? store::kOk : store::kErrFailed;
}

uint32_t StoreGroup(const teamrules::GroupData& g) {
  const bool root = g.id == teamrules::kRootGroupId;
  if (g.id == 0 || root != (g.parentId == 0)) return store::kErrFailed;
  if (!IsGoodName(g.name, teamrules::kGroupNameMax)) return store::kErrFailed;
  if (g.guid.empty() || g.guid.size() > kGuidMax || HasNul(g.guid)) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::ErrorForDb(db);

  store::Stmt policy(db, "SELECT COUNT(*) FROM policies WHERE policy_id = ?1");
  policy.Bind(1, int64_t{g.policyId});
  int64_t count = 0;
  if (const uint32_t e = QueryInt(policy, &count)) return e;
  if (count == 0) return store::kErrNoRecord;
  if (!root) {
    if (const uint32_t e = CheckParent(db, g)) return e;
    store::Stmt sibling(db,
                        "SELECT COUNT(*) FROM console_groups "
                        "WHERE parent_id = ?1 AND name = ?2 AND group_id <> ?3");
    sibling.Bind(1, int64_t{g.parentId}).Bind(2, g.name).Bind(3, int64_t{g.id});
    if (const uint32_t e = QueryInt(sibling, &count)) return e;
    if (count != 0) return teamrules::kErrNameInUse;
  }
  store::Stmt guid(db, "SELECT COUNT(*) FROM console_groups WHERE guid = ?1 AND group_id <> ?2");
  guid.Bind(1, g.guid).Bind(2, int64_t{g.id});
  if (const uint32_t e = QueryInt(guid, &count)) return e;
  if (count != 0) return store::kErrFailed;

  const auto bindParent = [&](store::Stmt& s, int index) {
    if (root)
      s.BindNull(index);
    else
      s.Bind(index, int64_t{g.parentId});
  };
  store::Stmt update(db,
                     "UPDATE console_groups SET parent_id = ?2, name = ?3, guid = ?4, "
                     "policy_id = ?5 WHERE group_id = ?1");
  update.Bind(1, int64_t{g.id});
  bindParent(update, 2);
  update.Bind(3, g.name).Bind(4, g.guid).Bind(5, int64_t{g.policyId});
  if (const int rc = update.Step(); rc != store::kDone) return ErrorOf(rc);
  if (store::Changes(db) == 0) {
    store::Stmt insert(db,
                       "INSERT INTO console_groups (group_id, parent_id, name, guid, policy_id, "
                       "from_directory, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)");
    insert.Bind(1, int64_t{g.id});
    bindParent(insert, 2);
    insert.Bind(3, g.name).Bind(4, g.guid).Bind(5, int64_t{g.policyId}).Bind(6, store::Now());
    if (const int rc = insert.Step(); rc != store::kDone) return ErrorOf(rc);
  }
  // New groups made later take ids above the imported ones.
  store::Stmt mark(db, "UPDATE group_id_counter SET last_group_id = ?1 WHERE last_group_id < ?1");
  mark.Bind(1, int64_t{g.id});
  if (const int rc = mark.Step(); rc != store::kDone) return ErrorOf(rc);
  if (!tx.Commit()) return store::ErrorForDb(db);
  return store::kOk;
}

uint32_t AllGroups(std::vector<teamrules::GroupData>& groups) {
  groups.clear();
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db,
                   "SELECT group_id, parent_id, name, guid, policy_id FROM console_groups "
                   "ORDER BY group_id");
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    teamrules::GroupData& g = groups.emplace_back();
    g.id = static_cast<uint16_t>(stmt.Int(0));
    g.parentId = stmt.IsNull(1) ? 0 : static_cast<uint16_t>(stmt.Int(1));
    g.name = stmt.Text(2);
    g.guid = stmt.Text(3);
    g.policyId = static_cast<uint16_t>(stmt.Int(4));
  }
  if (rc != store::kDone) {
    groups.clear();
    return ErrorOf(rc);
  }
  return store::kOk;
}

}  // namespace

namespace teamrules {

bool PutPolicy(uint16_t policyId, std::string_view name, uint32_t* error) {
  return service::SetError(error, StorePolicy(policyId, name));
}

bool PutGroup(const GroupData& group, uint32_t* error) {
  return service::SetError(error, StoreGroup(group));
}

bool GetAllGroups(std::vector<GroupData>& groups, uint32_t* error) {
  return service::SetError(error, AllGroups(groups));
}

}  // namespace teamrules
