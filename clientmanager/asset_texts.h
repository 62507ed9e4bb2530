// asset_texts.h: what the asset pages and downloads show of an inventory
// the same way: labels with their English texts for a table without them,
// licence status names, masked product keys, and dates, times and sizes
// formatted without a trace line per value (a download formats several for
// each of thousands of rows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/format_text.h"
#include "common/uistrings.h"
#include "services/records/asset_records.h"

// A label of the uistrings module and the English text shown when the
// module has none (or cannot be loaded).
struct AssetLabel {
  uint32_t id;
  const char16_t* english;
};

// The label's text from `strings` (may be null), else its English text.
std::u16string LabelText(HUISTRINGS strings, const AssetLabel& label);

// The names of the licence states 0 to 6, read once.
class LicenceNames {
 public:
  explicit LicenceNames(HUISTRINGS strings);
  // The name of `status` 0 to 6; "-" for the no-status value; empty for any
  // other number.
  const std::u16string& Name(uint32_t status) const;
  // The number the pages show: -1 for the no-status value.
  static int64_t Id(uint32_t status);

 private:
  std::u16string names_[7];
  std::u16string none_ = u"-";
  std::u16string unknown_;
};

// "XXXXX-XXXXX-XXXXX-XXXXX-" and the stored last group of a product key,
// or "-" when none is stored.
std::string MaskedProductKey(std::string_view lastGroup);

// The console's date, and its date and time as "date (time)", of an
// instant; "-" for an unknown one (-1), empty when it cannot be formatted.
// The same texts as GetFormattedDateString and GetFormattedDateTimeString.
std::string AssetDate(int64_t time);
std::string AssetDateTime(int64_t time);
