// systemtime.h: the calendar time of the records (16 bytes, eight 16-bit
// fields), as stored in the console's records and passed to the formatters.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
#pragma pack(pop)
static_assert(sizeof(SYSTEMTIME) == 16);
