// consoleprefs.h: the administrator settings library: one record per setting
// type (the feature pages, client installation), the patch scan-now settings,
// the patch-management servers, and the numbered settings records the DLP
// page marks for upload. Calls keep the shape the programs expect: a boolean
// result and a 32-bit error number as the last argument.
//
// Error numbers (store.h):
//   1  GetACAdminSetting / ReadACAdminSettingRecord: nothing of that kind is
//      stored yet
//   2  bad argument (unknown setting type, null pointer, a reserved argument
//      that is not 0, a size that does not match), a stored record whose size
//      or format this build does not know, or a failed write
//   3  the database cannot be reached
//
// Records cross the calls as byte images of a fixed size per setting type;
// the library stores exactly those bytes (BLOB) with the record-format
// version they were written in, and hands back exactly those bytes.
//
//   type  record                                  size  written by
//   ----  --------------------------------------  ----  -----------------------
//      5  ClientInstallSettings (below)              16  bandwidth page
//      8  OnDemandScanSettings (scan_settings.h)     14  on-demand scan page
//     12  OnDemandScanSettings (scan_settings.h)     14  shown only; importers
//      9  TuneupFlags (one flag byte, below)          1  tune-up page
//     10  AppControlOptions (below)                   2  application control page
//     11  VulnScanOptions (below)                     2  vulnerability scan page
//     24  RwRemovalType (one code byte, below)        1  RW settings page
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/records/patch_records.h"
#include "services/records/scan_settings.h"

// ---------------------------------------------------------------------------
// Setting types and their records
// ---------------------------------------------------------------------------

inline constexpr uint32_t kSettingClientInstall = 5;
inline constexpr uint32_t kSettingTuneup = 9;
inline constexpr uint32_t kSettingAppControl = 10;
inline constexpr uint32_t kSettingVulnScan = 11;
inline constexpr uint32_t kSettingRwRemoval = 24;
// kSettingOnDemandScan (8) and kSettingOnDemandScanAlt (12): scan_settings.h.

#pragma pack(push, 1)

// Setting type 5, 16 bytes. The bandwidth page reads and changes the two
// named fields and writes the rest back as it read it; the reserved bytes
// keep room for further installation options without a new format.
struct ClientInstallSettings {
  uint8_t byManageBandwidth;  // 1 on, 0 off
  uint8_t reserved1[3];
  uint32_t dwBandwidth;  // the limit agents keep to when it is on
  uint8_t reserved8[8];
};
static_assert(offsetof(ClientInstallSettings, byManageBandwidth) == 0);
static_assert(offsetof(ClientInstallSettings, dwBandwidth) == 4);
static_assert(sizeof(ClientInstallSettings) == 16);

// Setting type 9: one flag byte.
struct TuneupFlags {
  uint8_t byFlags;  // kTuneup* bits
};
inline constexpr uint8_t kTuneupDiskCleanup = 0x01;
inline constexpr uint8_t kTuneupRegistryCleanup = 0x02;
inline constexpr uint8_t kTuneupDefragAtNextBoot = 0x04;
static_assert(sizeof(TuneupFlags) == 1);

// Setting type 10.
struct AppControlOptions {
  uint8_t byScanAppOption;
  uint8_t byScanPriority;
};
static_assert(sizeof(AppControlOptions) == 2);

// Setting type 11. The page stores only vendor types 1 to 3.
struct VulnScanOptions {
  uint8_t byVulScanType;
  uint8_t byScanPriority;
};
static_assert(sizeof(VulnScanOptions) == 2);

// Setting type 24: one code byte.
struct RwRemovalType {
  uint8_t byRemovalType;
};
static_assert(sizeof(RwRemovalType) == 1);

// GetPatchScanNowSettings / SetPatchScanNowSettings, 2 bytes.
struct PatchScanNowSettings {
  uint8_t byScanMode;
  uint8_t byScanPriority;
};
static_assert(sizeof(PatchScanNowSettings) == 2);
// What GetPatchScanNowSettings gives while nothing is stored (the page's own
// start values).
inline constexpr uint8_t kDefaultPatchScanMode = 1;
inline constexpr uint8_t kDefaultPatchScanPriority = 2;

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Settings by type (consoleprefs_settings.cpp)
// ---------------------------------------------------------------------------

