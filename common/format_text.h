// format_text.h: sizes and version numbers as the console's pages print them.
#pragma once

#include <cstdint>
#include <string>

#include "common/uistrings.h"

// "1000 B " (note the trailing blank), "1.50 KB", "1.00 MB", ... with the
// unit texts 4096..4100 of `module` (null: the request's module, uistrings.h).
// A unit the module lacks, or a module that cannot be loaded, falls back to
// B, KB, MB, GB, TB. Negative sizes print in bytes.
std::string GetSizeInString(int64_t size, HUISTRINGS module = nullptr);

// The same texts for many sizes: the unit texts are read once, when it is
// made, and nothing is traced per size (a download formats several sizes
// for each of thousands of rows).
class SizeFormatter {
 public:
  explicit SizeFormatter(HUISTRINGS module);
  std::string operator()(int64_t size) const;

 private:
  std::u16string units_[5];
};

// A missing part is 0xFFFFFFFF: "-" when `a` is missing, else the parts
// before the first missing one joined with dots ("5", "5.1", "5.1.2",
// "5.1.2.3").
inline constexpr uint32_t kMissingVersionPart = 0xFFFFFFFFu;
std::string FormatVersionString(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
