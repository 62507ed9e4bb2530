// policy_records.h: policies and group administrators. `teamrules`
// GetPolicyDetails fills one PolicyRecord and GetAllPolicies hands out a
// linked list of them; `ledger` keeps the links between group administrators
// and groups as GaGroupAssociation records (DBGetGroupAssociationInfoList
// lists them, DBSetGAGroupInfo and DBDeleteGAGroupInfo take the leading GUID
// pair).
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/record_common.h"

#pragma pack(push, 1)

// One policy. 1884 bytes on a 32-bit build; the next-record pointer at 1880
// makes it 1888 on a 64-bit one. The data fields keep their offsets.
struct PolicyRecord {
  uint16_t wPolicyId;
  uint8_t reserved2[4];
  // 256 characters, the width of the policy name in the group record, so a
  // name copies from one to the other without being cut.
  char16_t wszPolicyName[256];
  uint8_t reserved518[1362];
  PolicyRecord* pNext;  // null at the end of a list
};

static_assert(offsetof(PolicyRecord, wPolicyId) == 0);
static_assert(offsetof(PolicyRecord, wszPolicyName) == 6);
static_assert(offsetof(PolicyRecord, pNext) == 1880);
static_assert(sizeof(PolicyRecord) == 1880 + kPointerSize);  // 1888 on 64-bit

// A group administrator's link to a group, 280 bytes.
struct GaGroupAssociation {
  char szGroupGuid[kGuidFieldSize];
  char szGroupAdminGuid[kGuidFieldSize];
  char16_t wszGroupAdminName[100];
};

static_assert(offsetof(GaGroupAssociation, szGroupGuid) == 0);
static_assert(offsetof(GaGroupAssociation, szGroupAdminGuid) == 40);
static_assert(offsetof(GaGroupAssociation, wszGroupAdminName) == 80);
static_assert(sizeof(GaGroupAssociation) == 280);

#pragma pack(pop)

// Assigning and unassigning pass only the two GUIDs: the first 80 bytes of a
// zeroed GaGroupAssociation.
inline constexpr size_t kGaGroupPairSize = offsetof(GaGroupAssociation, wszGroupAdminName);
