// teamrules_directory.cpp: groups bound to directory containers (binding,
// reading and removing a binding, pruning groups whose containers vanished)
// and the directory exclusion list.
#include "services/teamrules.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/utf16.h"
#include "services/audit.h"
#include "services/secret_box.h"
#include "services/teamrules_internal.h"

using teamrules::internal::ErrorOf;

namespace {

// Converts a fixed-size UTF-16 record field of `size` units to UTF-8 through the platform helpers;
// callers pass the field's array size, or kAdPathChars and kAdNameChars for the path and name
// fields.
std::string Narrow(const char16_t* field, size_t size) {
  return platform::Utf16ToUtf8(platform::U16View(field, size));
}

// The reverse conversion, used when stored UTF-8 text is copied back into the record's UTF-16
// fields.
std::u16string Wide(std::string_view utf8) {
  return platform::Utf8ToUtf16(utf8);
}

// The domain controller a binding goes through: the record's when given,
// else the server named in an "LDAP://server/..." path, else the domain.
std::string DcNameOf(const GroupSyncRecord& record) {
  std::string dc = Narrow(record.wszDcName, std::size(record.wszDcName));
  if (!dc.empty()) return dc;
  const std::string path = Narrow(record.wszAdsPath, kAdPathChars);
  constexpr std::string_view kScheme = "ldap://";
  if (teamrules::internal::AsciiLower(path.substr(0, kScheme.size())) == kScheme) {
    const std::string rest = path.substr(kScheme.size());
    const size_t slash = rest.find('/');
    const std::string server = rest.substr(0, slash);
    // "LDAP://DC=corp,DC=example" names no server.
    if (slash != std::string::npos && !server.empty() && server.find('=') == std::string::npos)
      return server;
  }
  return Narrow(record.wszDomainName, std::size(record.wszDomainName));
}

// The stored binding of `groupId` as audit fields (its sealed password is
// never read); nothing when the group has none.
uint32_t DescribeBinding(store::Connection* db, int64_t groupId, audit::Fields& fields) {
  // Reads the columns that StoreBinding writes, minus the password, and adds them to `fields` in a
  // fixed order.
  store::Stmt stmt(db,
                   "SELECT domain_name, ads_path, sync_interval, user_name, dc_name, install_auto "
                   "FROM group_sync WHERE group_id = ?1");
  stmt.Bind(1, groupId);
  const int rc = stmt.Step();
  // No row is not an error here: a group bound for the first time leaves the audit "before" fields
  // empty.
  if (rc == store::kDone) return store::kOk;
  if (rc != store::kRow) return ErrorOf(rc);
  fields.Add("domain", stmt.TextView(0))
      .Add("ads_path", stmt.TextView(1))
      .Add("sync_interval", stmt.Int(2))
      .Add("user_name", stmt.TextView(3))
      .Add("dc_name", stmt.TextView(4))
      .Add("install_auto", stmt.Int(5))
      .Add("password", "");
  return store::kOk;
}

uint32_t StoreBinding(audit::Change& change, const GroupSyncRecord* record) {
  // A null record or an empty path fails before any database work, so nothing is opened or
  // written.
  if (!record) return store::kErrFailed;
  const std::string path = Narrow(record->wszAdsPath, kAdPathChars);
  if (path.empty()) return store::kErrFailed;
  // The lower-cased path is the uniqueness key, so paths differing only in ASCII case count as the
  // same container, here and in IsBound.
  const std::string pathKey = teamrules::internal::AsciiLower(path);
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  // Every check and write below runs inside this transaction; any early return leaves it
  // uncommitted, so a failed bind writes neither the binding nor the audit entry.
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  bool exists = false;
  if (const uint32_t e = teamrules::internal::GroupExists(db, record->wGroupId, &exists)) return e;
  if (!exists) return store::kErrNoRecord;
  store::Stmt owner(db, "SELECT group_id FROM group_sync WHERE path_key = ?1");
  owner.Bind(1, pathKey);
  int rc = owner.Step();
  // A container may be bound to one group only; rebinding a group to its own path passes this
  // check.
  if (rc == store::kRow && owner.Int(0) != record->wGroupId) return teamrules::kErrNameInUse;
  if (rc != store::kRow && rc != store::kDone) return ErrorOf(rc);
  // Update or insert rather than an upsert clause, so the SQL stays plain.
  // Updating in place keeps the group's synchronised computers.
  store::Stmt current(db, "SELECT 1 FROM group_sync WHERE group_id = ?1");
  current.Bind(1, int64_t{record->wGroupId});
  rc = current.Step();
  if (rc != store::kRow && rc != store::kDone) return ErrorOf(rc);
  const bool bound = rc == store::kRow;
  // Captured before the write so the audit entry shows the old binding; after a fresh insert only
  // the "after" snapshot has values.
  if (const uint32_t e = DescribeBinding(db, record->wGroupId, change.before)) return e;
  // The password is kept sealed; the plain text lives only in the record.
  std::string password = Narrow(record->wszPassword, std::size(record->wszPassword));
  std::string sealed;
  const bool sealedOk = secretbox::Seal(password, sealed);
  // The plain copy is wiped whether or not sealing worked, before the result is checked.
  secretbox::ClearSecret(password);
  if (!sealedOk) return store::kErrFailed;
  // Both statements use the same ten parameter numbers, so one Bind chain serves either branch.
  store::Stmt write(db, bound
                            ? "UPDATE group_sync SET domain_name = ?2, ads_path = ?3, "
                              "path_key = ?4, sync_interval = ?5, user_name = ?6, password = ?7, "
                              "dc_name = ?8, install_auto = ?9, updated_at = ?10 "
                              "WHERE group_id = ?1"
                            : "INSERT INTO group_sync (group_id, domain_name, ads_path, path_key, "
                              "sync_interval, user_name, password, dc_name, install_auto, "
                              "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  write.Bind(1, int64_t{record->wGroupId})
      .Bind(2, Narrow(record->wszDomainName, std::size(record->wszDomainName)))
      .Bind(3, path)
      .Bind(4, pathKey)
      .Bind(5, int64_t{record->wSyncInterval})
      .Bind(6, Narrow(record->wszUserName, std::size(record->wszUserName)))
      .Bind(7, sealed)
      .Bind(8, DcNameOf(*record))
      .Bind(9, int64_t{record->bInstallAuto})
      .Bind(10, store::Now());
  if (rc = write.Step(); rc != store::kDone) return ErrorOf(rc);
  // Read back from the table rather than taken from the record, so the audit shows what was
  // actually stored.
  if (const uint32_t e = DescribeBinding(db, record->wGroupId, change.after)) return e;
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// Fills `record` from the stored binding; a group with no binding gives kErrNoRecord and leaves
// the record untouched.
uint32_t SyncInfo(uint16_t groupId, GroupSyncRecord* record) {
  if (!record) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  // The '' column holds the password's place so the later indices stay fixed: dc_name is column 5
  // and install_auto column 6.
  store::Stmt stmt(db,
                   "SELECT domain_name, ads_path, sync_interval, user_name, '', dc_name, "
                   "install_auto FROM group_sync WHERE group_id = ?1");
  stmt.Bind(1, int64_t{groupId});
  const int rc = stmt.Step();
  if (rc == store::kDone) return store::kErrNoRecord;
  if (rc != store::kRow) return ErrorOf(rc);
  record->wGroupId = groupId;
  platform::U16Copy(record->wszDomainName, std::size(record->wszDomainName),
                    Wide(stmt.TextView(0)));
  platform::U16Copy(record->wszAdsPath, kAdPathChars, Wide(stmt.TextView(1)));
  // Stored values are narrowed by plain casts into the record's 16-bit and 8-bit fields.
  record->wSyncInterval = static_cast<uint16_t>(stmt.Int(2));
  platform::U16Copy(record->wszUserName, std::size(record->wszUserName), Wide(stmt.TextView(3)));
  // The sealed password stays in the database: it is opened only where a
  // bind needs it, never handed to a page.
  platform::U16Copy(record->wszDcName, std::size(record->wszDcName), Wide(stmt.TextView(5)));
  record->bInstallAuto = static_cast<uint8_t>(stmt.Int(6));
  return store::kOk;
}

uint32_t Unbind(audit::Change& change, uint16_t groupId) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  // Snapshot for the audit before the delete; when the group has no binding it stays empty and the
  // delete below removes nothing.
  if (const uint32_t e = DescribeBinding(db, groupId, change.before)) return e;
  store::Stmt del(db, "DELETE FROM group_sync WHERE group_id = ?1");
  del.Bind(1, int64_t{groupId});
  if (const int rc = del.Step(); rc != store::kDone) return ErrorOf(rc);
  // Deleting zero rows returns kErrNothingToDo without committing, so unbinding an unbound group
  // writes no audit entry.
  if (store::Changes(db) == 0) return store::kErrNothingToDo;
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// One row of the bound group's sub-tree; fromDirectory marks groups created from the directory,
// the only ones pruning may remove.
struct TreeGroup {
  int64_t id;
  int64_t parentId;
  std::string name;
  bool fromDirectory;
};

// Removes directory-made groups under the bound group that no longer match a container in the
// sibling chain starting at `first`, and moves their clients to the bound group.
uint32_t PruneVanished(audit::Change& change, const ADSyncObject* first,
                       const GroupSyncRecord* record) {
  if (!record) return store::kErrFailed;
  const int64_t destId = record->wGroupId;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  bool exists = false;
  if (const uint32_t e = teamrules::internal::GroupExists(db, destId, &exists)) return e;
  if (!exists) return store::kErrNoRecord;
  // A null chain means nothing is compared and nothing is removed; the group's existence has still
  // been checked.
  if (!first) return store::kOk;

  // The bound group's whole sub-tree in one query.
  store::Stmt subtree(db,
                      "WITH RECURSIVE sub (group_id) AS ("
                      "  SELECT group_id FROM console_groups WHERE parent_id = ?1"
                      "  UNION"
                      "  SELECT c.group_id FROM console_groups c JOIN sub s"
                      "  ON c.parent_id = s.group_id) "
                      "SELECT g.group_id, g.parent_id, g.name, g.from_directory "
                      "FROM console_groups g WHERE g.group_id IN (SELECT group_id FROM sub)");
  subtree.Bind(1, destId);
  std::vector<TreeGroup> groups;
  // Maps a parent id to indexes into `groups`; entries are erased once visited, so each parent's
  // list is walked at most once even if the rows loop.
  std::unordered_map<int64_t, std::vector<size_t>> children;
  int rc;
  while ((rc = subtree.Step()) == store::kRow) {
    // The index is taken before push_back, so it equals the new element's position.
    children[subtree.Int(1)].push_back(groups.size());
    groups.push_back({subtree.Int(0), subtree.Int(1), subtree.Text(2), subtree.Int(3) != 0});
  }
  if (rc != store::kDone) return ErrorOf(rc);

  // Match each level of groups with the same level of the container tree,
  // by name. An unmatched group made from the directory is removed with its
  // sub-tree; a group made by hand is left alone.
  std::vector<int64_t> doomed;  // pre-order: parents before their sub-groups
  // Collects a group and everything below it into `doomed`, depth first with an explicit stack.
  const auto doom = [&](size_t root) {
    std::vector<size_t> stack{root};
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      doomed.push_back(groups[i].id);
      const auto it = children.find(groups[i].id);
      if (it == children.end()) continue;
      for (size_t child : it->second) stack.push_back(child);
      children.erase(it);
    }
  };
  // Pairs a group with the sibling chain of containers that its sub-groups are matched against.
  struct Level {
    int64_t groupId;
    const ADSyncObject* chain;
  };
  // The walk starts with the bound group against the top-level chain; a matched sub-group is
  // queued with the first child of its matching container.
  std::vector<Level> levels{{destId, first}};
  std::unordered_set<const ADSyncObject*> visited;  // a node met twice: the tree loops
  while (!levels.empty()) {
    const Level level = levels.back();
    levels.pop_back();
    std::unordered_map<std::string, const ADSyncObject*> byName;
    for (const ADSyncObject* node = level.chain; node; node = node->pNextSibling) {
      // Any container reached twice, even across levels, fails the whole call before anything is
      // deleted.
      if (!visited.insert(node).second) return store::kErrFailed;
      // emplace keeps the first of two siblings with the same name; later ones are never matched.
      byName.emplace(Narrow(node->wszCommonName, kAdNameChars), node);
    }
    const auto it = children.find(level.groupId);
    if (it == children.end()) continue;
    // Copied before the erase, because erasing would destroy the list being read.
    const std::vector<size_t> own = it->second;
    children.erase(it);
    for (size_t i : own) {
      // Example: the bound group has sub-groups "Sales" (from the directory) and "Misc" (made by
      // hand) while the chain holds only "HR"; Sales and its whole sub-tree are doomed, and Misc
      // and everything below it stay and are not examined further.
      const auto match = byName.find(groups[i].name);
      if (match != byName.end())
        levels.push_back({groups[i].id, match->second->pFirstChild});
      else if (groups[i].fromDirectory)
        doom(i);
    }
  }

  store::Stmt moveClients(db, "UPDATE clients SET group_id = ?1 WHERE group_id = ?2");
  store::Stmt del(db, "DELETE FROM console_groups WHERE group_id = ?1");
  // Walking `doomed` backwards deletes each sub-group before its parent; each removed group's
  // clients are moved to the bound group first, so no client keeps a deleted group's id.
  for (auto id = doomed.rbegin(); id != doomed.rend(); ++id) {
    moveClients.Reset();
    moveClients.Bind(1, destId).Bind(2, *id);
    if (rc = moveClients.Step(); rc != store::kDone) return ErrorOf(rc);
    del.Reset();
    del.Bind(1, *id);
    if (rc = del.Step(); rc != store::kDone) return ErrorOf(rc);
  }
  // Nothing was written when nothing was doomed, so returning without a commit or an audit entry
  // loses nothing.
  if (doomed.empty()) return store::kOk;  // nothing vanished: no change
  std::vector<std::string> removed;
  // The audit lists the removed ids as strings in the order they were collected.
  for (const int64_t id : doomed) removed.push_back(std::to_string(id));
  change.before.Add("groups", removed);
  change.after.Add("clients_moved_to", destId);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

uint32_t ReadExclusions(std::vector<AdExclusionRecord>** records) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db,
                   "SELECT item_type, item_value, range_end FROM ad_exclusions ORDER BY item_no");
  // The vector stays owned by `list` until success; on an error or an empty table it is freed
  // here, and only on success does ownership pass to the caller, who releases it with
  // FreeAdExclusionRecords.
  teamrules::AdExclusions list(new (std::nothrow) std::vector<AdExclusionRecord>);
  if (!list) return store::kErrFailed;
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    AdExclusionRecord record;
    // Zeroing first leaves empty the fields a record's type does not use: the name for address
    // types, the address fields for names.
    std::memset(&record, 0, sizeof record);
    record.byType = static_cast<uint8_t>(stmt.Int(0));
    if (record.byType == AdExclusionType::kName) {
      platform::U16Copy(record.wszName, std::size(record.wszName), Wide(stmt.TextView(1)));
    } else {
      teamrules::internal::CopyNarrow(record.szAddress, sizeof record.szAddress, stmt.TextView(1));
      teamrules::internal::CopyNarrow(record.szRangeEnd, sizeof record.szRangeEnd,
                                      stmt.TextView(2));
    }
    list->push_back(record);
  }
  if (rc != store::kDone) return ErrorOf(rc);
  // An empty table is reported as kErrNothingToDo and *records is left unset.
  if (list->empty()) return store::kErrNothingToDo;
  *records = list.release();
  return store::kOk;
}

