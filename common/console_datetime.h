// console_datetime.h: dates and times in the console's own format. The
// locale, the custom-format switch and the date and time pictures are texts
// of the uistrings module (3100, 3121, 3098, 3099), read once per process on
// first use; platform/datetime_picture.h does the formatting.
//
// The Format*ByLocaleW calls write UTF-16 into out[size] (size in
// characters, terminator included) and return false, leaving out empty, on
// a null argument, a failed settings load, a time that cannot be converted
// or formatted, or a text that does not fit. The Get*String calls return
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/systemtime.h"

struct ConsoleDateTimeSettings {
  uint32_t localeId = 0;           // Windows LCID, string 3100
  uint8_t customFormat = 0;        // string 3121; 1 means the pictures below are used for dates
  char16_t datePicture[260] = {};  // string 3098
  char16_t timePicture[260] = {};  // string 3099
};

// Loads the process-wide settings unless an earlier call succeeded. A
// failure (no console root, no module, a text missing, locale 0) is tried
// again on the next call.
bool LoadConsoleDateTimeSettings();
// The process-wide settings; all zero until a load succeeds.
const ConsoleDateTimeSettings& GetConsoleDateTimeSettings();
// For tests only: forgets a successful load so the next call reads again.
void ResetConsoleDateTimeSettingsForTesting();

// The date, in the picture chosen thus: `localeItem` non-zero takes the
// locale's picture for that item (platform::kLocaleShortDate, ...);
// otherwise, with the custom-format switch 1, `picture` or, when null, the
// console's date picture; otherwise the locale's long date, whatever
// `picture` says.
bool FormatShortDateByLocaleW(const SYSTEMTIME* time, char16_t* out, size_t size,
                              const char16_t* picture = nullptr, uint32_t localeItem = 0);
// A broken-down time: year tm_year + 1900, month tm_mon + 1, day of week
// tm_wday, milliseconds 0.
bool FormatShortDateByLocaleW(const struct tm* time, char16_t* out, size_t size,
                              const char16_t* picture = nullptr, uint32_t localeItem = 0);
// Seconds since the epoch, converted to local time first.
bool FormatShortDateByLocaleW(int64_t time, char16_t* out, size_t size,
                              const char16_t* picture = nullptr, uint32_t localeItem = 0);

// The time of day in `picture` or, when null, the console's time picture.
bool FormatTimeByLocaleW(const SYSTEMTIME* time, char16_t* out, size_t size,
                         const char16_t* picture = nullptr);
bool FormatTimeByLocaleW(const struct tm* time, char16_t* out, size_t size,
                         const char16_t* picture = nullptr);
bool FormatTimeByLocaleW(int64_t time, char16_t* out, size_t size,
                         const char16_t* picture = nullptr);

// "-" for -1; the empty text when formatting fails.
std::string GetFormattedDateString(int64_t time);
// The empty text when formatting fails.
std::string GetFormattedDateString(const SYSTEMTIME& time);
// "-" for -1; the empty text when formatting fails.
std::string GetFormattedTimeString(int64_t time);
// "-" for -1; else date, " (", time, ")".
std::string GetFormattedDateTimeString(int64_t time);

// Year 1601..30827, month at most 12, day at most 31.
bool IsValidSystemTime(const SYSTEMTIME& time);
