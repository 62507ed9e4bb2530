// ledger_groups.h: the console database library's group operations: a
// group's record by 32-bit id, mirroring directory container trees as
// groups, group-administrator links, and the computers and flags of groups
// bound to directory containers. The group tree itself is teamrules'.
//
// Calls keep the shape the programs expect: a boolean result and a 32-bit
// error number last (store.h): 1 the named group, administrator or binding
// does not exist; 2 bad argument or a write the database refused; 3 the
// database cannot be reached; 11 nothing found or nothing to do, where said.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "services/records/directory_sync_records.h"
#include "services/records/group_records.h"
#include "services/records/policy_records.h"

namespace ledger {

// Fills the caller's zeroed record with group `groupId` (a 16-bit id passed
// as 32 bits); true (1) when the group exists. Error 1 when it does not (an
// id above 65535 never does). Named ledger::GetGroupDetails beside
// teamrules' global GetGroupDetails(uint16_t, ...), which fills the same
// record.
bool GetGroupDetails(uint32_t groupId, SubGroupRecord* record, uint32_t* error);

// Stores a group administrator's account (GUID, at most 39 characters, and
// display name, cut to 99 characters), replacing an earlier one of that
// GUID: consolectl's way to make administrators that DBSetGAGroupInfo can
// assign. Error 2 for an empty or too long GUID.
bool SetGroupAdmin(std::string_view adminGuid, std::string_view name, uint32_t* error);

}  // namespace ledger

// Mirrors the container trees of the sibling chain `first` as groups below
// the destination, in one transaction: a container whose name a sub-group
// already has reuses it, the others become new groups (with the parent's
// policy) marked as made from the directory. A null chain is a success.
// Two destination forms: a 32-bit group id (the client manager's import),
// or the bound group of a GroupSyncRecord (directory synchronisation).
// Errors: 1 no such destination group; 2 a container without a name, or
// more groups than 16-bit ids allow (nothing is created).
bool DBSyncGroupWithADSyncObjectList(const ADSyncObject* first, uint32_t groupId, uint32_t* error);
bool DBSyncGroupWithADSyncObjectList(const ADSyncObject* first, const GroupSyncRecord* record,
                                     uint32_t* error);

// Hands out every group-administrator link (group GUID, administrator GUID
// and name), ordered by administrator name; an empty list is a success.
// Release with DBFreeGroupAssociationInfoList.
bool DBGetGroupAssociationInfoList(std::vector<GaGroupAssociation>** list, uint32_t* error);
void DBFreeGroupAssociationInfoList(std::vector<GaGroupAssociation>* list);

namespace ledger {
struct GroupAssociationsRelease {
  void operator()(std::vector<GaGroupAssociation>* p) const noexcept {
    DBFreeGroupAssociationInfoList(p);
  }
};
// Owns a list from DBGetGroupAssociationInfoList.
using GroupAssociations =
    std::unique_ptr<std::vector<GaGroupAssociation>, GroupAssociationsRelease>;
}  // namespace ledger

// Links an administrator to a group. Only the leading GUID pair of `pair`
// is read (kGaGroupPairSize bytes), each GUID 1 to 39 characters. Linking
// twice is a success. Errors: 1 no group or administrator with that GUID;
// 2 an empty or unterminated GUID.
bool DBSetGAGroupInfo(const GaGroupAssociation* pair, uint32_t* error);

// Removes the link of the GUID pair; `mode` must be 1 (one link). Errors:
// 11 there is no such link; 2 another mode or a bad GUID.
bool DBDeleteGAGroupInfo(const GaGroupAssociation* pair, uint32_t mode, uint32_t* error);

// Starts a new computer selection for the bound group record->wGroupId:
// forgets the computers stored for it. Error 1 when the group is not bound.
bool DBPrepareSyncComputers(const GroupSyncRecord* record, uint32_t* error);

// Adds one container's computers (selected or not) to the bound group's
// selection, in one transaction; entries without a name are skipped.
// Error 1 when the group is not bound.
bool DBAddSyncComputers(const GroupSyncRecord* record, const std::vector<SyncComputer>& computers,
                        uint32_t* error);

// *flag = the install-automatically flag of the binding of the container at
// `adsPath` (compared without regard to ASCII case). Error 11 when no group
// is bound to it.
bool DBGetSyncedGroupFlag(const char16_t* adsPath, uint8_t* flag, uint32_t* error);