uint32_t WriteExclusions(audit::Change& change, const std::vector<AdExclusionRecord>& records) {
  // Every record's type is checked before the database is touched, so one bad entry rejects the
  // whole list with no change.
  for (const AdExclusionRecord& record : records)
    if (record.byType > AdExclusionType::kAddressRange) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  store::Stmt old(db,
                  "SELECT item_type, item_value, range_end FROM ad_exclusions ORDER BY item_no");
  std::vector<std::string> before, after;
  int orc;
  while ((orc = old.Step()) == store::kRow)
    before.push_back(std::to_string(old.Int(0)) + ":" + old.Text(1) +
                     (old.TextView(2).empty() ? "" : "-" + old.Text(2)));
  if (orc != store::kDone) return ErrorOf(orc);
  // The list is replaced wholesale: every row is deleted, then the new ones are inserted, all in
  // one transaction, so a failed insert leaves the old list in place.
  store::Stmt clear(db, "DELETE FROM ad_exclusions");
  if (const int rc = clear.Step(); rc != store::kDone) return ErrorOf(rc);
  store::Stmt insert(db,
                     "INSERT INTO ad_exclusions (item_no, item_type, item_value, range_end) "
                     "VALUES (?1, ?2, ?3, ?4)");
  // Item numbers restart at 1 in vector order, which is the order ReadExclusions returns them in.
  int64_t number = 0;
  for (const AdExclusionRecord& record : records) {
    std::string value, rangeEnd;
    if (record.byType == AdExclusionType::kName) {
      value = Narrow(record.wszName, std::size(record.wszName));
    } else {
      // A narrow text keeps to the field's first 260 bytes; the range end
      // to its 16.
      value.assign(record.szAddress, strnlen(record.szAddress, 259));
      // Only a range record stores an end; other address records get an empty range end.
      if (record.byType == AdExclusionType::kAddressRange)
        rangeEnd.assign(record.szRangeEnd, strnlen(record.szRangeEnd, 15));
    }
    insert.Reset();
    insert.Bind(1, ++number).Bind(2, int64_t{record.byType}).Bind(3, value).Bind(4, rangeEnd);
    if (const int rc = insert.Step(); rc != store::kDone) return ErrorOf(rc);
    after.push_back(std::to_string(record.byType) + ":" + value +
                    (rangeEnd.empty() ? "" : "-" + rangeEnd));
  }
  change.before.Add("exclusions", before);
  change.after.Add("exclusions", after);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

uint32_t IsBound(const char16_t* adsPath, uint8_t* flag) {
  if (!adsPath || !flag) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db, "SELECT 1 FROM group_sync WHERE path_key = ?1");
  stmt.Bind(1, teamrules::internal::AsciiLower(Narrow(adsPath, kAdPathChars)));
  const int rc = stmt.Step();
  if (rc != store::kRow && rc != store::kDone) return ErrorOf(rc);
  *flag = rc == store::kRow ? 1 : 0;
  return store::kOk;
}

}  // namespace

