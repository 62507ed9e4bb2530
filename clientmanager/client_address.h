// client_address.h: the one address the pages show for a client, chosen the
// same way on the client list, the downloads and the status page.
#pragma once

#include <cstdint>
#include <string>

// The roaming platform's address while the client is online only through
// it; otherwise its own address, the default one, or the roaming
// platform's, the first that is set. Dotted, the lowest byte first.
std::string ShownClientAddress(uint32_t statusFlags, uint32_t clientIp, uint32_t defaultIp,
                               uint32_t roamingIp);
