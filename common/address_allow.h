// address_allow.h: whether a request's source address is on an
// administrator's list of addresses and CIDR ranges (IPv4 and IPv6).
#pragma once

#include <string_view>

// `list`: entries separated by commas or blanks, each an address ("10.0.0.5",
// "::1") or a range ("10.0.0.0/8", "fd00::/8"). An empty list allows every
// source. Otherwise `remote` must parse as an address and fall in one entry;
// an entry that does not parse allows nothing (it is traced), so a typing
// mistake never opens the command to everyone. An IPv4 address written as
// IPv6 ("::ffff:10.0.0.5") is compared as the IPv4 address.
bool SourceAddressAllowed(std::string_view list, std::string_view remote);
