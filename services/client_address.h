// client_address.h: the address the pages show of a client, one rule for
// the client lists, the downloads, the status page and the asset pages.
#pragma once

#include <cstdint>
#include <string>

// The roaming platform's address while the client is online only through
// it; otherwise its own address, the default one, or the roaming
// platform's, the first that is set. Dotted, the lowest byte first.
std::string ShownClientAddress(uint32_t statusFlags, uint32_t clientIp, uint32_t defaultIp,
                               uint32_t roamingIp);
