// teamrules_internal.h: what the group library's files share with each
// other and with ledger's group operations: result-code mapping, group
// names and GUIDs, reading a group row into its record, adding groups and
// mirroring a directory container tree. Not for the programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/records/directory_sync_records.h"
#include "services/records/group_records.h"
#include "services/store/store.h"

namespace teamrules::internal {

// The library error for a failed SQLite call (3 out of reach, else 2).
inline uint32_t ErrorOf(int rc) {
  return store::ErrorForCode(rc);
}

// What a failure of this library means, for the audit trail (4 and 5 are
// this library's own numbers).
inline const char* ReasonOf(uint32_t e) {
  if (e == 4) return "the name is in use";
  if (e == 5) return "the group is not empty";
  return "";
}

// A new random group GUID, "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" (38
// characters); empty when the kernel's random source fails.
std::string NewGuid();

// `text` with A-Z turned to a-z (directory paths compare so).
std::string AsciiLower(std::string_view text);

// Checks a group name from a caller (1 to kGroupNameMax characters, no
// control character U+0000-U+001F or U+007F) and
// gives it as UTF-8. 0 or 2.
uint32_t CheckGroupName(const char16_t* name, std::string* utf8);

// Copies narrow text into a fixed field, cut to size-1 bytes, terminated.
void CopyNarrow(char* field, size_t size, std::string_view text);

// The select list and joins that FillGroupRecord reads, 8 columns; append a
// WHERE clause (the table alias is g).
extern const char* const kGroupRecordSelect;
void FillGroupRecord(const store::Stmt& row, SubGroupRecord* record);

// Reads group `groupId` into the zeroed record. 0, 1, 2 or 3.
uint32_t ReadGroupRecord(int64_t groupId, SubGroupRecord* record);

// Whether group `groupId` exists: 0 (see *exists) or an error.
uint32_t GroupExists(store::Connection* db, int64_t groupId, bool* exists);

// Inside a transaction: adds a group below `parentId` (which must exist)
// with the parent's policy and a new GUID. Sibling names are the caller's
// to check. 0, 2 (no free id) or an ErrorOf code.
uint32_t InsertGroup(store::Connection* db, int64_t parentId, const std::string& name,
                     bool fromDirectory, uint16_t* newGroupId);

// Inside a transaction: makes sure every container of the sibling chain
// `first` and of the trees below it exists as a group below `destId`,
// reusing a sub-group of the same name and creating the rest (marked as
// made from the directory). Errors: 1 no such destination; 2 a container
// without a name, or a tree too large to be groups.
uint32_t MirrorContainerTree(store::Connection* db, const ADSyncObject* first, int64_t destId);

// The most groups a tree can hold (16-bit ids, 0 unused).
inline constexpr size_t kMaxGroups = 65535;

}  // namespace teamrules::internal
