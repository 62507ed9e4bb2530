// client_table_record.h: a client's row of the client table. `clientrows`
// GetClientTableRecByGUID fills a ClientTableRecord into the caller's zeroed
// buffer (the status pages); `teamrules` GetClientsForGroupOrPolicyEx hands
// out arrays of ClientTableRecordEx, the same row with the group's and the
// policy's names appended (the actions on all clients of a group, the
// downloads), taken back by FreeClientsForGroupOrPolicyEx.
//
// The first 3582 bytes are the agent record and the last 720 bytes the
// antivirus record of `clientrows` (agent_records.h); bytes that no page
// reads are reserved and zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/client_codes.h"
#include "services/records/record_common.h"

// The 32-bit protection-feature word of the antivirus part: one bit per
// feature that is switched on at the client.
namespace ProtectionFeatureFlags {
inline constexpr uint32_t kOnline = 0x0001;
inline constexpr uint32_t kEmail = 0x0002;
inline constexpr uint32_t kAutoUpdate = 0x0004;
inline constexpr uint32_t kSigil = 0x0008;
inline constexpr uint32_t kAntiPhishing = 0x0040;
inline constexpr uint32_t kAntiSpam = 0x0080;
inline constexpr uint32_t kTether = 0x0100;
inline constexpr uint32_t kIdsIps = 0x0200;
inline constexpr uint32_t kBrowsingProtection = 0x0400;
inline constexpr uint32_t kWarden = 0x0800;
}  // namespace ProtectionFeatureFlags

#pragma pack(push, 1)

struct ClientTableRecord {
  char szClientGuid[kGuidFieldSize];
  char16_t wszComputerName[260];
  // 260 characters like the client list's domain, so a domain moves between
  // the two rows without being cut; the 520 bytes after it are reserved.
  char16_t wszDomain[260];
  uint8_t reserved1080[520];
  uint32_t dwDefaultIp;  // IPv4, lowest byte is the first dotted number
  uint8_t reserved1604[16];
  uint32_t dwInstallFlags;  // ClientInstallFlags
  uint8_t reserved1624[4];
  uint32_t dwStatusFlags;  // ClientStatusFlags
  SYSTEMTIME stLastConnected;
  uint8_t reserved1648[32];
  uint16_t wGroupId;
  uint8_t reserved1682[12];
  uint32_t dwClientIp;  // as the client's own machine reports it
  char szMacAddress[3][18];
  uint8_t reserved1752[1772];
  uint32_t dwRoamingIp;  // as the roaming platform knows it
  uint8_t reserved3528[54];
  int16_t nOsPlatform;  // OsPlatform
  // A platform's display name; 260 characters like the other names, the
  // rest of the area up to the antivirus part is reserved.
  char16_t wszPlatformName[260];
  uint8_t reserved4104[1406];
  uint16_t wAvInstalled;  // 1 when the antivirus is installed
  // Only 13 characters and the terminator fit before the product name; the
  // default name "InstAct.lst" does. A longer name must be refused by the
  // filler, not cut, since a cut name opens a different file.
  char szInstallerLog[14];
  char16_t wszProductName[260];
  uint16_t wVersionMajor;
  uint16_t wVersionMinor;
  uint16_t wServicePack;
  uint8_t reserved6052[4];
  SYSTEMTIME stInstallDate;
  uint8_t reserved6072[2];
  SYSTEMTIME stVirusDbDate;
  uint8_t reserved6090[2];
  SYSTEMTIME stLastScanTime;
  uint8_t reserved6108[38];
  uint32_t dwFeatureFlags;  // ProtectionFeatureFlags
  uint8_t reserved6150[80];
};

static_assert(offsetof(ClientTableRecord, szClientGuid) == 0);
static_assert(offsetof(ClientTableRecord, wszComputerName) == 40);
static_assert(offsetof(ClientTableRecord, wszDomain) == 560);
static_assert(offsetof(ClientTableRecord, dwDefaultIp) == 1600);
static_assert(offsetof(ClientTableRecord, dwInstallFlags) == 1620);
static_assert(offsetof(ClientTableRecord, dwStatusFlags) == 1628);
static_assert(offsetof(ClientTableRecord, stLastConnected) == 1632);
static_assert(offsetof(ClientTableRecord, wGroupId) == 1680);
static_assert(offsetof(ClientTableRecord, dwClientIp) == 1694);
static_assert(offsetof(ClientTableRecord, szMacAddress[0]) == 1698);
static_assert(offsetof(ClientTableRecord, szMacAddress[1]) == 1716);
static_assert(offsetof(ClientTableRecord, szMacAddress[2]) == 1734);
static_assert(offsetof(ClientTableRecord, dwRoamingIp) == 3524);
static_assert(offsetof(ClientTableRecord, nOsPlatform) == 3582);
static_assert(offsetof(ClientTableRecord, wszPlatformName) == 3584);
static_assert(offsetof(ClientTableRecord, wAvInstalled) == 5510);
static_assert(offsetof(ClientTableRecord, szInstallerLog) == 5512);
static_assert(offsetof(ClientTableRecord, wszProductName) == 5526);
static_assert(offsetof(ClientTableRecord, wVersionMajor) == 6046);
static_assert(offsetof(ClientTableRecord, wVersionMinor) == 6048);
static_assert(offsetof(ClientTableRecord, wServicePack) == 6050);
static_assert(offsetof(ClientTableRecord, stInstallDate) == 6056);
static_assert(offsetof(ClientTableRecord, stVirusDbDate) == 6074);
static_assert(offsetof(ClientTableRecord, stLastScanTime) == 6092);
static_assert(offsetof(ClientTableRecord, dwFeatureFlags) == 6146);
static_assert(sizeof(ClientTableRecord) == 6230);

// The row of a group's client list: the client-table row, then the names of
// the client's group and of its group's policy.
struct ClientTableRecordEx {
  ClientTableRecord client;
  char16_t wszGroupName[256];
  char16_t wszPolicyName[256];
};

static_assert(offsetof(ClientTableRecordEx, client) == 0);
static_assert(offsetof(ClientTableRecordEx, wszGroupName) == 6230);
static_assert(offsetof(ClientTableRecordEx, wszPolicyName) == 6742);
static_assert(sizeof(ClientTableRecordEx) == 7254);

#pragma pack(pop)
