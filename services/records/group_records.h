// group_records.h: the group record of the console's group tree. `teamrules`
// GetSubGroups hands out arrays of SubGroupRecord (taken back by
// FreeSubGroups) for the group pages and the directory-synchronisation
// pages; GetGroupDetails fills one into the caller's zeroed buffer for the
// pages that need a group's or its policy's name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/record_common.h"

#pragma pack(push, 1)

// One group, 1072 bytes. The names hold 255 characters and the terminator:
// a longer name (the pages accept 259) is cut by the filler.
struct SubGroupRecord {
  uint16_t wGroupId;
  uint16_t wParentGroupId;
  uint16_t wPolicyId;  // the policy applied to the group
  char16_t wszGroupName[256];
  char szGroupGuid[kGuidFieldSize];
  char16_t wszPolicyName[256];
  uint8_t byHasChild;  // 1 when the group has sub-groups
  // 1 when the group is bound to a directory container (GroupSyncRecord).
  uint8_t bySyncStatus;
};

static_assert(offsetof(SubGroupRecord, wGroupId) == 0);
static_assert(offsetof(SubGroupRecord, wParentGroupId) == 2);
static_assert(offsetof(SubGroupRecord, wPolicyId) == 4);
static_assert(offsetof(SubGroupRecord, wszGroupName) == 6);
static_assert(offsetof(SubGroupRecord, szGroupGuid) == 518);
static_assert(offsetof(SubGroupRecord, wszPolicyName) == 558);
static_assert(offsetof(SubGroupRecord, byHasChild) == 1070);
static_assert(offsetof(SubGroupRecord, bySyncStatus) == 1071);
static_assert(sizeof(SubGroupRecord) == 1072);

#pragma pack(pop)
