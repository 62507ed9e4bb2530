// teamrules.h: the group library: the console's group tree, the policies
// applied to groups, moving clients between groups, and the groups'
// bindings to directory containers with the directory exclusion list.
//
// Calls keep the shape the programs expect: a boolean result and a 32-bit
// error number as the last argument, which the caller has zeroed. Error
// numbers (store.h, plus two of this library):
//   1  the named group, policy or binding does not exist
//   2  bad argument (empty or too long name, root group, a group moved below
//      itself, no free group id) or a write the database refused
//   3  the database cannot be reached
//   4  kErrNameInUse: a sibling group already has that name, or the
//      directory container is already bound to another group
//   5  kErrNotEmpty: the group still holds sub-groups or clients
//   11 nothing found / nothing to do, where said
//
// Group ids are 16-bit; 1 is the root group ("All Clients"), which exists
// in every database. Id 0 names no group: as a parent (CreateGroup,
// MoveGroup) it stands for the root, and GetSubGroups(0) lists the root
// itself. Names are UTF-16, 1 to kGroupNameMax characters (the pages'
// name buffer less its terminator); a longer name fails with error 2 rather
// than being cut. Sibling names are compared exactly (case matters).
// Every change is one transaction, checked inside it, so concurrent
// requests always leave a consistent tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/records/directory_sync_records.h"
#include "services/records/group_records.h"
#include "services/records/policy_records.h"
#include "services/service_errors.h"
#include "services/teamrules_clients.h"

namespace teamrules {

using service::kErrNameInUse;
using service::kErrNotEmpty;

// The longest group name in UTF-16 code units. SubGroupRecord holds 255 of
// them: a longer stored name is cut in the record, never in the database.
inline constexpr size_t kGroupNameMax = 259;

inline constexpr uint16_t kRootGroupId = 1;
inline constexpr uint16_t kDefaultPolicyId = 1;

}  // namespace teamrules

// ---------------------------------------------------------------------------
// Groups (teamrules_groups.cpp)
// ---------------------------------------------------------------------------

// Fills the caller's zeroed record with group `groupId`: ids, name, GUID,
// policy id and name, has-child and bound-to-a-directory flags. Error 1
// when there is no such group; the record then stays zeroed.
bool GetGroupDetails(uint16_t groupId, SubGroupRecord* record, uint32_t* error);

// A name is 1 to 259 characters without control characters (U+0000 to
// U+001F, U+007F); any other is a bad name.
//
// Creates a group named `name` below `parentId` (0: the root). The group
// takes its parent's policy and a new GUID; *newGroupId is its id. Errors:
// 1 no such parent; 2 bad name or all 65535 ids in use; 4 the parent already
// has a sub-group of that name.
bool CreateGroup(const char16_t* name, uint16_t parentId, uint16_t* newGroupId, uint32_t* error);

// Renames a group (the root too). Errors: 1 no such group; 2 bad name;
// 4 a sibling has that name. The same name again is a success.
bool RenameGroup(uint16_t groupId, const char16_t* name, uint32_t* error);

// Deletes a group with its directory binding, synchronised computers and
// group-administrator links. Errors: 1 no such group; 2 the root group;
// 5 the group still has sub-groups or clients (nothing is deleted: its
// clients are never dropped or moved silently).
bool DeleteGroup(uint16_t groupId, uint32_t* error);

// Moves a group with its sub-tree below `newParentId` (0: the root); the
// groups keep their policies. `flags` is reserved (the pages pass 0).
// Errors: 1 no such group or new parent; 2 the root, or a new parent that
// is the group itself or lies below it; 4 the new parent already has a
// sub-group of that name. Moving to the current parent is a success.
bool MoveGroup(uint16_t groupId, uint16_t newParentId, uint8_t flags, uint32_t* error);

// Hands out the sub-groups of `groupId` in one array of *count records:
// the direct sub-groups when `showSubGroups` is 0, else the whole sub-tree
// in pre-order (a group, then its sub-groups), siblings ordered by name.
// Group 0 lists the root group (and with `showSubGroups` the whole tree).
// Release with FreeSubGroups. Errors: 11 the group has no sub-groups;
// 1 no such group; 3. On failure *records is null and *count 0.
bool GetSubGroups(uint16_t groupId, uint8_t showSubGroups, SubGroupRecord** records,
                  uint32_t* count, uint32_t* error);

// Releases the array GetSubGroups handed out and nulls *records. Null is
// allowed.
void FreeSubGroups(SubGroupRecord** records);

namespace teamrules {
struct SubGroupsRelease {
  void operator()(SubGroupRecord* p) const noexcept { FreeSubGroups(&p); }
};
// Owns an array from GetSubGroups.
using SubGroups = std::unique_ptr<SubGroupRecord, SubGroupsRelease>;
}  // namespace teamrules

// ---------------------------------------------------------------------------
// Policies and client moves (teamrules_policies.cpp)
// ---------------------------------------------------------------------------

// Applies policy `policyId` to a group and, when `applyToSubGroups` is not
// 0, to every group below it. Error 1 when the group or the policy does not
// exist.
bool ChangePolicyForGroup(uint16_t groupId, uint16_t policyId, uint8_t applyToSubGroups,
                          uint32_t* error);

