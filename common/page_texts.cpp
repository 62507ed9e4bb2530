// page_texts.cpp: addresses, dates and versions as the pages show them.
#include "common/page_texts.h"

#include <cstdio>

#include "common/console_datetime.h"
#include "platform/utf16.h"

namespace {

constexpr size_t kChars = 260;
// A formatted time shorter than this is shown as midnight.
constexpr size_t kMinTimeChars = 8;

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

std::u16string PageDate(const SYSTEMTIME& time, DateCheck check) {
  if (check == DateCheck::kValidOnly && !IsValidSystemTime(time)) return {};
  char16_t date[kChars] = {};
  if (!FormatShortDateByLocaleW(&time, date, kChars)) return {};
  return date;
}

std::u16string PageDateTime(const SYSTEMTIME& time, std::u16string_view separator,
                            DateCheck check) {
  std::u16string text = PageDate(time, check);
  if (text.empty()) return {};
  char16_t clock[kChars] = {};
  if (!FormatTimeByLocaleW(&time, clock, kChars)) clock[0] = 0;
  text += separator;
  text += u'[';
  text += platform::U16Len(clock) < kMinTimeChars ? std::u16string_view(u"00:00:00")
                                                  : std::u16string_view(clock);
  text += u']';
  return text;
}

std::string ShortVersionText(int major, int minor) {
  // "%d.%02d", once per row of a list: without printf's parse each time.
  std::string version = std::to_string(major);
  version += minor >= 0 && minor < 10 ? ".0" : ".";
  version += std::to_string(minor);
  return version;
}