// On success *record points to a copy of the stored record of `settingType`
// (its size is the table's), owned by the library until FreeACAdminSetting.
// `instance` and `reserved` must be 0. On failure *record is null and:
//   1 nothing of that type is stored yet; 2 unknown type, null `record`, a
//   non-zero reserved argument, or a stored record of another size or format;
//   3 the database cannot be reached.
bool GetACAdminSetting(uint32_t settingType, uint32_t instance, uint32_t reserved, void** record,
                       uint32_t* error);

// Replaces the stored record of `settingType` with the table's size of bytes
// at `record`. `origin` says which program wrote it (0 the client manager,
// 3 the deployment program) and is kept with the record. Error 2 for an
// unknown type, a null record, a non-zero `instance` or a failed write; 3 when
// the database cannot be reached. Nothing is stored on failure.
bool SetACAdminSetting(uint32_t settingType, uint32_t instance, const void* record, uint32_t origin,
                       uint32_t* error);

// Releases a record from GetACAdminSetting. Records of all types are released
// alike, so a page may release a type-12 record as type 8. Null is allowed.
bool FreeACAdminSetting(uint32_t settingType, uint32_t instance, void* record, uint32_t* error);

// Owns a record from GetACAdminSetting and releases it on every path.
class AdminSettingRecord {
 public:
  AdminSettingRecord() = default;
  AdminSettingRecord(uint32_t settingType, void* record) : type_(settingType), record_(record) {}
  ~AdminSettingRecord() { Reset(); }
  AdminSettingRecord(const AdminSettingRecord&) = delete;
  AdminSettingRecord& operator=(const AdminSettingRecord&) = delete;

  template <typename T>
  const T* As() const {
    return static_cast<const T*>(record_);
  }
  template <typename T>
  T* As() {
    return static_cast<T*>(record_);
  }
  explicit operator bool() const { return record_ != nullptr; }
  void Reset() {
    uint32_t ignored = 0;
    if (record_) FreeACAdminSetting(type_, 0, record_, &ignored);
    record_ = nullptr;
  }

 private:
  uint32_t type_ = 0;
  void* record_ = nullptr;
};

// ---------------------------------------------------------------------------
// Numbered settings records (consoleprefs_records.cpp)
//
// Records addressed by three numbers that their users agree on (the DLP page
// keeps its 145-byte upload-information record under 1, 13, 3) and a size
// that the reader and the writer share. Open gives a handle for a series of
// reads and writes; the handle holds no lock and no transaction.
// ---------------------------------------------------------------------------

struct ACAdminSettings;  // opaque

inline constexpr uint32_t kMaxSettingRecordSize = 64 * 1024;

// A handle, or false with error 3 when the database cannot be reached (2 for
// a null `handle`).
bool OpenACAdminSettings(ACAdminSettings** handle, uint32_t* error = nullptr);

// Fills buffer[size] with the record stored under (section, recordId,
// variant). False, the buffer untouched, with error 1 when none is stored,
// 2 when the stored record has another size (the writer's next write
// replaces it) or an argument is bad (null, size 0 or above
// kMaxSettingRecordSize), 3 when the database cannot be reached.
bool ReadACAdminSettingRecord(ACAdminSettings* handle, uint32_t section, uint32_t recordId,
                              uint32_t variant, uint32_t size, void* buffer,
                              uint32_t* error = nullptr);

// Stores buffer[size] under (section, recordId, variant), replacing any
// record there. Errors as for the read, without 1.
bool WriteACAdminSettingRecord(ACAdminSettings* handle, uint32_t section, uint32_t recordId,
                               uint32_t variant, uint32_t size, const void* buffer,
                               uint32_t* error = nullptr);

// The global upload-information record: kUploadInfoSize bytes under (1, 13,
// 3). Its byte 1, bit 0 (kUploadInfoDlpChanged) asks for the DLP scan
// settings to be uploaded after a change; the other bytes belong to the
// upload side and are written back as read.
inline constexpr uint32_t kUploadInfoSection = 1;
inline constexpr uint32_t kUploadInfoRecordId = 13;
inline constexpr uint32_t kUploadInfoVariant = 3;
inline constexpr uint32_t kUploadInfoSize = 145;
inline constexpr size_t kUploadInfoDlpByte = 1;
inline constexpr uint8_t kUploadInfoDlpChanged = 0x01;

// Ends the handle. Null is allowed.
bool CloseACAdminSettings(ACAdminSettings* handle);

struct ACAdminSettingsRelease {
  void operator()(ACAdminSettings* handle) const noexcept { CloseACAdminSettings(handle); }
};
using ACAdminSettingsHandle = std::unique_ptr<ACAdminSettings, ACAdminSettingsRelease>;

