// directory_sync_records.h: the records of directory (Active Directory)
// synchronisation.
//   ADSyncObject: a container node. `lanwalk` GetAllContainerObjectsForDomain
//     hands out trees of them (FreeContainerTree); the directory import of
//     the client manager builds one; `ledger` DBSyncGroupWithADSyncObjectList
//     and `teamrules` SyncGroupWithObjectListByDel take a sibling chain.
//   DomainControllerNode: `lanwalk` GetAllDomainControllerInForest's tree.
//   DirectoryComputer: `lanwalk` GetAllComputersForObject's list.
//   SyncComputer, SelectedContainer: the computers the administrator chose,
//     built by the deployment program and stored by `ledger`
//     DBAddSyncComputers.
//   GroupSyncRecord: a group's binding to a container, kept by `teamrules`.
//   AdExclusionRecord: one item of the exclusion list, kept by `teamrules`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/records/record_common.h"

// Widths of the directory's names and paths, terminator included.
inline constexpr size_t kAdNameChars = 65;
inline constexpr size_t kAdPathChars = 1024;

#pragma pack(push, 1)

// One container, 2320 bytes on a 32-bit build. The container trees of
// `lanwalk` and the import's tree are the same node: name, object type and
// path fill exactly the 2308 bytes before the links. On a 64-bit build the
// two links are 8 bytes each and the node is 2328 bytes.
struct ADSyncObject {
  char16_t wszCommonName[kAdNameChars];
  char16_t wszObjectType[kAdNameChars];
  char16_t wszAdsPath[kAdPathChars];
  ADSyncObject* pNextSibling;
  ADSyncObject* pFirstChild;
  // Zero from every builder in these programs; what a non-zero value would
  // mean is left to the libraries that read the tree.
  uint32_t dwFlags;
};

static_assert(offsetof(ADSyncObject, wszCommonName) == 0);
static_assert(offsetof(ADSyncObject, wszObjectType) == 130);
static_assert(offsetof(ADSyncObject, wszAdsPath) == 260);
static_assert(offsetof(ADSyncObject, pNextSibling) == 2308);
static_assert(offsetof(ADSyncObject, pFirstChild) == 2308 + kPointerSize);
static_assert(offsetof(ADSyncObject, dwFlags) == 2308 + 2 * kPointerSize);
static_assert(sizeof(ADSyncObject) == 2312 + 2 * kPointerSize);  // 2328 on 64-bit

// One domain controller of the forest; the name belongs to the tree.
struct DomainControllerNode {
  char16_t* pwszName;
  DomainControllerNode* pNextSibling;
  DomainControllerNode* pFirstChild;
};

static_assert(sizeof(DomainControllerNode) == 3 * kPointerSize);

// One computer below a container, as the directory lists it.
struct DirectoryComputer {
  char16_t wszCommonName[kAdNameChars];
  char16_t wszAdsPath[kAdPathChars];
  DirectoryComputer* pNext;
};

static_assert(offsetof(DirectoryComputer, wszCommonName) == 0);
static_assert(offsetof(DirectoryComputer, wszAdsPath) == 130);
static_assert(offsetof(DirectoryComputer, pNext) == 2178);
static_assert(sizeof(DirectoryComputer) == 2178 + kPointerSize);

// One computer of a chosen container, 2179 bytes. A container's computers
// travel as one contiguous array, so the record carries no link.
struct SyncComputer {
  char16_t wszCommonName[kAdNameChars];
  char16_t wszAdsPath[kAdPathChars];  // empty when the directory did not list it
  uint8_t bySelected;                 // 1 chosen by the administrator, 0 not
};

static_assert(offsetof(SyncComputer, wszCommonName) == 0);
static_assert(offsetof(SyncComputer, wszAdsPath) == 130);
static_assert(offsetof(SyncComputer, bySelected) == 2178);
static_assert(sizeof(SyncComputer) == 2179);

// A console group's binding to a directory container, 3869 bytes.
struct GroupSyncRecord {
  uint16_t wGroupId;
  char16_t wszDomainName[260];
  char16_t wszAdsPath[kAdPathChars];
  uint16_t wSyncInterval;
  char16_t wszUserName[260];
  char16_t wszPassword[128];
  // The domain controller the binding was made through. The sub-group list
  // prints a dcname from the binding and these 260 characters are the one
  // name-sized area left; the deployment program never writes it, `teamrules`
  // fills it when it reads a binding back.
  char16_t wszDcName[260];
  uint8_t bInstallAuto;  // install the client on new computers automatically
};

static_assert(offsetof(GroupSyncRecord, wGroupId) == 0);
static_assert(offsetof(GroupSyncRecord, wszDomainName) == 2);
static_assert(offsetof(GroupSyncRecord, wszAdsPath) == 522);
static_assert(offsetof(GroupSyncRecord, wSyncInterval) == 2570);
static_assert(offsetof(GroupSyncRecord, wszUserName) == 2572);
static_assert(offsetof(GroupSyncRecord, wszPassword) == 3092);
static_assert(offsetof(GroupSyncRecord, wszDcName) == 3348);
static_assert(offsetof(GroupSyncRecord, bInstallAuto) == 3868);
static_assert(sizeof(GroupSyncRecord) == 3869);

// What one exclusion item holds.
namespace AdExclusionType {
inline constexpr uint8_t kName = 0;
inline constexpr uint8_t kAddress = 1;
inline constexpr uint8_t kAddressRange = 2;
}  // namespace AdExclusionType

// One exclusion item, 537 bytes. The 520 bytes at 1 hold the UTF-16 name of
// a name item, or the narrow address or range start of the other two; a
// narrow text keeps to the first 260 bytes (259 characters and the
// terminator) and the rest stays zero.
struct AdExclusionRecord {
  uint8_t byType;  // AdExclusionType
  union {
    char16_t wszName[260];
    char szAddress[260];
  };
  char szRangeEnd[16];  // an address range's last address
};

static_assert(offsetof(AdExclusionRecord, byType) == 0);
static_assert(offsetof(AdExclusionRecord, wszName) == 1);
static_assert(offsetof(AdExclusionRecord, szAddress) == 1);
static_assert(offsetof(AdExclusionRecord, szRangeEnd) == 521);
static_assert(sizeof(AdExclusionRecord) == 537);

#pragma pack(pop)

// A container the administrator chose, with the computers chosen in it.
// Built and used inside the deployment program only; `ledger` receives its
// computers as a SyncComputer array.
struct SelectedContainer {
  char16_t wszCommonName[kAdNameChars] = {};
  char16_t wszAdsPath[kAdPathChars] = {};
  std::vector<SyncComputer> vtComputers;
};
