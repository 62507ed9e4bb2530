// ledger_keys_test.cpp: the console keys in the database: storing, reading,
// releasing, drawing random keys, and an unreachable database.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/ledger.h"
#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class LedgerKeysTest : public testsupport::FreshDatabaseTest {
 protected:
  // Key `number` as stored, or the error number as text.
  static std::string Get(uint32_t number) {
    char* text = reinterpret_cast<char*>(1);  // must come back null on failure
    uint32_t error = 99;
    if (!DBGetORBKeyValue(number, &text, &error)) {
      EXPECT_EQ(text, nullptr);
      return "error " + std::to_string(error);
    }
    EXPECT_EQ(error, store::kOk);
    const OrbKey key(text);
    return key.get();
  }
};

TEST_F(LedgerKeysTest, SetThenGet) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t error;  // of SetOrbKey
  };
  const Case kCases[] = {
      {"plain", "k3y-Text", store::kOk},
      {"long", std::string(300, 'x'), store::kOk},
      {"not_ascii", "schl\xC3\xBCssel", store::kOk},
      {"empty", "", store::kErrFailed},
      {"inner_nul", std::string("ab\0cd", 5), store::kErrFailed},
  };
  uint32_t number = 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t error = 99;
    EXPECT_EQ(ledger::SetOrbKey(number, c.text, &error), c.error == store::kOk);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Get(number), c.error == store::kOk ? c.text : "error 11");
    ++number;
  }
}

TEST_F(LedgerKeysTest, ReplaceAbsentAndBadArguments) {
  uint32_t error = 0;
  ASSERT_TRUE(ledger::SetOrbKey(2, "first", &error));
  ASSERT_TRUE(ledger::SetOrbKey(2, "second", &error));
  EXPECT_EQ(Get(2), "second");
  EXPECT_EQ(Get(3), "error 11");
  EXPECT_EQ(Get(0xFFFFFFFFu), "error 11");  // the whole 32-bit range is a key number
  EXPECT_FALSE(DBGetORBKeyValue(2, nullptr, &error));
  EXPECT_EQ(error, store::kErrFailed);
  DBFreeORBKeyValue(nullptr);
}

TEST_F(LedgerKeysTest, UnreachableDatabase) {
  store::UseDatabase(dir_.path() + "missing.db");
  EXPECT_EQ(Get(2), "error 3");
  uint32_t error = 0;
  EXPECT_FALSE(ledger::SetOrbKey(2, "key", &error));
  EXPECT_EQ(error, store::kErrUnreachable);
}

TEST(LedgerRandomKeyTest, PrintableUniformAndDistinct) {
  std::set<std::string> keys;
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string key = ledger::NewRandomOrbKey();
    ASSERT_EQ(key.size(), ledger::kRandomOrbKeyLength);
    for (char c : key) {
      ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
          << key;
      seen.insert(c);
    }
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 200u);
  // 6,400 draws miss one of 62 characters with odds near e^-100: a gap here
  // means part of the alphabet is never drawn.
  EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
