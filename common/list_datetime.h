// list_datetime.h: dates and times as the pages' client lists show them:
// the console's date, " [", the console's time, "]". Empty when the date
// cannot be formatted (the caller then shows its not-applicable text).
// These run once or twice per row of lists of many thousand clients, so
// they trace nothing, and a date that is not a calendar date (an all-zero
// "never") is answered without asking the formatter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/systemtime.h"

std::string FormatListDateTime(const SYSTEMTIME& time);
// The console's date alone; empty when it cannot be formatted.
std::string FormatListDate(const SYSTEMTIME& time);
// Seconds since the epoch, in local time.
std::string FormatListDateTime(int64_t time);
