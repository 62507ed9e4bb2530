// format_text.cpp: size and version texts.
#include "common/format_text.h"

#include <cinttypes>
#include <cstdio>

#include "common/text_convert.h"
#include "common/trace.h"
#include "platform/utf16.h"

namespace {

struct SizeUnit {
  int64_t below;  // sizes under this bound use the row (0: no bound)
  uint32_t id;
  const char16_t* fallback;
  double scale;
};

constexpr double kKiB = 1024.0;
constexpr SizeUnit kUnits[] = {
    {int64_t{1} << 10, 4096, u"B", 1.0},
    {int64_t{1} << 20, 4097, u"KB", 1.0 / kKiB},
    {int64_t{1} << 30, 4098, u"MB", 1.0 / (kKiB * kKiB)},
    {int64_t{1} << 40, 4099, u"GB", 1.0 / (kKiB * kKiB * kKiB)},
    {0, 4100, u"TB", 1.0 / (kKiB * kKiB * kKiB * kKiB)},
};

std::u16string Widen(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

}  // namespace

std::string GetSizeInString(int64_t size, HUISTRINGS module) {
  TRACE_INFO("Entry");
  TRACE_DETAIL("Size = %lld Bytes", static_cast<long long>(size));
  if (!module) {
    module = RequestUiStrings();
    if (!module) TRACE_ERROR("LoadUistringsDll failed.");
  }

  const std::string out = SizeFormatter(module)(size);
  TRACE_DETAIL("Size string: %s", out.c_str());
  TRACE_INFO("Exit.");
  return out;
}

SizeFormatter::SizeFormatter(HUISTRINGS module) {
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    char16_t unitText[kUiStringChars] = {};
    if (!module || module->LoadString(kUnits[i].id, unitText, kUiStringChars) == 0)
      platform::U16Copy(unitText, kUiStringChars, kUnits[i].fallback);
    units_[i] = platform::U16View(unitText, kUiStringChars);
  }
}

std::string SizeFormatter::operator()(int64_t size) const {
  size_t row = 0;
  while (kUnits[row].below != 0 && size >= kUnits[row].below) ++row;
  const SizeUnit& unit = kUnits[row];
  char number[64];
  if (row == 0) {
    snprintf(number, sizeof number, "%" PRId64 " ", size);
  } else {
    snprintf(number, sizeof number, "%.2f ", static_cast<double>(size) * unit.scale);
  }
  std::u16string text = Widen(number);
  text += units_[row];
  if (row == 0) text.push_back(u' ');
  char16_t formatted[kUiStringChars];
  platform::U16Copy(formatted, kUiStringChars, text);
  std::string out;
  if (!ConvertWideCharToUTF8(formatted, out)) return std::string();
  return out;
}

std::string FormatVersionString(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (a == kMissingVersionPart) return "-";
  char text[260];
  if (b == kMissingVersionPart) {
    snprintf(text, sizeof text, "%" PRIu32, a);
  } else if (c == kMissingVersionPart) {
    snprintf(text, sizeof text, "%" PRIu32 ".%" PRIu32, a, b);
  } else if (d == kMissingVersionPart) {
    snprintf(text, sizeof text, "%" PRIu32 ".%" PRIu32 ".%" PRIu32, a, b, c);
  } else {
    snprintf(text, sizeof text, "%" PRIu32 ".%" PRIu32 ".%" PRIu32 ".%" PRIu32, a, b, c, d);
  }
  return text;
}
