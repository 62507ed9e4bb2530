// client_fields.h: short ways to write the calendar times and addresses of
// the test clients (clientrows::ClientData).
#pragma once

#include <cstdint>

#include "platform/systemtime.h"

namespace testsupport {

// A calendar time; the day of the week is left 0 (the store computes it).
inline SYSTEMTIME Date(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  return SYSTEMTIME{y, mo, 0, d, h, mi, s, 0};
}

// An IPv4 address as the records hold it: the first dotted number lowest.
inline uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return a | (b << 8) | (c << 16) | (static_cast<uint32_t>(d) << 24);
}

}  // namespace testsupport
