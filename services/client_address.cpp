// client_address.cpp: the address the pages show of a client.
#include "services/client_address.h"
#include <charconv>

#include <cstdio>

#include "services/records/client_codes.h"

std::string ShownClientAddress(uint32_t statusFlags, uint32_t clientIp, uint32_t defaultIp,
                               uint32_t roamingIp) {
  const bool roamingOnline = !(statusFlags & ClientStatusFlags::kDisconnected) &&
                             !(statusFlags & ClientStatusFlags::kOnline) &&
                             (statusFlags & ClientStatusFlags::kRoamingOnline);
  uint32_t ip = roamingIp;
  if (!roamingOnline) {
    if (clientIp)
      ip = clientIp;
    else if (defaultIp)
      ip = defaultIp;
  }
  // Dotted quad, lowest byte first (the stored order). Once per row of a
  // list: to_chars rather than a printf parse of the same format each time.
  char text[16];
  char* end = text;
  for (int shift = 0; shift < 32; shift += 8) {
    if (shift) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, (ip >> shift) & 0xFF).ptr;
  }
  return std::string(text, end);
}
