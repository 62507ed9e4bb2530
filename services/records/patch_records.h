// patch_records.h: the records of patch management. `consoleprefs` lists the
// patch-management servers twice over: GetAllPMServerSettings as
// PMServerSettings (the patch-sync check reads their states) and
// GetAdmnPatchMgmtServers as PatchMgmtServerRecords (the patch-scan actions
// only count them). The patch install page hands PatchInstallTargets to
// `commander` AgentServerPerformPatchInstallForClients.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/record_common.h"

// PatchInstallTarget::dwScanType; any other requested value is sent as 0.
namespace PatchScanType {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kType1 = 1;
inline constexpr uint32_t kType2 = 2;
}  // namespace PatchScanType

#pragma pack(push, 1)

// One client to install patches on, 44 bytes.
struct PatchInstallTarget {
  char szClientGuid[kGuidFieldSize];
  uint32_t dwScanType;  // PatchScanType
};

static_assert(offsetof(PatchInstallTarget, szClientGuid) == 0);
static_assert(offsetof(PatchInstallTarget, dwScanType) == 40);
static_assert(sizeof(PatchInstallTarget) == 44);

// One patch-management server's settings, 280 bytes. Only the two states are
// read here; the rest belongs to `consoleprefs`.
struct PMServerSettings {
  uint8_t reserved0[84];
  uint8_t byServerStatus;  // the patch-sync check wants 1 here
  uint8_t reserved85[191];
  uint32_t dwSyncStatus;  // and 1 here
};

static_assert(offsetof(PMServerSettings, byServerStatus) == 84);
static_assert(offsetof(PMServerSettings, dwSyncStatus) == 276);
static_assert(sizeof(PMServerSettings) == 280);

// One patch-management server as the server count sees it, 121 bytes. No
// caller reads a field, so the record is opaque: its size is what a list of
// them needs.
struct PatchMgmtServerRecord {
  uint8_t reserved0[121];
};

static_assert(sizeof(PatchMgmtServerRecord) == 121);

#pragma pack(pop)
