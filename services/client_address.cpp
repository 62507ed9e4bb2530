// client_address.cpp: the address the pages show of a client.
#include "services/client_address.h"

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
  char text[32];
  snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
           ip >> 24);
  return text;
}