// Fills the caller's zeroed record with the policy's id and name (pNext
// null). Error 1 when there is no such policy.
bool GetPolicyDetails(uint16_t policyId, PolicyRecord* record, uint32_t* error);

// Hands out every policy as a list linked through pNext, in id order; an
// empty store gives success and a null list. Release with FreeAllPolicies.
// Error 3 (the error argument may be left out).
bool GetAllPolicies(PolicyRecord** first, uint32_t* error = nullptr);

// Releases a list from GetAllPolicies. Null is allowed.
void FreeAllPolicies(PolicyRecord* first);

namespace teamrules {
struct PoliciesRelease {
  void operator()(PolicyRecord* p) const noexcept { FreeAllPolicies(p); }
};
// Owns a list from GetAllPolicies.
using Policies = std::unique_ptr<PolicyRecord, PoliciesRelease>;
}  // namespace teamrules

// Moves the listed clients (GUID texts) into group `groupId`, all or none.
// Errors: 1 no such group, or a GUID that names no client (nothing is
// moved). An empty list is a success.
bool MoveClientsToNewGroupById(const std::vector<std::string>& clientGuids, uint16_t groupId,
                               uint32_t* error);

// ---------------------------------------------------------------------------
// Directory bindings and exclusions (teamrules_directory.cpp)
// ---------------------------------------------------------------------------

// *flag = 1 when the container at `adsPath` is bound to a group, else 0.
// The path alone names a container, compared without regard to ASCII case;
// the domain name is not compared. Error 3 leaves *flag 0.
bool IsContainerAlreadySynchronized(const char16_t* domainName, const char16_t* adsPath,
                                    uint8_t* flag, uint32_t* error);

namespace store {
class Transaction;
}  // namespace store

namespace teamrules {
// The writes of one directory synchronisation (groups mirrored and pruned,
// the binding, the chosen computers, the agents' notification) as one
// transaction: every library call made while it lives joins it, and none of
// their changes stays unless Commit() succeeds. A sync that fails half-way
// leaves nothing half-written.
class SyncTransaction {
 public:
  SyncTransaction();
  ~SyncTransaction();
  SyncTransaction(const SyncTransaction&) = delete;
  SyncTransaction& operator=(const SyncTransaction&) = delete;
  bool ok() const;
  bool Commit();

 private:
  std::unique_ptr<store::Transaction> tx_;
};
}  // namespace teamrules

// Binds group record->wGroupId to the container, or replaces its binding:
// domain, path, interval, user, password, install flag. The domain
// controller is wszDcName when set, else the server of an "LDAP://server/"
// path, else the domain name. Errors: 1 no such group; 2 empty path;
// 4 the container is bound to another group.
bool SynchronizeGroup(const GroupSyncRecord* record, uint32_t* error);

// The password is stored sealed (secret_box.h); error 2 when it cannot be.
//
// Fills the caller's zeroed record with the group's binding, wszDcName
// included; the password is not handed out (it stays zero). Error 1 when
// the group is not bound.
bool GetGroupSyncInfo(uint16_t groupId, GroupSyncRecord* record, uint32_t* error);

// Removes the group's binding and its synchronised computers; the groups
// made from the directory stay as ordinary groups. Error 11 when the group
// is not bound.
bool RemoveSynchronizationForGroup(uint16_t groupId, uint32_t* error);

// Removes, below group record->wGroupId, the groups an earlier directory
// synchronisation made whose containers no longer appear in the tree
// (`firstSibling` is the chain of containers directly below the bound one),
// each with its sub-tree; the clients of removed groups move to the bound
// group. Groups made by hand are kept. A null tree removes nothing (an
// empty listing is likelier a failed look-up than an emptied container).
// Error 1 when the group does not exist.
bool SyncGroupWithObjectListByDel(const ADSyncObject* firstSibling, const GroupSyncRecord* record,
                                  uint32_t* error);

// Hands out the stored exclusion list in its stored order; *hasRecords is 1
// when a list was handed out. With none stored: false, error 11, null list.
// Release with FreeAdExclusionRecords.
bool ReadAdExclusionRecords(std::vector<AdExclusionRecord>** records, uint8_t* hasRecords,
                            uint32_t* error);

// Replaces the stored exclusion list with `records` (empty clears it).
// Error 2 for a record of an unknown type (nothing is changed).
bool WriteAdExclusionRecords(const std::vector<AdExclusionRecord>& records, uint32_t* error);

// Releases a list from ReadAdExclusionRecords. Null is allowed.
void FreeAdExclusionRecords(std::vector<AdExclusionRecord>* records);

namespace teamrules {
struct AdExclusionsRelease {
  void operator()(std::vector<AdExclusionRecord>* p) const noexcept { FreeAdExclusionRecords(p); }
};
// Owns a list from ReadAdExclusionRecords.
using AdExclusions = std::unique_ptr<std::vector<AdExclusionRecord>, AdExclusionsRelease>;
}  // namespace teamrules