// ---------------------------------------------------------------------------
// Patch settings and patch-management servers (consoleprefs_patch.cpp)
// ---------------------------------------------------------------------------

// Fills *settings with the stored patch scan-now settings, or with the
// defaults (scan mode 1, priority 2) while none are stored. Error 2 for a
// null pointer, 3 when the database cannot be reached.
bool GetPatchScanNowSettings(PatchScanNowSettings* settings, uint32_t* error);
// Stores the two bytes, replacing the earlier ones. Errors as for the read.
bool SetPatchScanNowSettings(const PatchScanNowSettings* settings, uint32_t* error);

// The lists below belong to the library until their release call; a list
// with no servers has dwCount 0 and a null array.
struct PMServerSettingsList {
  uint32_t dwCount;
  PMServerSettings* pServers;
};
struct PatchMgmtServerList {
  uint32_t dwCount;
  PatchMgmtServerRecord* pServers;
};

// Every patch-management server's settings record, in the order the servers
// were added. Error 2 for a null `list` or when memory runs out, 3 when the
// database cannot be reached; *list is null on failure.
bool GetAllPMServerSettings(PMServerSettingsList** list, uint32_t* error);
void FreeAllPMServerSettings(PMServerSettingsList* list);

// The same servers as the 121-byte records that count them; dwCount is the
// number of patch-management servers. Errors as above.
bool GetAdmnPatchMgmtServers(PatchMgmtServerList** list, uint32_t* error);
void FreeAdmnPatchMgmtServers(PatchMgmtServerList* list);

struct PMServerSettingsListRelease {
  void operator()(PMServerSettingsList* list) const noexcept { FreeAllPMServerSettings(list); }
};
using PMServerSettingsListPtr = std::unique_ptr<PMServerSettingsList, PMServerSettingsListRelease>;

struct PatchMgmtServerListRelease {
  void operator()(PatchMgmtServerList* list) const noexcept { FreeAdmnPatchMgmtServers(list); }
};
using PatchMgmtServerListPtr = std::unique_ptr<PatchMgmtServerList, PatchMgmtServerListRelease>;

// ---------------------------------------------------------------------------
// Administration and import/export (consolectl)
// ---------------------------------------------------------------------------

namespace consoleprefs {

// The record size of a setting type (the table at the top), 0 for a type
// this build does not know.
size_t SettingSize(uint32_t settingType);

// The record format every record is written in; a stored record of another
// format is not handed out (error 2).
inline constexpr uint32_t kRecordFormat = 1;

struct RawSetting {
  uint32_t settingType = 0;
  uint32_t recordFormat = 0;
  std::string bytes;  // the record's bytes, not text
};

// Stores `bytes` as the record of `settingType`, replacing it, exactly as
// SetACAdminSetting does. Error 2 when the type is unknown or the size is
// not the type's; 3 when the database cannot be reached.
bool PutRawSetting(uint32_t settingType, std::string_view bytes, uint32_t* error);

// Every stored setting-type record, by type. Error 3 when the database cannot
// be reached. An empty list is success.
bool GetAllRawSettings(std::vector<RawSetting>& settings, uint32_t* error);

// Adds a patch-management server given as both of its records; *serverId
// (may be null) names it for RemovePMServer. Error 2 for a failed write, 3
// when the database cannot be reached.
bool AddPMServer(const PMServerSettings& settings, const PatchMgmtServerRecord& record,
                 int64_t* serverId, uint32_t* error);
// Removes a server; error 11 when there is no server with that id.
bool RemovePMServer(int64_t serverId, uint32_t* error);

// A patch-management server as importers and exporters move it: its id and
// both records' bytes (not text).
struct PMServerData {
  int64_t serverId = 0;
  std::string settings;  // sizeof(PMServerSettings) bytes
  std::string summary;   // sizeof(PatchMgmtServerRecord) bytes
};

// Every server, by id. Error 3 when the database cannot be reached.
bool GetAllPMServers(std::vector<PMServerData>& servers, uint32_t* error);
// Stores `server` under its id, replacing a server of that id. Error 2 when a
// record has the wrong size or the write fails, 3 when the database cannot
// be reached.
bool PutPMServer(const PMServerData& server, uint32_t* error);

// The stored patch scan-now settings; *stored false (and the defaults)
// while none are stored. Errors as GetPatchScanNowSettings.
bool GetStoredPatchScanNow(PatchScanNowSettings& settings, bool* stored, uint32_t* error);

}  // namespace consoleprefs
