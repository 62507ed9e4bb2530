// ledger_groups.cpp: the console database's group operations: group
// records by 32-bit id, directory trees mirrored as groups, group
// administrators' links, and the computers and flags of bound groups.
#include "services/ledger_groups.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "platform/utf16.h"
#include "services/audit.h"
#include "services/store/store.h"
#include "services/teamrules_internal.h"

using teamrules::internal::ErrorOf;

namespace {

// The longest GUID a field may hold, one byte of kGuidFieldSize being kept for the terminator;
// GuidField and StoreAdmin both reject anything longer.
constexpr size_t kGuidMax = kGuidFieldSize - 1;  // 39

// A GUID field of a caller's record: 1 to 39 characters and a terminator
// inside the 40 bytes; otherwise empty.
std::string_view GuidField(const char (&field)[kGuidFieldSize]) {
  // strnlen stops at kGuidFieldSize, so a field with no terminator in its bytes gives n equal to
  // kGuidFieldSize, which the next test turns into an empty view; 39 characters followed by a NUL
  // gives n = 39 and is kept.
  const size_t n = strnlen(field, kGuidFieldSize);
  if (n == 0 || n > kGuidMax) return {};
  return {field, n};
}

// The number of groups, for the audit row of a mirrored tree.
uint32_t GroupCount(store::Connection* db, int64_t* count) {
  store::Stmt stmt(db, "SELECT COUNT(*) FROM console_groups");
  // A COUNT(*) query yields one row, so any other step result is a read failure passed through
  // ErrorOf.
  if (const int rc = stmt.Step(); rc != store::kRow) return ErrorOf(rc);
  *count = stmt.Int(0);
  return store::kOk;
}

// Validates the group id, then runs the tree mirror, both group counts and the audit row inside
// one transaction, so they are committed together or not at all; the lambda's error number goes
// through change.Result, whose value is returned.
uint32_t Mirror(const ADSyncObject* first, uint32_t groupId) {
  audit::Change change("DBSyncGroupWithADSyncObjectList");
  // The group is named as the audit target before any check, so it is set even when the id is
  // turned away below.
  change.targets.Add("group", int64_t{groupId});
  return change.Result([&]() -> uint32_t {
    // Group ids are 16-bit and 0 is refused here, so 0 or 70000 yields kErrNoRecord before the
    // database is opened.
    if (groupId == 0 || groupId > 0xFFFF) return store::kErrNoRecord;
    store::Connection* db = store::Db();
    if (!db) return store::kErrUnreachable;
    store::Transaction tx(db);
    if (!tx.ok()) return store::kErrUnreachable;
    // groups_added is the difference of two counts taken inside the transaction, one before and
    // one after the mirror: 12 groups before and 15 after records 3.
    int64_t groupsBefore = 0, groupsAfter = 0;
    if (const uint32_t e = GroupCount(db, &groupsBefore)) return e;
    if (const uint32_t e = teamrules::internal::MirrorContainerTree(db, first, groupId)) return e;
    if (const uint32_t e = GroupCount(db, &groupsAfter)) return e;
    change.after.Add("groups_added", groupsAfter - groupsBefore);
    // The audit row is written before Commit, so it is stored only when the new groups are.
    if (const uint32_t e = change.Write(db)) return e;
    if (!tx.Commit()) return store::kErrUnreachable;
    return store::kOk;
  }());
}

// Reads every link joined to its administrator's name. The inner join leaves out links whose
// administrator row is absent. Ties on the name are ordered by the two GUIDs, so the list order is
// fixed. The list stays owned by the GroupAssociations pointer until the end, so an early return
// frees it and leaves *out as the caller set it.
uint32_t Associations(std::vector<GaGroupAssociation>** out) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db,
                   "SELECT l.group_guid, l.admin_guid, a.name FROM group_admin_links l "
                   "JOIN group_admins a ON a.admin_guid = l.admin_guid "
                   "ORDER BY a.name, l.admin_guid, l.group_guid");
  // The nothrow form turns a failed allocation into kErrFailed rather than an exception.
  ledger::GroupAssociations list(new (std::nothrow) std::vector<GaGroupAssociation>);
  if (!list) return store::kErrFailed;
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    GaGroupAssociation record;
    // Each record starts zeroed, so any byte the copies below leave unwritten is zero.
    std::memset(&record, 0, sizeof record);
    teamrules::internal::CopyNarrow(record.szGroupGuid, sizeof record.szGroupGuid,
                                    stmt.TextView(0));
    teamrules::internal::CopyNarrow(record.szGroupAdminGuid, sizeof record.szGroupAdminGuid,
                                    stmt.TextView(1));
    // The stored name is UTF-8, while the record's field holds UTF-16 units, so it is converted
    // before the copy.
    platform::U16Copy(record.wszGroupAdminName, std::size(record.wszGroupAdminName),
                      platform::Utf8ToUtf16(stmt.TextView(2)));
    list->push_back(record);
  }
  // Only kDone means every row was read. Any other step result ends the call with that error and
  // the list is freed.
  if (rc != store::kDone) return ErrorOf(rc);
  *out = list.release();
  return store::kOk;
}

