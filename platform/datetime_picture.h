// datetime_picture.h: Windows-style date and time pictures ("dddd, MMMM d,
// yyyy", "hh:mm:ss tt") formatted over a calendar time for a locale given
// as a Windows locale identifier (LCID). Names of months and days and the
// AM/PM markers come from ICU, as do the locale's own date and time pictures.
//
// Date pictures: d dd (day), ddd dddd (day name), M MM (month), MMM MMMM
// (month name), y (year mod 100), yy (two digits), yyyy and longer (the full
// year). Time pictures: h hh (12-hour), H HH (24-hour), m mm, s ss, t (first
// character of the AM/PM marker), tt (the whole marker). More letters than
// the longest form count as the longest form. Text between single quotes is
// copied as it is; '' stands for one quote, inside quotes or out. A date
// picture copies time letters unchanged and a time picture copies date
// letters unchanged, as the Windows calls do; every other character is
// copied too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/systemtime.h"

namespace platform {

// Locale picture items (GetLocaleInfoW numbering).
inline constexpr uint32_t kLocaleShortDate = 0x1F;     // LOCALE_SSHORTDATE
inline constexpr uint32_t kLocaleLongDate = 0x20;      // LOCALE_SLONGDATE
inline constexpr uint32_t kLocaleTimeFormat = 0x1003;  // LOCALE_STIMEFORMAT

// The locale's picture for `item`: the long date from ICU's full date
// pattern, the short date from its short pattern, the time from its medium
// time pattern (the one with seconds). False, `out` empty, for an LCID that
// ICU does not know (0 included) or an item other than the three above.
bool GetLocalePicture(uint32_t lcid, uint32_t item, std::u16string& out);

// GetDateFormatW with a picture. False, `out` empty, for an unknown LCID or
// a date that does not exist (year outside 1601..30827, month outside 1..12,
// day outside the month). The day of the week is computed from the date;
// the record's wDayOfWeek is not trusted.
bool FormatDatePicture(uint32_t lcid, const SYSTEMTIME& time, std::u16string_view picture,
                       std::u16string& out);

// GetTimeFormatW with a picture. False, `out` empty, for an unknown LCID or
// a time of day out of range (hour > 23, minute or second > 59,
// milliseconds > 999). The date fields are not looked at.
bool FormatTimePicture(uint32_t lcid, const SYSTEMTIME& time, std::u16string_view picture,
                       std::u16string& out);

// Converts an ICU date/time pattern to a picture of the syntax above. Fields
// with no picture letter (era, time zone, fractions of a second, week and
// quarter numbers, ...) are dropped with the separator that only they used:
// "h:mm:ss a zzzz" gives "h:mm:ss tt", "d MMMM G y" gives "d MMMM yyyy".
// A narrow no-break space becomes a plain blank. Exposed for tests.
std::u16string IcuPatternToPicture(std::u16string_view pattern);

}  // namespace platform