namespace teamrules {

SyncTransaction::SyncTransaction() {
  // The transaction is opened only when a connection exists; without one tx_ stays null and both
  // ok() and Commit() report false.
  if (store::Connection* db = store::Db()) tx_ = std::make_unique<store::Transaction>(db);
}

SyncTransaction::~SyncTransaction() = default;

bool SyncTransaction::ok() const {
  return tx_ && tx_->ok();
}

bool SyncTransaction::Commit() {
  return tx_ && tx_->Commit();
}

}  // namespace teamrules

bool IsContainerAlreadySynchronized(const char16_t* /*domainName*/, const char16_t* adsPath,
                                    uint8_t* flag, uint32_t* error) {
  // Zeroed first so a failed lookup still leaves a defined answer; the domain name is ignored and
  // only the path decides.
  if (flag) *flag = 0;
  return service::SetError(error, IsBound(adsPath, flag));
}

bool SynchronizeGroup(const GroupSyncRecord* record, uint32_t* error) {
  audit::Change change("SynchronizeGroup");
  // A null record is still passed on, so StoreBinding reports the failure and the audit records
  // it; only the target field is skipped.
  if (record) change.targets.Add("group", int64_t{record->wGroupId});
  const uint32_t e = StoreBinding(change, record);
  // The error code and its reason go into the audit entry's result, whose value SetError hands
  // back to the caller.
  return service::SetError(error, change.Result(e, teamrules::internal::ReasonOf(e)));
}

