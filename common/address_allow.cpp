// address_allow.cpp: matching a source address against addresses and CIDR
// ranges, both families, through inet_pton.
#include "common/address_allow.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/trace.h"

namespace {

// An address as 16 bytes; IPv4 as its IPv4-mapped IPv6 form, so one
// comparison serves both families.
struct Address {
  std::array<uint8_t, 16> bytes{};
};

constexpr int kMappedPrefixBits = 96;

std::optional<Address> ParseAddress(const std::string& text) {
  Address address;
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address.bytes[10] = 0xFF;
    address.bytes[11] = 0xFF;
    memcpy(&address.bytes[12], &v4, 4);
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    memcpy(address.bytes.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

bool SamePrefix(const Address& a, const Address& b, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

// Whether `remote` falls in `entry`; false (traced) for an entry that does
// not parse.
bool EntryMatches(std::string_view entry, const Address& remote) {
  std::string addressText(entry);
  int bits = -1;
  if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
    addressText = std::string(entry.substr(0, slash));
    const std::string bitsText(entry.substr(slash + 1));
    char* end = nullptr;
    const long value = bitsText.empty() ? -1 : strtol(bitsText.c_str(), &end, 10);
    if (value < 0 || (end && *end) || bitsText.size() > 3) {
      TRACE_ERROR("installpatch_allow: bad range '%.*s'", static_cast<int>(entry.size()),
                  entry.data());
      return false;
    }
    bits = static_cast<int>(value);
  }
  const std::optional<Address> address = ParseAddress(addressText);
  if (!address) {
    TRACE_ERROR("installpatch_allow: bad address '%.*s'", static_cast<int>(entry.size()),
                entry.data());
    return false;
  }
  const bool v4 = addressText.find(':') == std::string::npos;
  const int maxBits = v4 ? 32 : 128;
  if (bits < 0) bits = maxBits;
  if (bits > maxBits) {
    TRACE_ERROR("installpatch_allow: bad range '%.*s'", static_cast<int>(entry.size()),
                entry.data());
    return false;
  }
  return SamePrefix(*address, remote, v4 ? kMappedPrefixBits + bits : bits);
}

}  // namespace

bool SourceAddressAllowed(std::string_view list, std::string_view remote) {
  bool any = false;
  std::optional<Address> source;
  const std::string remoteText(remote);
  if (!remoteText.empty()) source = ParseAddress(remoteText);
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t end = list.find_first_of(", \t", pos);
    const std::string_view entry =
        list.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? list.size() : end + 1;
    if (entry.empty()) continue;
    any = true;
    if (source && EntryMatches(entry, *source)) return true;
  }
  return !any;
}
