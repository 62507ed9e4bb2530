// list_datetime.h: dates and times as the pages' client lists show them:
// the console's date, " [", the console's time, "]". Empty when the date
// cannot be formatted (the caller then shows its not-applicable text).
#pragma once

#include <cstdint>
#include <string>

#include "platform/systemtime.h"

std::string FormatListDateTime(const SYSTEMTIME& time);
// Seconds since the epoch, in local time.
std::string FormatListDateTime(int64_t time);
