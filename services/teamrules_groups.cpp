// teamrules_groups.cpp: the group tree: reading a group, listing sub-groups,
// and creating, renaming, deleting and moving groups. Each change runs in
// one BEGIN IMMEDIATE transaction and makes its checks inside it, so two
// requests changing the tree at once are serialised and neither sees a
// half-made change.
#include "services/teamrules.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/audit.h"
#include "services/teamrules_internal.h"

using teamrules::internal::ErrorOf;
using teamrules::internal::ReasonOf;

namespace {

// The fixed id of the top group; a parent or target of 0 in the calls below is mapped to it.
constexpr uint16_t kRoot = teamrules::kRootGroupId;

// Whether another group below `parentId` already has `name`.
uint32_t NameTaken(store::Connection* db, int64_t parentId, const std::string& name, int64_t exceptId,
                   bool* taken) {
  // `exceptId` skips the group itself, so renaming or moving a group never collides with its own
  // row; Create passes 0, so every sibling counts.
  store::Stmt stmt(db,
                   "SELECT 1 FROM console_groups "
                   "WHERE parent_id = ?1 AND name = ?2 AND group_id <> ?3");
  stmt.Bind(1, parentId).Bind(2, name).Bind(3, exceptId);
  const int rc = stmt.Step();
  if (rc != store::kRow && rc != store::kDone) return ErrorOf(rc);
  *taken = rc == store::kRow;
  return store::kOk;
}

// The group's parent (0 for the root); error 1 when there is no such group.
uint32_t ParentOf(store::Connection* db, int64_t groupId, int64_t* parentId) {
  store::Stmt stmt(db, "SELECT parent_id FROM console_groups WHERE group_id = ?1");
  stmt.Bind(1, groupId);
  const int rc = stmt.Step();
  if (rc == store::kDone) return store::kErrNoRecord;
  if (rc != store::kRow) return ErrorOf(rc);
  *parentId = stmt.IsNull(0) ? 0 : stmt.Int(0);
  return store::kOk;
}

uint32_t Create(audit::Change& change, const char16_t* name, uint16_t parentId,
                uint16_t* newGroupId) {
  if (!newGroupId) return store::kErrFailed;
  std::string utf8;
  if (const uint32_t e = teamrules::internal::CheckGroupName(name, &utf8)) return e;
  // Parent 0 means the root; the parent is added as an audit target before any check, so a refused
  // creation still names it.
  const int64_t parent = parentId == 0 ? kRoot : parentId;
  change.targets.Add("parent", parent);
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  bool exists = false, taken = false;
  if (const uint32_t e = teamrules::internal::GroupExists(db, parent, &exists)) return e;
  if (!exists) return store::kErrNoRecord;
  // The existence and name checks run inside the transaction, so two concurrent creates of one
  // name under one parent cannot both pass.
  if (const uint32_t e = NameTaken(db, parent, utf8, 0, &taken)) return e;
  if (taken) return teamrules::kErrNameInUse;
  uint16_t id = 0;
  // Passing false marks the group as made by hand, so directory pruning never removes it.
  if (const uint32_t e = teamrules::internal::InsertGroup(db, parent, utf8, false, &id)) return e;
  change.targets.Add("group", int64_t{id});
  change.after.Add("name", utf8).Add("parent", parent);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  *newGroupId = id;
  return store::kOk;
}

uint32_t Rename(audit::Change& change, uint16_t groupId, const char16_t* name) {
  std::string utf8;
  if (const uint32_t e = teamrules::internal::CheckGroupName(name, &utf8)) return e;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  int64_t parent = 0;
  bool taken = false;
  // The parent lookup also proves the group exists; a missing group gives kErrNoRecord before the
  // name check.
  if (const uint32_t e = ParentOf(db, groupId, &parent)) return e;
  if (const uint32_t e = NameTaken(db, parent, utf8, groupId, &taken)) return e;
  if (taken) return teamrules::kErrNameInUse;
  // The old name is read only after the checks pass, for the audit "before" snapshot.
  store::Stmt old(db, "SELECT name FROM console_groups WHERE group_id = ?1");
  old.Bind(1, int64_t{groupId});
  if (const int rc = old.Step(); rc != store::kRow) return ErrorOf(rc);
  change.before.Add("name", old.TextView(0));
  store::Stmt update(db, "UPDATE console_groups SET name = ?2 WHERE group_id = ?1");
  update.Bind(1, int64_t{groupId}).Bind(2, utf8);
  if (const int rc = update.Step(); rc != store::kDone) return ErrorOf(rc);
  change.after.Add("name", utf8);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

uint32_t Delete(audit::Change& change, uint16_t groupId) {
  // The root can never be deleted, whatever it contains.
  if (groupId == kRoot) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  int64_t parent = 0;
  if (const uint32_t e = ParentOf(db, groupId, &parent)) return e;
  // One query answers both conditions: a group with any sub-group or any client is refused with
  // kErrNotEmpty.
  store::Stmt inUse(db,
                    "SELECT CASE WHEN EXISTS (SELECT 1 FROM console_groups WHERE parent_id = ?1) "
                    "OR EXISTS (SELECT 1 FROM clients WHERE group_id = ?1) THEN 1 ELSE 0 END");
  inUse.Bind(1, int64_t{groupId});
  int rc = inUse.Step();
  if (rc != store::kRow) return ErrorOf(rc);
  if (inUse.Int(0) != 0) return teamrules::kErrNotEmpty;
  store::Stmt old(db, "SELECT name, policy_id FROM console_groups WHERE group_id = ?1");
  old.Bind(1, int64_t{groupId});
  if (rc = old.Step(); rc != store::kRow) return ErrorOf(rc);
  change.before.Add("name", old.TextView(0)).Add("parent", parent).Add("policy", old.Int(1));
  store::Stmt del(db, "DELETE FROM console_groups WHERE group_id = ?1");
  del.Bind(1, int64_t{groupId});
  rc = del.Step();
  // Another table's reference (an install task naming the group) holds it.
  if ((rc & 0xFF) == store::kConstraint) return teamrules::kErrNotEmpty;
  if (rc != store::kDone) return ErrorOf(rc);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

uint32_t Move(audit::Change& change, uint16_t groupId, uint16_t newParentId) {
  // Group 0 names no group; unlike a parent of 0 it is not mapped to the root.
  if (groupId == 0) return store::kErrNoRecord;
  if (groupId == kRoot) return store::kErrFailed;
  const int64_t target = newParentId == 0 ? kRoot : newParentId;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  int64_t parent = 0, targetParent = 0;
  if (const uint32_t e = ParentOf(db, groupId, &parent)) return e;
  // Looking up the target's parent only proves the target exists; the value itself is not used.
  if (const uint32_t e = ParentOf(db, target, &targetParent)) return e;
  // A move under the current parent succeeds with no write, no audit entry and no commit.
  if (parent == target) return store::kOk;
  // Refuse a target that is the group itself or lies below it: walk up from
  // the target to the root and look for the group on the way.
  store::Stmt below(
      db,
      "WITH RECURSIVE up (group_id) AS ("
      "  SELECT ?2"
      "  UNION"
      "  SELECT g.parent_id FROM console_groups g JOIN up u ON g.group_id = u.group_id"
      "  WHERE g.parent_id IS NOT NULL) "
      "SELECT 1 FROM up WHERE group_id = ?1");
  // Example: moving group 3 under group 7, where 7's parent is 5 and 5's is 3, walks 7, 5, 3,
  // finds 3 and refuses; the seed row also catches a target equal to the group.
  below.Bind(1, int64_t{groupId}).Bind(2, target);
  const int rc = below.Step();
  if (rc == store::kRow) return store::kErrFailed;
  if (rc != store::kDone) return ErrorOf(rc);
  store::Stmt name(db, "SELECT name FROM console_groups WHERE group_id = ?1");
  name.Bind(1, int64_t{groupId});
  if (const int nrc = name.Step(); nrc != store::kRow) return ErrorOf(nrc);
  bool taken = false;
  // The name must be free among the target's children, or the move would leave two siblings with
  // one name.
  if (const uint32_t e = NameTaken(db, target, name.Text(0), groupId, &taken)) return e;
  if (taken) return teamrules::kErrNameInUse;
  store::Stmt update(db, "UPDATE console_groups SET parent_id = ?2 WHERE group_id = ?1");
  update.Bind(1, int64_t{groupId}).Bind(2, target);
  if (const int urc = update.Step(); urc != store::kDone) return ErrorOf(urc);
  change.before.Add("parent", parent);
  change.after.Add("parent", target);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// One query for the whole answer: the direct sub-groups, or with
// `wholeTree` the sub-tree (UNION, not UNION ALL, so even a damaged tree
// with a loop ends). Group 0 starts above the root.
uint32_t ListSubGroups(store::Connection* db, uint16_t groupId, bool wholeTree,
                       std::vector<SubGroupRecord>* out) {
  // Group 0 starts from the groups with no parent, the top of the tree; the ?1 bound below is then
  // unused.
  const char* start = groupId == 0 ? "SELECT group_id FROM console_groups WHERE parent_id IS NULL"
                                   : "SELECT group_id FROM console_groups WHERE parent_id = ?1";
  // `?2 <> 0` switches off the recursive step when only direct sub-groups are wanted, so one SQL
  // text serves both modes.
  std::string sql = std::string("WITH RECURSIVE sub (group_id) AS (") + start +
                    " UNION SELECT c.group_id FROM console_groups c JOIN sub s"
                    " ON c.parent_id = s.group_id WHERE ?2 <> 0) " +
                    teamrules::internal::kGroupRecordSelect +
                    "WHERE g.group_id IN (SELECT group_id FROM sub) ORDER BY g.name, g.group_id";
  store::Stmt stmt(db, sql);
  stmt.Bind(1, int64_t{groupId}).Bind(2, int64_t{wholeTree ? 1 : 0});
  // Rows come sorted by name; put them in pre-order below their parents.
  std::vector<SubGroupRecord> rows;
  // Maps a parent id to the indexes of its rows in name order; lists are erased as they are used,
  // so a loop in the data cannot repeat rows.
  std::unordered_map<uint16_t, std::vector<size_t>> children;
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    SubGroupRecord record;
    std::memset(&record, 0, sizeof record);
    teamrules::internal::FillGroupRecord(stmt, &record);
    children[record.wParentGroupId].push_back(rows.size());
    rows.push_back(record);
  }
  if (rc != store::kDone) return ErrorOf(rc);
  out->reserve(rows.size());
  std::vector<size_t> stack;
  const auto pushChildren = [&](uint16_t parent) {
    const auto it = children.find(parent);
    if (it == children.end()) return;
    // Pushed in reverse so the stack pops them in name order: children "A" (row 0) and "B" (row 1)
    // are pushed as 1, 0, so A and all its sub-groups come out before B.
    for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) stack.push_back(*i);
    children.erase(it);  // each parent's list once, whatever the data
  };
  pushChildren(groupId);
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    out->push_back(rows[i]);
    // Without wholeTree only the first level is emitted, matching the single level the query
    // returned.
    if (wholeTree) pushChildren(rows[i].wGroupId);
  }
  return store::kOk;
}

uint32_t SubGroups(uint16_t groupId, uint8_t showSubGroups, SubGroupRecord** records,
                   uint32_t* count) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  std::vector<SubGroupRecord> list;
  if (const uint32_t e = ListSubGroups(db, groupId, showSubGroups != 0, &list)) return e;
  // An empty result is split: group 0, or an existing group without sub-groups, gives
  // kErrNothingToDo; an unknown group gives kErrNoRecord.
  if (list.empty()) {
    if (groupId == 0) return store::kErrNothingToDo;
    bool exists = false;
    if (const uint32_t e = teamrules::internal::GroupExists(db, groupId, &exists)) return e;
    return exists ? store::kErrNothingToDo : store::kErrNoRecord;
  }
  // Copied into malloc'd memory, which the caller releases with FreeSubGroups through free.
  auto* array = static_cast<SubGroupRecord*>(std::malloc(list.size() * sizeof(SubGroupRecord)));
  if (!array) return store::kErrFailed;
  std::memcpy(array, list.data(), list.size() * sizeof(SubGroupRecord));
  *records = array;
  *count = static_cast<uint32_t>(list.size());
  return store::kOk;
}

}  // namespace

