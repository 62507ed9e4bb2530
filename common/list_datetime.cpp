// list_datetime.cpp: date " [" time "]" texts of the client lists.
#include "common/list_datetime.h"

#include "common/console_datetime.h"
#include "platform/utf16.h"

namespace {

constexpr size_t kChars = 260;

bool IsCalendarDate(const SYSTEMTIME& time) {
  return IsValidSystemTime(time) && time.wMonth != 0 && time.wDay != 0;
}

template <typename Time>
std::string Join(const Time& time) {
  char16_t date[kChars] = {};
  char16_t clock[kChars] = {};
  if (!FormatShortDateByLocaleW(time, date, kChars) || date[0] == 0) return {};
  FormatTimeByLocaleW(time, clock, kChars);
  return platform::Utf16ToUtf8(date) + " [" + platform::Utf16ToUtf8(clock) + "]";
}

}  // namespace

std::string FormatListDateTime(const SYSTEMTIME& time) {
  return IsCalendarDate(time) ? Join(&time) : std::string();
}

std::string FormatListDate(const SYSTEMTIME& time) {
  char16_t date[kChars] = {};
  if (!IsCalendarDate(time) || !FormatShortDateByLocaleW(&time, date, kChars)) return {};
  return platform::Utf16ToUtf8(date);
}
std::string FormatListDateTime(int64_t time) {
  return Join(time);
}
