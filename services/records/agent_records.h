// agent_records.h: the two partial client rows of `clientrows`.
// GetClientAgentInfoByGUID fills an AgentInfoRecord (the uninstall and
// temporary-access pages take the computer name from it for their server
// events); GetClientAVInfoByGUID fills a ClientAvInfoRecord (the installer
// log page takes the log flag and file name). Both fill the caller's zeroed
// buffer.
//
// They are the head and the tail of the client-table row: 3582 bytes end
// where the row's platform code starts, and 720 bytes start at its
// antivirus-installed marker. Keeping the row's offsets lets `clientrows`
// fill both from the row with one copy each; the checks at the end hold
// them to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/client_table_record.h"
#include "services/records/record_common.h"

#pragma pack(push, 1)

struct AgentInfoRecord {
  char szClientGuid[kGuidFieldSize];
  char16_t wszComputerName[260];
  uint8_t reserved560[3022];
};

static_assert(offsetof(AgentInfoRecord, szClientGuid) == 0);
static_assert(offsetof(AgentInfoRecord, wszComputerName) == 40);
static_assert(sizeof(AgentInfoRecord) == 3582);

// The antivirus part of a client's row. Of its fields the pages read only
// byInstallerLog and szInstallerLog; the others name what the row holds at
// the same place.
struct ClientAvInfoRecord {
  uint16_t wAvInstalled;
  char szInstallerLog[14];
  char16_t wszProductName[260];
  uint16_t wVersionMajor;
  uint16_t wVersionMinor;
  uint16_t wServicePack;
  uint8_t reserved542[4];
  SYSTEMTIME stInstallDate;
  uint8_t reserved562[2];
  SYSTEMTIME stVirusDbDate;
  uint8_t reserved580[2];
  SYSTEMTIME stLastScanTime;
  uint8_t reserved598[38];
  uint32_t dwFeatureFlags;
  // Non-zero when the client has sent an installer log. The row names no
  // place for it, so it takes the first byte after the named fields.
  uint8_t byInstallerLog;
  uint8_t reserved641[79];
};

static_assert(offsetof(ClientAvInfoRecord, wAvInstalled) == 0);
static_assert(offsetof(ClientAvInfoRecord, szInstallerLog) == 2);
static_assert(offsetof(ClientAvInfoRecord, wszProductName) == 16);
static_assert(offsetof(ClientAvInfoRecord, wVersionMajor) == 536);
static_assert(offsetof(ClientAvInfoRecord, wVersionMinor) == 538);
static_assert(offsetof(ClientAvInfoRecord, wServicePack) == 540);
static_assert(offsetof(ClientAvInfoRecord, stInstallDate) == 546);
static_assert(offsetof(ClientAvInfoRecord, stVirusDbDate) == 564);
static_assert(offsetof(ClientAvInfoRecord, stLastScanTime) == 582);
static_assert(offsetof(ClientAvInfoRecord, dwFeatureFlags) == 636);
static_assert(offsetof(ClientAvInfoRecord, byInstallerLog) == 640);
static_assert(sizeof(ClientAvInfoRecord) == 720);

#pragma pack(pop)

// Where the antivirus part starts in the client-table row; the agent part
// starts at 0.
inline constexpr size_t kAvInfoOffsetInRow = offsetof(ClientTableRecord, wAvInstalled);

static_assert(sizeof(AgentInfoRecord) == offsetof(ClientTableRecord, nOsPlatform));
static_assert(offsetof(AgentInfoRecord, wszComputerName) ==
              offsetof(ClientTableRecord, wszComputerName));
static_assert(kAvInfoOffsetInRow + sizeof(ClientAvInfoRecord) == sizeof(ClientTableRecord));
static_assert(kAvInfoOffsetInRow + offsetof(ClientAvInfoRecord, szInstallerLog) ==
              offsetof(ClientTableRecord, szInstallerLog));
static_assert(kAvInfoOffsetInRow + offsetof(ClientAvInfoRecord, wszProductName) ==
              offsetof(ClientTableRecord, wszProductName));
static_assert(kAvInfoOffsetInRow + offsetof(ClientAvInfoRecord, stInstallDate) ==
              offsetof(ClientTableRecord, stInstallDate));
static_assert(kAvInfoOffsetInRow + offsetof(ClientAvInfoRecord, stLastScanTime) ==
              offsetof(ClientTableRecord, stLastScanTime));
static_assert(kAvInfoOffsetInRow + offsetof(ClientAvInfoRecord, dwFeatureFlags) ==
              offsetof(ClientTableRecord, dwFeatureFlags));