// Both GUIDs must be well formed. One query then reports, inside the transaction, whether the
// group, the administrator and the link exist, with ?1 and ?2 each reused across the subqueries.
// Only a new link is inserted and audited.
uint32_t Link(audit::Change& change, const GaGroupAssociation* pair) {
  if (!pair) return store::kErrFailed;
  const std::string_view group = GuidField(pair->szGroupGuid);
  const std::string_view admin = GuidField(pair->szGroupAdminGuid);
  if (group.empty() || admin.empty()) return store::kErrFailed;
  change.targets.Add("group_guid", group).Add("admin_guid", admin);
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  store::Stmt check(db,
                    "SELECT (SELECT COUNT(*) FROM console_groups WHERE guid = ?1), "
                    "(SELECT COUNT(*) FROM group_admins WHERE admin_guid = ?2), "
                    "(SELECT COUNT(*) FROM group_admin_links "
                    " WHERE group_guid = ?1 AND admin_guid = ?2)");
  check.Bind(1, group).Bind(2, admin);
  if (const int rc = check.Step(); rc != store::kRow) return ErrorOf(rc);
  // A missing group or administrator is kErrNoRecord, and nothing is written.
  if (check.Int(0) == 0 || check.Int(1) == 0) return store::kErrNoRecord;
  // Returning here skips the insert and the audit write, so linking twice leaves one link and no
  // second audit row.
  if (check.Int(2) != 0) return store::kOk;  // already linked
  store::Stmt insert(db, "INSERT INTO group_admin_links (group_guid, admin_guid) VALUES (?1, ?2)");
  insert.Bind(1, group).Bind(2, admin);
  if (const int rc = insert.Step(); rc != store::kDone) return ErrorOf(rc);
  // The audit pair records the flip from unassigned to assigned for this one link.
  change.before.Add("assigned", int64_t{0});
  change.after.Add("assigned", int64_t{1});
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// Only mode 1 is accepted. The link is deleted, and store::Changes then tells whether any row
// matched. No match is kErrNothingToDo, with no audit row written.
uint32_t Unlink(audit::Change& change, const GaGroupAssociation* pair, uint32_t mode) {
  if (!pair || mode != 1) return store::kErrFailed;
  const std::string_view group = GuidField(pair->szGroupGuid);
  const std::string_view admin = GuidField(pair->szGroupAdminGuid);
  if (group.empty() || admin.empty()) return store::kErrFailed;
  change.targets.Add("group_guid", group).Add("admin_guid", admin);
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  store::Stmt del(db, "DELETE FROM group_admin_links WHERE group_guid = ?1 AND admin_guid = ?2");
  del.Bind(1, group).Bind(2, admin);
  if (const int rc = del.Step(); rc != store::kDone) return ErrorOf(rc);
  if (store::Changes(db) == 0) return store::kErrNothingToDo;
  change.before.Add("assigned", int64_t{1});
  change.after.Add("assigned", int64_t{0});
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// The GUID is checked for length and embedded NUL. The name is cut in UTF-16 units so it fits the
// record field that Associations fills. The account is then updated, or inserted when no row has
// that GUID, in one transaction.
uint32_t StoreAdmin(std::string_view guid, std::string_view name) {
  if (guid.empty() || guid.size() > kGuidMax || guid.find('\0') != std::string_view::npos)
    return store::kErrFailed;
  // The field's count of char16_t minus one for the terminator: a 100-unit field gives 99.
  constexpr size_t kNameMax = sizeof(GaGroupAssociation::wszGroupAdminName) / sizeof(char16_t) - 1;
  std::u16string wide = platform::Utf8ToUtf16(name);
  if (wide.size() > kNameMax) wide.resize(kNameMax);
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  store::Stmt update(db, "UPDATE group_admins SET name = ?2 WHERE admin_guid = ?1");
  // The name is bound as UTF-8 converted back from the cut UTF-16 text, so the stored value never
  // exceeds kNameMax units.
  update.Bind(1, guid).Bind(2, platform::Utf16ToUtf8(wide));
  if (const int rc = update.Step(); rc != store::kDone) return ErrorOf(rc);
  // No updated row means no account with this GUID exists yet, so it is inserted instead.
  if (store::Changes(db) == 0) {
    store::Stmt insert(db, "INSERT INTO group_admins (admin_guid, name) VALUES (?1, ?2)");
    insert.Bind(1, guid).Bind(2, platform::Utf16ToUtf8(wide));
    if (const int rc = insert.Step(); rc != store::kDone) return ErrorOf(rc);
  }
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// Whether the group has a directory binding: 0 (see *bound) or an error.
uint32_t IsBound(store::Connection* db, int64_t groupId, bool* bound) {
  // A row means the group is bound and kDone means it is not. Any other step result is an error,
  // and *bound is then left unset.
  store::Stmt stmt(db, "SELECT 1 FROM group_sync WHERE group_id = ?1");
  stmt.Bind(1, groupId);
  const int rc = stmt.Step();
  if (rc != store::kRow && rc != store::kDone) return ErrorOf(rc);
  *bound = rc == store::kRow;
  return store::kOk;
}

// Starts a new selection for the bound group by deleting its stored computers. The binding check
// and the delete share a transaction. AddComputers only appends, so this comes before the
// containers' AddComputers calls of a new selection.
uint32_t PrepareComputers(const GroupSyncRecord* record) {
  if (!record) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  bool bound = false;
  if (const uint32_t e = IsBound(db, record->wGroupId, &bound)) return e;
  if (!bound) return store::kErrNoRecord;
  store::Stmt del(db, "DELETE FROM sync_computers WHERE group_id = ?1");
  del.Bind(1, int64_t{record->wGroupId});
  if (const int rc = del.Step(); rc != store::kDone) return ErrorOf(rc);
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// Appends one container's computers after the same binding check. Entries with an empty name are
// skipped. A failed insert returns before Commit.
uint32_t AddComputers(const GroupSyncRecord* record, const std::vector<SyncComputer>& computers) {
  if (!record) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  bool bound = false;
  if (const uint32_t e = IsBound(db, record->wGroupId, &bound)) return e;
  if (!bound) return store::kErrNoRecord;
  store::Stmt insert(db,
                     "INSERT INTO sync_computers (group_id, common_name, ads_path, selected, "
                     "added_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  // Now is read once, so every computer added by this call shares one added_at.
  const int64_t now = store::Now();
  for (const SyncComputer& computer : computers) {
    const std::u16string_view name = platform::U16View(computer.wszCommonName, kAdNameChars);
    if (name.empty()) continue;
    // Reset lets the one prepared insert be bound again for each computer.
    insert.Reset();
    insert.Bind(1, int64_t{record->wGroupId})
        .Bind(2, platform::Utf16ToUtf8(name))
        .Bind(3, platform::Utf16ToUtf8(platform::U16View(computer.wszAdsPath, kAdPathChars)))
        .Bind(4, int64_t{computer.bySelected != 0 ? 1 : 0})
        .Bind(5, now);
    if (const int rc = insert.Step(); rc != store::kDone) return ErrorOf(rc);
  }
  if (!tx.Commit()) return store::kErrUnreachable;
  return store::kOk;
}

// The path is matched against path_key after ASCII lowercasing, so paths that differ only in ASCII
// case find the same binding. No row is kErrNothingToDo, and the stored value is narrowed to
// uint8_t.
uint32_t SyncedGroupFlag(const char16_t* adsPath, uint8_t* flag) {
  if (!adsPath || !flag) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db, "SELECT install_auto FROM group_sync WHERE path_key = ?1");
  stmt.Bind(1, teamrules::internal::AsciiLower(
                   platform::Utf16ToUtf8(platform::U16View(adsPath, kAdPathChars))));
  const int rc = stmt.Step();
  if (rc == store::kDone) return store::kErrNothingToDo;
  if (rc != store::kRow) return ErrorOf(rc);
  *flag = static_cast<uint8_t>(stmt.Int(0));
  return store::kOk;
}

}  // namespace

namespace ledger {

// Ids above 0xFFFF are refused here without calling ReadGroupRecord, so 65536 gives kErrNoRecord.
bool GetGroupDetails(uint32_t groupId, SubGroupRecord* record, uint32_t* error) {
  if (groupId > 0xFFFF) return service::SetError(error, store::kErrNoRecord);
  return service::SetError(error, teamrules::internal::ReadGroupRecord(groupId, record));
}

bool SetGroupAdmin(std::string_view adminGuid, std::string_view name, uint32_t* error) {
  return service::SetError(error, StoreAdmin(adminGuid, name));
}

}  // namespace ledger

bool DBSyncGroupWithADSyncObjectList(const ADSyncObject* first, uint32_t groupId, uint32_t* error) {
  return service::SetError(error, Mirror(first, groupId));
}

// A null record is kErrFailed. Otherwise both overloads reach the same Mirror with a group id.
bool DBSyncGroupWithADSyncObjectList(const ADSyncObject* first, const GroupSyncRecord* record,
                                     uint32_t* error) {
  if (!record) return service::SetError(error, store::kErrFailed);
  return service::SetError(error, Mirror(first, record->wGroupId));
}

// *list is cleared first, so on any failure the caller holds null rather than a stale pointer.
bool DBGetGroupAssociationInfoList(std::vector<GaGroupAssociation>** list, uint32_t* error) {
  if (!list) return service::SetError(error, store::kErrFailed);
  *list = nullptr;
  return service::SetError(error, Associations(list));
}

void DBFreeGroupAssociationInfoList(std::vector<GaGroupAssociation>* list) {
  delete list;
}

// The audit change is made here and filled in by Link, and Link's error number is passed through
// change.Result.
bool DBSetGAGroupInfo(const GaGroupAssociation* pair, uint32_t* error) {
  audit::Change change("DBSetGAGroupInfo");
  return service::SetError(error, change.Result(Link(change, pair)));
}

bool DBDeleteGAGroupInfo(const GaGroupAssociation* pair, uint32_t mode, uint32_t* error) {
  audit::Change change("DBDeleteGAGroupInfo");
  return service::SetError(error, change.Result(Unlink(change, pair, mode)));
}

bool DBPrepareSyncComputers(const GroupSyncRecord* record, uint32_t* error) {
  return service::SetError(error, PrepareComputers(record));
}

bool DBAddSyncComputers(const GroupSyncRecord* record, const std::vector<SyncComputer>& computers,
                        uint32_t* error) {
  return service::SetError(error, AddComputers(record, computers));
}

bool DBGetSyncedGroupFlag(const char16_t* adsPath, uint8_t* flag, uint32_t* error) {
  return service::SetError(error, SyncedGroupFlag(adsPath, flag));
}
