// clientrows_columns.h: what the client-table calls of clientrows, ledger
// and teamrules share (internal to those libraries, not for the pages): the
// client columns in the order the record fillers read them, the fillers, the
// group-subtree query, the calendar-time text of the store, bounded text
// copies and the memory of the record arrays handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/systemtime.h"
#include "services/records/client_list_record.h"
#include "services/records/client_table_record.h"
#include "services/store/store.h"

namespace clientrows::internal {

// The columns of a whole client-table row, table alias `c`, in the order of
// TableColumn. A query selects these first and may append its own columns.
inline constexpr const char* kTableColumns =
    "c.guid, c.group_id, c.computer_name, c.domain_name, c.default_ip, c.client_ip, "
    "c.roaming_ip, c.mac_address1, c.mac_address2, c.mac_address3, c.install_flags, "
    "c.status_flags, c.roaming, c.client_attribute, c.os_platform, c.platform_name, "
    "c.av_installed, c.installer_log_sent, c.installer_log_name, c.product_name, "
    "c.version_major, c.version_minor, c.service_pack, c.feature_flags, c.last_connected, "
    "c.install_date, c.virus_db_date, c.last_scan_time";

enum TableColumn : int {
  kTGuid,
  kTGroupId,
  kTComputerName,
  kTDomainName,
  kTDefaultIp,
  kTClientIp,
  kTRoamingIp,
  kTMac1,
  kTMac2,
  kTMac3,
  kTInstallFlags,
  kTStatusFlags,
  kTRoaming,
  kTClientAttribute,
  kTOsPlatform,
  kTPlatformName,
  kTAvInstalled,
  kTInstallerLogSent,
  kTInstallerLogName,
  kTProductName,
  kTVersionMajor,
  kTVersionMinor,
  kTServicePack,
  kTFeatureFlags,
  kTLastConnected,
  kTInstallDate,
  kTVirusDbDate,
  kTLastScanTime,
  kTableColumnCount
};

// The columns a client-list row needs, alias `c`, in the order of ListColumn.
inline constexpr const char* kListColumns =
    "c.guid, c.computer_name, c.domain_name, c.default_ip, c.install_flags, c.status_flags, "
    "c.client_ip, c.mac_address1, c.mac_address2, c.mac_address3, c.roaming, c.roaming_ip, "
    "c.client_attribute, c.os_platform, c.av_installed, c.version_major, c.version_minor, "
    "c.virus_db_date, c.last_scan_time";

enum ListColumn : int {
  kLGuid,
  kLComputerName,
  kLDomainName,
  kLDefaultIp,
  kLInstallFlags,
  kLStatusFlags,
  kLClientIp,
  kLMac1,
  kLMac2,
  kLMac3,
  kLRoaming,
  kLRoamingIp,
  kLClientAttribute,
  kLOsPlatform,
  kLAvInstalled,
  kLVersionMajor,
  kLVersionMinor,
  kLVirusDbDate,
  kLLastScanTime,
  kListColumnCount
};

// The clients of group ?1 and, when ?2 is non-zero, of all groups below it:
// a recursive walk of console_groups(parent_id), joined by the caller as
// `subtree`. Group id 0 stands for the root of the tree (RootGroupId).
//
// depth and path give the groups' breadth-first order, siblings by name (a
// path is the names from the subtree's top, each after a byte below any a
// name may hold); SubtreeRows lists a subtree's clients in it, by computer
// name within a group, whatever plan the database chooses. A tree
// is never deeper than it has groups, so that bound leaves every sound tree
// whole and ends the walk even if a damaged one held a cycle.
inline constexpr const char* kSubtreeCte =
    "WITH RECURSIVE subtree(group_id, depth, path) AS ("
    " SELECT group_id, 0, substr(name, 1, 0) FROM console_groups WHERE group_id = ?1"
    " UNION ALL"
    " SELECT g.group_id, s.depth + 1, s.path || '\x01' || g.name"
    " FROM console_groups g JOIN subtree s ON g.parent_id = s.group_id"
    " WHERE ?2 <> 0 AND s.depth < (SELECT COUNT(*) FROM console_groups)) ";

// A group's clients in the lists' order, for a per-group query of
// SubtreeRows (its ?1 the group id).
inline constexpr const char* kGroupOrder = " ORDER BY c.computer_name, c.guid";

// The rows of a per-group query `sql` (?1 the group id, further parameters
// ?2... from `extra`, ordered within the group by kGroupOrder) for every
// group of the subtree of `group` in turn, in the subtree's order, as if
// one statement gave them all. Group by group, each group's clients come in
// order along the index on (group_id, computer_name, guid); ordering the
// whole subtree's rows in one query made the database sort them all, which
// for 100k clients cost as much as reading them. The groups and their
// clients come from one read snapshot.
class SubtreeRows {
 public:
  SubtreeRows(store::Connection* db, int64_t group, bool subGroups, const std::string& sql,
              std::vector<int64_t> extra = {});
  SubtreeRows(const SubtreeRows&) = delete;
  SubtreeRows& operator=(const SubtreeRows&) = delete;

  // The statement was prepared and the groups read; else Step() fails.
  bool ok() const { return failure_ == 0; }
  // store::kRow with the next row in Row(), store::kDone after the last,
  // or the store's failure code.
  int Step();
  const store::Stmt& Row() const { return rows_; }

