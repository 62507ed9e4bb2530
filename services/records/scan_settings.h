// scan_settings.h: the on-demand scan settings record. `consoleprefs` keeps
// it under a setting type (GetACAdminSetting, SetACAdminSetting,
// FreeACAdminSetting); the scan settings page shows and saves it and the
// client agents read it. Every field is a small code that the page and the
// agent agree on; the record passes them through.
#pragma once

#include <cstddef>
#include <cstdint>

// Setting types of consoleprefs that hold an OnDemandScanSettings. The
// second is only ever shown, never saved by the page.
inline constexpr uint32_t kSettingOnDemandScan = 8;
inline constexpr uint32_t kSettingOnDemandScanAlt = 12;

#pragma pack(push, 1)

// 14 bytes, one byte per field. Names starting with b are flags (0 or 1),
// with by codes.
struct OnDemandScanSettings {
  uint8_t byScanType;
  uint8_t byScanMode;
  uint8_t byScanFileType;
  uint8_t bScanPackedFile;
  uint8_t bScanMailbox;
  uint8_t bScanArchiveFile;
  uint8_t byScanArchiveLevel;
  uint8_t byArchiveActionOnVirusFound;
  uint8_t byVirusFoundAction;
  uint8_t bScanAntiMalware;
  uint8_t byAntiMalwareAction;
  uint8_t bBootTimeScan;
  uint8_t byBootTimeScanMode;
  uint8_t byScanPriority;
};

static_assert(offsetof(OnDemandScanSettings, byScanType) == 0);
static_assert(offsetof(OnDemandScanSettings, byScanMode) == 1);
static_assert(offsetof(OnDemandScanSettings, byScanFileType) == 2);
static_assert(offsetof(OnDemandScanSettings, bScanPackedFile) == 3);
static_assert(offsetof(OnDemandScanSettings, bScanMailbox) == 4);
static_assert(offsetof(OnDemandScanSettings, bScanArchiveFile) == 5);
static_assert(offsetof(OnDemandScanSettings, byScanArchiveLevel) == 6);
static_assert(offsetof(OnDemandScanSettings, byArchiveActionOnVirusFound) == 7);
static_assert(offsetof(OnDemandScanSettings, byVirusFoundAction) == 8);
static_assert(offsetof(OnDemandScanSettings, bScanAntiMalware) == 9);
static_assert(offsetof(OnDemandScanSettings, byAntiMalwareAction) == 10);
static_assert(offsetof(OnDemandScanSettings, bBootTimeScan) == 11);
static_assert(offsetof(OnDemandScanSettings, byBootTimeScanMode) == 12);
static_assert(offsetof(OnDemandScanSettings, byScanPriority) == 13);
static_assert(sizeof(OnDemandScanSettings) == 14);

#pragma pack(pop)