bool GetGroupDetails(uint16_t groupId, SubGroupRecord* record, uint32_t* error) {
  return service::SetError(error, teamrules::internal::ReadGroupRecord(groupId, record));
}

bool CreateGroup(const char16_t* name, uint16_t parentId, uint16_t* newGroupId, uint32_t* error) {
  audit::Change change("CreateGroup");
  const uint32_t e = Create(change, name, parentId, newGroupId);
  // ReasonOf(e) gives the audit entry a reason for the code; the entry's result is what SetError
  // returns.
  return service::SetError(error, change.Result(e, ReasonOf(e)));
}

bool RenameGroup(uint16_t groupId, const char16_t* name, uint32_t* error) {
  audit::Change change("RenameGroup");
  change.targets.Add("group", int64_t{groupId});
  const uint32_t e = Rename(change, groupId, name);
  return service::SetError(error, change.Result(e, ReasonOf(e)));
}

bool DeleteGroup(uint16_t groupId, uint32_t* error) {
  audit::Change change("DeleteGroup");
  change.targets.Add("group", int64_t{groupId});
  const uint32_t e = Delete(change, groupId);
  return service::SetError(error, change.Result(e, ReasonOf(e)));
}

// The flags argument is not used.
bool MoveGroup(uint16_t groupId, uint16_t newParentId, uint8_t /*flags*/, uint32_t* error) {
  audit::Change change("MoveGroup");
  change.targets.Add("group", int64_t{groupId});
  const uint32_t e = Move(change, groupId, newParentId);
  return service::SetError(error, change.Result(e, ReasonOf(e)));
}

bool GetSubGroups(uint16_t groupId, uint8_t showSubGroups, SubGroupRecord** records,
                  uint32_t* count, uint32_t* error) {
  // Outputs are reset before the query, so any failure leaves a null array and a count of 0.
  if (!records || !count) return service::SetError(error, store::kErrFailed);
  *records = nullptr;
  *count = 0;
  return service::SetError(error, SubGroups(groupId, showSubGroups, records, count));
}

void FreeSubGroups(SubGroupRecord** records) {
  if (!records) return;
  // free ignores null and the pointer is cleared afterwards, so a second call on the same pointer
  // frees nothing.
  std::free(*records);
  *records = nullptr;
}
