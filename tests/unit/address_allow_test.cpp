// address_allow_test.cpp: source addresses against an administrator's list
// of addresses and CIDR ranges.
#include "common/address_allow.h"

#include <gtest/gtest.h>

namespace {

TEST(SourceAddressAllowed, ListsOfAddressesAndRanges) {
  const struct {
    const char* list;
    const char* remote;
    bool allowed;
  } cases[] = {
      {"", "203.0.113.9", true},  // no list: as before
      {"", "", true},
      {" , ", "203.0.113.9", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.255.255.255", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"0.0.0.0/0", "198.51.100.1", true},
      {"0.0.0.0/0", "::1", false},  // an IPv4 range holds no IPv6 address
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"10.0.0.1,10.0.0.2 10.0.0.3\t10.0.0.4", "10.0.0.4", true},
      {"127.0.0.1", "", false},
      {"127.0.0.1", "localhost", false},
      // A mistyped entry allows nothing; the others still count.
      {"10.0.0.0/33", "10.0.0.1", false},
      {"10.0.0.0/", "10.0.0.1", false},
      {"10.0.0.0/8x", "10.0.0.1", false},
      {"10.0.0.0/-1", "10.0.0.1", false},
      {"::/129", "::1", false},
      {"host.example", "10.0.0.1", false},
      {"host.example 10.0.0.1", "10.0.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " <- " + c.remote);
    EXPECT_EQ(SourceAddressAllowed(c.list, c.remote), c.allowed);
  }
}

}  // namespace