 private:
  store::ReadTransaction snapshot_;
  store::Stmt rows_;
  std::vector<int64_t> groups_;
  std::vector<int64_t> extra_;
  size_t next_ = 0;
  bool running_ = false;
  int failure_ = 0;  // a store code once something failed
};

// The root of the group tree, which the pages name as group 0.
inline constexpr int64_t kRootGroupId = 1;
inline int64_t EffectiveGroupId(uint32_t groupId) {
  return groupId == 0 ? kRootGroupId : static_cast<int64_t>(groupId);
}

// Fills the zeroed `row` from columns 0..kTableColumnCount-1 of `stmt`.
void FillTableRow(const store::Stmt& stmt, ClientTableRecord& row);
// Fills the zeroed `row` from columns 0..kListColumnCount-1 of `stmt`.
void FillListRow(const store::Stmt& stmt, ClientListRecord& row);

// Copies UTF-8 text into a UTF-16 field of `size` characters, terminated,
// cut without splitting a surrogate pair. Invalid UTF-8 becomes U+FFFD.
void CopyWide(char16_t* buf, size_t size, std::string_view utf8);
// Copies narrow text into a field of `size` bytes, terminated, cut at a
// UTF-8 character boundary.
void CopyNarrow(char* buf, size_t size, std::string_view text);

// Calendar times as the store keeps them: '' for an all-zero time, else
// 'YYYY-MM-DD HH:MM:SS.mmm'. ParseCalendarText answers all zero for text it
// cannot read and computes the day of the week.
bool IsStorableCalendar(const SYSTEMTIME& time);
std::string CalendarText(const SYSTEMTIME& time);
SYSTEMTIME ParseCalendarText(std::string_view text);

// Zeroed memory for a record array handed out to a page, released by
// FreeRecordMemory (the paired free calls). Large lists are mapped directly
// and asked for huge pages: a console of 100k clients fills 600 MB of list
// records, and faulting that in 4 KB pages costs more than the query. The
// mapping's length sits in a header page before the records. nullptr when
// memory runs out.
void* AllocRecordMemory(size_t bytes);
// Grows memory from AllocRecordMemory to `bytes`, zeroing what is new; the
// old block is released on success. nullptr (old block kept) on failure.
void* GrowRecordMemory(void* records, size_t oldBytes, size_t bytes);
void FreeRecordMemory(void* records);

// A zeroed record array sized by a count taken first, grown if rows arrive
// beyond it (a client added between the count and the list).
template <typename Record>
class RecordArray {
 public:
  RecordArray() = default;
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;
  ~RecordArray() { FreeRecordMemory(records_); }

  bool Reserve(size_t capacity) {
    if (capacity == 0) return true;
    records_ = static_cast<Record*>(AllocRecordMemory(capacity * sizeof(Record)));
    capacity_ = records_ ? capacity : 0;
    return records_ != nullptr;
  }

  // The next record, zeroed; nullptr when memory runs out.
  Record* Next() {
    if (size_ == capacity_) {
      const size_t grown = capacity_ < 8 ? 16 : capacity_ * 2;
      void* more =
          records_ ? GrowRecordMemory(records_, capacity_ * sizeof(Record), grown * sizeof(Record))
                   : AllocRecordMemory(grown * sizeof(Record));
      if (!more) return nullptr;
      records_ = static_cast<Record*>(more);
      capacity_ = grown;
    }
    return &records_[size_++];
  }

  size_t size() const { return size_; }
  // Hands the array over (nullptr when empty).
  Record* Release() {
    if (size_ == 0) {
      FreeRecordMemory(records_);
      records_ = nullptr;
    }
    Record* out = records_;
    records_ = nullptr;
    capacity_ = size_ = 0;
    return out;
  }

 private:
  Record* records_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// The number of clients in the subtree of kSubtreeCte, to size an array; 0
// when the count fails (the list query then reports the failure).
size_t CountClients(store::Connection* db, int64_t groupId, bool subGroups);

// Steps `rows` (a bound statement or SubtreeRows) and fills one record per
// row with fill(row, record).
// On success *records/*count take the array; on failure both are cleared.
inline const store::Stmt& RowOf(const store::Stmt& stmt) {
  return stmt;
}
inline const store::Stmt& RowOf(const SubtreeRows& rows) {
  return rows.Row();
}

template <typename Record, typename Rows, typename Fill>
bool FillRecords(Rows& rows, size_t expected, Record** records, uint32_t* count, uint32_t* error,
                 Fill fill) {
  RecordArray<Record> array;
  if (!array.Reserve(expected)) return service::SetError(error, store::kErrFailed);
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    Record* record = array.Next();
    if (!record) return service::SetError(error, store::kErrFailed);
    fill(RowOf(rows), *record);
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  *count = static_cast<uint32_t>(array.size());
  *records = array.Release();
  return true;
}

// Steps `rows` and hands each row, filled by fill(row, record) into one
// reused zeroed record, to `visit`, which returns false to stop.
template <typename Record, typename Fill, typename Visit>
bool VisitRecords(SubtreeRows& rows, Fill fill, const Visit& visit, uint32_t* error) {
  auto record = std::make_unique<Record>();
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    std::memset(record.get(), 0, sizeof(Record));
    fill(rows.Row(), *record);
    if (!visit(*record)) return true;
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  return true;
}

}  // namespace clientrows::internal
