// console_datetime.cpp: the console's date/time settings and the formatters
// built on them.
#include "common/console_datetime.h"

#include <cerrno>
#include <string_view>

#include "common/text_convert.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/datetime_picture.h"
#include "platform/utf16.h"
#include "services/hostpaths.h"

namespace {

constexpr uint32_t kLocaleIdText = 3100;
constexpr uint32_t kCustomFormatText = 3121;
constexpr uint32_t kDatePictureText = 3098;
constexpr uint32_t kTimePictureText = 3099;
constexpr size_t kPathChars = 260;
constexpr size_t kFormattedChars = 100;

// Process-wide and unsynchronised: each program is single-threaded.
ConsoleDateTimeSettings g_settings;
bool g_settingsLoaded = false;

// The decimal value of a text the way _wtol reads it: leading blanks, an
// optional sign, digits up to the first other character; 0 when none.
int64_t ParseDecimal(const char16_t* text) {
  while (*text == u' ' || *text == u'\t') ++text;
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  int64_t value = 0;
  for (; *text >= u'0' && *text <= u'9' && value < (int64_t{1} << 40); ++text)
    value = value * 10 + (*text - u'0');
  return negative ? -value : value;
}

bool ReadSettings(ConsoleDateTimeSettings& settings) {
  char16_t root[kPathChars];
  if (!GetAdmnConRootDir(root, /*size=*/kPathChars * 2)) {
    TRACE_ERROR("GetAdmnConRootDir() failed.");
    return false;
  }
  std::u16string dir(platform::U16View(root, kPathChars));
  if (dir.empty() || dir.back() != u'/') dir.push_back(u'/');
  std::u16string path;
  const UiStrings module = LoadUistringsFromRoot(dir.c_str(), &path);
  if (!module) {
    const unsigned long error = static_cast<unsigned long>(errno);  // before tracing touches it
    TRACE_ERROR("Loading %s failed (Error = %lu).", platform::Utf16ToUtf8(path).c_str(), error);
    return false;
  }
  char16_t text[kPathChars];
  if (module->LoadString(kLocaleIdText, text, kPathChars) == 0) {
    TRACE_ERROR("LoadStringW() failed for ID:: %u.", kLocaleIdText);
    return false;
  }
  settings.localeId = static_cast<uint32_t>(ParseDecimal(text));
  if (settings.localeId == 0) {
    TRACE_ERROR("Invalid console locale id.");
    return false;
  }
  if (module->LoadString(kCustomFormatText, text, kPathChars) == 0) {
    TRACE_ERROR("LoadStringW() failed for ID:: %u.", kCustomFormatText);
    return false;
  }
  settings.customFormat = static_cast<uint8_t>(ParseDecimal(text));
  if (module->LoadString(kDatePictureText, settings.datePicture, kPathChars) == 0) {
    TRACE_ERROR("LoadStringW() failed for ID:: %u.", kDatePictureText);
    return false;
  }
  if (module->LoadString(kTimePictureText, settings.timePicture, kPathChars) == 0) {
    TRACE_ERROR("LoadStringW() failed for ID:: %u.", kTimePictureText);
    return false;
  }
  return true;
}

bool StartOutput(const void* time, char16_t* out, size_t size) {
  if (out && size > 0) out[0] = 0;
  if (!time || !out || size == 0) return false;
  if (!LoadConsoleDateTimeSettings()) {
    TRACE_ERROR("LoadConsoleDateTimeSettings() failed.");
    return false;
  }
  return true;
}

bool CopyOut(const std::u16string& text, char16_t* out, size_t size) {
  if (text.size() + 1 > size) return false;  // GetDateFormatW: insufficient buffer
  return platform::U16Copy(out, size, text);
}

bool TmToSystemTime(const struct tm& tm, SYSTEMTIME& time) {
  const int64_t fields[] = {int64_t{tm.tm_year} + 1900,
                            int64_t{tm.tm_mon} + 1,
                            tm.tm_wday,
                            tm.tm_mday,
                            tm.tm_hour,
                            tm.tm_min,
                            tm.tm_sec};
  for (int64_t field : fields)
    if (field < 0 || field > 0xFFFF) return false;
  time = SYSTEMTIME{static_cast<uint16_t>(fields[0]), static_cast<uint16_t>(fields[1]),
                    static_cast<uint16_t>(fields[2]), static_cast<uint16_t>(fields[3]),
                    static_cast<uint16_t>(fields[4]), static_cast<uint16_t>(fields[5]),
                    static_cast<uint16_t>(fields[6]), 0};
  return true;
}

bool LocalSystemTime(int64_t seconds, SYSTEMTIME& time) {
  const time_t value = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&value, &local)) return false;
  return TmToSystemTime(local, time);
}

std::string ToUtf8Traced(const char16_t* text) {
  std::string out;
  if (!ConvertWideCharToUTF8(text, out)) {
    TRACE_ERROR("ConvertWideCharToUTF8 failed.");
    return std::string();
  }
  TRACE_INFO("Exit.");
  return out;
}

