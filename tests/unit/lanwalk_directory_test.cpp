// lanwalk_directory_test.cpp: the texts the directory library puts into
// LDAP requests: DN values, filter values and the DN a domain names.
#include "services/lanwalk_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LanwalkDirectoryTest, EscapesDnAndFilterValues) {
  struct Case {
    std::string value, dn, filter;
  };
  const Case kCases[] = {
      {"plain", "plain", "plain"},
      {"R,D+x", "R\\,D\\+x", "R,D+x"},
      {"a*(b)\\c", "a*(b)\\\\c", "a\\2a\\28b\\29\\5cc"},
      {" #lead trail ", "\\ #lead trail\\ ", " #lead trail "},
      {"#x", "\\#x", "#x"},
      {"q\"<>;=", "q\\\"\\<\\>\\;\\=", "q\"<>;="},
      {std::string("n\0l", 3), "n\\00l", "n\\00l"},
      {"\xC3\x9C", "\xC3\x9C", "\xC3\x9C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(lanwalk::EscapeDnValue(c.value), c.dn);
    EXPECT_EQ(lanwalk::EscapeFilterValue(c.value), c.filter);
  }
}

TEST(LanwalkDirectoryTest, DomainDn) {
  struct Case {
    std::string text, dn;
    bool ok;
  };
  const Case kCases[] = {
      {"corp.example", "DC=corp,DC=example", true},
      {"LDAP://dc1.corp.example/OU=Sales,DC=corp", "OU=Sales,DC=corp", true},
      {"ldap://OU=Sales,DC=corp", "OU=Sales,DC=corp", true},
      {"ou=R\\,D,dc=corp", "ou=R\\,D,dc=corp", true},
      {"c,d+e.example", "DC=c\\,d\\+e,DC=example", true},
      {"corp..example", "", false},
      {"", "", false},
      {"ou=unterminated\\", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string dn;
    EXPECT_EQ(lanwalk::DomainDn(c.text, dn), c.ok);
    EXPECT_EQ(dn, c.dn);
  }
}

TEST(LanwalkDirectoryTest, NothingConfiguredIsUnreachable) {
  ADSyncObject* tree = nullptr;
  uint32_t error = 0;
  EXPECT_FALSE(GetAllContainerObjectsForDomain(u"corp.example", u"a", u"p", &tree, &error, 1));
  EXPECT_EQ(error, lanwalk::kErrDirectoryUnreachable);
  EXPECT_EQ(tree, nullptr);
  // An empty password is refused before the server is even looked for.
  EXPECT_FALSE(VerifyDirectoryUser(u"corp.example", u"a", u"", &error));
  EXPECT_EQ(error, lanwalk::kErrDirectoryCredentials);
}

}  // namespace
