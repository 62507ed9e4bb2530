// featuregate.h: the feature library. It keeps the DLP (data-loss
// prevention) scan settings record whole: the stored settings the DLP page
// shows and saves, and the alternative settings the page shows for its
// second selector. The programs read, store and release the record through
// the three calls below; consolectl imports and exports it through the plain
// functions in namespace featuregate.
//
// Error numbers (store.h), the last argument of every call:
//   2  bad argument (null pointer, a settings flag other than 0 or 1), or a
//      stored record whose lists this build cannot put back together
//   3  the database cannot be reached
// Nothing stored yet is not an error: a read then gives the initial record
// (the values below), so a fresh console's page shows the defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which settings a call addresses.
inline constexpr uint8_t kDlpAlternativeSettings = 0;
inline constexpr uint8_t kDlpStoredSettings = 1;

// A status of exactly this value marks an element as selected.
inline constexpr uint8_t kDlpSelected = 1;

// The record and its elements cross the calls as C++ objects: texts are
// UTF-8 std::string, lists std::vector, in the field order the DLP page
// prints and saves them. They hold containers, so they are not packed and
// have no byte layout; nothing writes them as raw bytes. Every element
// starts zeroed with empty texts and lists.

// A scan path (flag and path) or an exclusion (only the path is used).
struct DlpPathEntry {
  uint8_t excludeInclude = 0;
  std::string path;
  bool operator==(const DlpPathEntry&) const = default;
};

// A file type the scan looks at.
struct DlpFileCategory {
  uint32_t id = 0;
  std::string name;
  uint8_t status = 0;
  std::vector<std::string> texts;  // kept and stored, not used by the pages
  bool operator==(const DlpFileCategory&) const = default;
};

// A country under a kind of confidential data.
struct DlpCountry {
  uint32_t id = 0;
  std::string name;
  std::string secondText;  // kept and stored, not used by the pages
  uint8_t status = 0;
  bool operator==(const DlpCountry&) const = default;
};

struct DlpConfSubCategory {
  uint32_t id = 0;
  std::string name;
  uint8_t status = 0;
  std::vector<DlpCountry> countries;
  bool operator==(const DlpConfSubCategory&) const = default;
};

// A kind of confidential data; its own status is kept but not consulted.
struct DlpConfCategory {
  uint32_t id = 0;
  std::string name;
  uint8_t status = 0;
  std::vector<DlpConfSubCategory> subCategories;
  bool operator==(const DlpConfCategory&) const = default;
};

// A user dictionary: its words as one text and how many there are.
struct DlpDictionary {
  uint32_t id = 0;
  std::string name;
  std::string words;
  uint32_t wordCount = 0;
  uint8_t status = 0;
  bool operator==(const DlpDictionary&) const = default;
};

// The DLP scan settings. A default-constructed record holds the initial
// values, which a save request starts from.
struct DlpOnDemandSettings {
  uint8_t byScanType = 1;
  std::vector<DlpPathEntry> scanPaths;
  std::vector<DlpPathEntry> exclusions;
  std::vector<DlpFileCategory> fileTypes;
  std::vector<DlpConfCategory> confData;
  uint8_t matchWholeWords = 0;
  uint8_t matchCase = 0;
  std::vector<DlpDictionary> userDictionaries;
  uint8_t byScanPriority = 0;
  bool operator==(const DlpOnDemandSettings&) const = default;
};

// GetDLPOnDemandSetting: *settings (null before the call) receives a record
// owned by featuregate until FreeDLPOnDemandSetting: the stored settings for
// flag 1, the alternative settings for flag 0; the initial record when none
// are stored. On failure *settings stays null and *error is 2 (null
// `settings`, flag not 0 or 1, unreadable stored lists) or 3.
bool GetDLPOnDemandSetting(DlpOnDemandSettings** settings, uint8_t flag, uint32_t* error);

// SetDLPOnDemandSetting: replaces the settings selected by `flag` (the
// programs pass 1, the stored settings; 0 writes the alternative settings)
// with a copy of *settings, every list in its order, in one transaction: on
// failure nothing changed and *error is 2 (null `settings`, flag not 0 or 1,
// a failed write) or 3.
bool SetDLPOnDemandSetting(const DlpOnDemandSettings* settings, uint32_t flag, uint32_t* error);

// FreeDLPOnDemandSetting: releases a record from GetDLPOnDemandSetting.
// False (nothing to release) for a null pointer.
bool FreeDLPOnDemandSetting(DlpOnDemandSettings* settings);

// Holds a record from GetDLPOnDemandSetting and releases it on every path:
//   DlpOnDemandSettings* raw = nullptr;
//   if (GetDLPOnDemandSetting(&raw, kDlpStoredSettings, &error)) { DlpSettingsPtr s(raw); ... }
struct DlpSettingsRelease {
  void operator()(DlpOnDemandSettings* p) const noexcept { FreeDLPOnDemandSetting(p); }
};
using DlpSettingsPtr = std::unique_ptr<DlpOnDemandSettings, DlpSettingsRelease>;

namespace featuregate {

// consolectl's import: replaces the settings of `flag` (0 or 1) with
// `settings`, as SetDLPOnDemandSetting. Inside a caller's transaction it
// joins it (store::Transaction), so a whole import commits or not at all.
bool PutDlpSettings(uint8_t flag, const DlpOnDemandSettings& settings, uint32_t* error);

// consolectl's export: `settings` receives the settings of `flag` (the
// initial record when none are stored); errors as GetDLPOnDemandSetting.
// `stored`, when given, tells whether a record of `flag` is stored at all.
bool GetDlpSettings(uint8_t flag, DlpOnDemandSettings& settings, uint32_t* error,
                    bool* stored = nullptr);

}  // namespace featuregate