// The date of a 64-bit time or of a SYSTEMTIME*, as UTF-8; empty on failure.
template <typename Time>
std::string FormattedDate(Time time) {
  char16_t text[kFormattedChars] = {};
  if (!FormatShortDateByLocaleW(time, text, kFormattedChars)) {
    TRACE_ERROR("FormatShortDateByLocaleW failed.");
    text[0] = 0;
  }
  return ToUtf8Traced(text);
}

}  // namespace

bool LoadConsoleDateTimeSettings() {
  if (g_settingsLoaded) return true;
  g_settings = ConsoleDateTimeSettings{};
  ConsoleDateTimeSettings settings;
  if (!ReadSettings(settings)) return false;
  g_settings = settings;
  g_settingsLoaded = true;
  return true;
}

const ConsoleDateTimeSettings& GetConsoleDateTimeSettings() {
  return g_settings;
}

void ResetConsoleDateTimeSettingsForTesting() {
  g_settings = ConsoleDateTimeSettings{};
  g_settingsLoaded = false;
}

bool FormatShortDateByLocaleW(const SYSTEMTIME* time, char16_t* out, size_t size,
                              const char16_t* picture, uint32_t localeItem) {
  if (!StartOutput(time, out, size)) return false;
  const ConsoleDateTimeSettings& settings = g_settings;
  std::u16string localePicture;
  std::u16string_view chosen;
  if (localeItem != 0 || settings.customFormat != 1) {
    const uint32_t item = localeItem != 0 ? localeItem : platform::kLocaleLongDate;
    if (!platform::GetLocalePicture(settings.localeId, item, localePicture)) return false;
    chosen = localePicture;
  } else {
    chosen = picture ? std::u16string_view(picture)
                     : platform::U16View(settings.datePicture, kPathChars);
  }
  std::u16string text;
  return platform::FormatDatePicture(settings.localeId, *time, chosen, text) &&
         CopyOut(text, out, size);
}

bool FormatShortDateByLocaleW(const struct tm* time, char16_t* out, size_t size,
                              const char16_t* picture, uint32_t localeItem) {
  SYSTEMTIME converted;
  if (time && !TmToSystemTime(*time, converted)) {
    if (out && size > 0) out[0] = 0;
    return false;
  }
  return FormatShortDateByLocaleW(time ? &converted : nullptr, out, size, picture, localeItem);
}

bool FormatShortDateByLocaleW(int64_t time, char16_t* out, size_t size, const char16_t* picture,
                              uint32_t localeItem) {
  SYSTEMTIME converted;
  if (!LocalSystemTime(time, converted)) {
    if (out && size > 0) out[0] = 0;
    return false;
  }
  return FormatShortDateByLocaleW(&converted, out, size, picture, localeItem);
}

bool FormatTimeByLocaleW(const SYSTEMTIME* time, char16_t* out, size_t size,
                         const char16_t* picture) {
  if (!StartOutput(time, out, size)) return false;
  const ConsoleDateTimeSettings& settings = g_settings;
  const std::u16string_view chosen =
      picture ? std::u16string_view(picture) : platform::U16View(settings.timePicture, kPathChars);
  std::u16string text;
  return platform::FormatTimePicture(settings.localeId, *time, chosen, text) &&
         CopyOut(text, out, size);
}

bool FormatTimeByLocaleW(const struct tm* time, char16_t* out, size_t size,
                         const char16_t* picture) {
  SYSTEMTIME converted;
  if (time && !TmToSystemTime(*time, converted)) {
    if (out && size > 0) out[0] = 0;
    return false;
  }
  return FormatTimeByLocaleW(time ? &converted : nullptr, out, size, picture);
}

bool FormatTimeByLocaleW(int64_t time, char16_t* out, size_t size, const char16_t* picture) {
  SYSTEMTIME converted;
  if (!LocalSystemTime(time, converted)) {
    if (out && size > 0) out[0] = 0;
    return false;
  }
  return FormatTimeByLocaleW(&converted, out, size, picture);
}

std::string GetFormattedDateString(int64_t time) {
  TRACE_INFO("Entry");
  TRACE_DETAIL("Input Time = %lld", static_cast<long long>(time));
  if (time == -1) {
    TRACE_DETAIL("Invalid Input Time (-1).");
    return "-";
  }
  return FormattedDate(time);
}

std::string GetFormattedDateString(const SYSTEMTIME& time) {
  TRACE_INFO("Entry");
  return FormattedDate(&time);
}

std::string GetFormattedTimeString(int64_t time) {
  TRACE_INFO("Entry");
  TRACE_DETAIL("Input Time = %lld", static_cast<long long>(time));
  if (time == -1) {
    TRACE_DETAIL("Invalid Input Time (-1).");
    return "-";
  }
  char16_t text[kFormattedChars] = {};
  if (!FormatTimeByLocaleW(time, text, kFormattedChars)) {
    TRACE_ERROR("FormatTimeByLocaleW failed.");
    text[0] = 0;
  }
  return ToUtf8Traced(text);
}

std::string GetFormattedDateTimeString(int64_t time) {
  if (time == -1) return "-";
  return GetFormattedDateString(time) + " (" + GetFormattedTimeString(time) + ")";
}

bool IsValidSystemTime(const SYSTEMTIME& time) {
  return time.wYear >= 1601 && time.wYear <= 30827 && time.wMonth <= 12 && time.wDay <= 31;
}