bool GetGroupSyncInfo(uint16_t groupId, GroupSyncRecord* record, uint32_t* error) {
  return service::SetError(error, SyncInfo(groupId, record));
}

bool RemoveSynchronizationForGroup(uint16_t groupId, uint32_t* error) {
  audit::Change change("RemoveSynchronizationForGroup");
  change.targets.Add("group", int64_t{groupId});
  return service::SetError(error, change.Result(Unbind(change, groupId)));
}

bool SyncGroupWithObjectListByDel(const ADSyncObject* firstSibling, const GroupSyncRecord* record,
                                  uint32_t* error) {
  audit::Change change("SyncGroupWithObjectListByDel");
  if (record) change.targets.Add("group", int64_t{record->wGroupId});
  return service::SetError(error, change.Result(PruneVanished(change, firstSibling, record)));
}

bool ReadAdExclusionRecords(std::vector<AdExclusionRecord>** records, uint8_t* hasRecords,
                            uint32_t* error) {
  // Both outputs are cleared up front, so any failure leaves *records null and the flag 0.
  if (hasRecords) *hasRecords = 0;
  if (!records) return service::SetError(error, store::kErrFailed);
  *records = nullptr;
  const bool ok = service::SetError(error, ReadExclusions(records));
  // The flag is set only on success, which ReadExclusions reports only with at least one record.
  if (ok && hasRecords) *hasRecords = 1;
  return ok;
}

bool WriteAdExclusionRecords(const std::vector<AdExclusionRecord>& records, uint32_t* error) {
  audit::Change change("WriteAdExclusionRecords");
  return service::SetError(error, change.Result(WriteExclusions(change, records)));
}

// Counterpart of ReadAdExclusionRecords, whose vector is allocated with new; deleting null does
// nothing.
void FreeAdExclusionRecords(std::vector<AdExclusionRecord>* records) {
  delete records;
}
