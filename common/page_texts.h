// page_texts.h: how the pages show a client's address, dates, times and
// versions, in one place for the lists, the downloads and the status page.
//
// The lists' dates and times: the console's date, " [", the console's time,
// "]". Empty when the date cannot be formatted (the caller then shows its
// not-applicable text). These run once or twice per row of lists of many
// thousand clients, so they trace nothing, and a date that is not a
// calendar date (an all-zero "never") is answered without asking the
// formatter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/systemtime.h"
#include "services/client_address.h"

// ShownClientAddress, the address rule, lives with the services (the
// asset lists use it too).

std::string FormatListDateTime(const SYSTEMTIME& time);
// The console's date alone; empty when it cannot be formatted.
std::string FormatListDate(const SYSTEMTIME& time);
// Seconds since the epoch, in local time.
std::string FormatListDateTime(int64_t time);

// The downloads' and the status page's dates: the console's date; empty
// when it cannot be formatted or (kValidOnly) the time is not a valid one.
enum class DateCheck { kFormatterOnly, kValidOnly };
std::u16string PageDate(const SYSTEMTIME& time, DateCheck check);
// Date, `separator`, "[", time, "]"; a time text shorter than eight
// characters reads "00:00:00". Empty when the date is.
std::u16string PageDateTime(const SYSTEMTIME& time, std::u16string_view separator, DateCheck check);

// "major.minor" with two minor digits ("5.01"): the lists and downloads.
std::string ShortVersionText(int major, int minor);
