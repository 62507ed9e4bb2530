// secret_box_test.cpp: sealing stored passwords under the console's key.
#include "services/secret_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

class SecretBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(secretbox::CreateKeyFile(dir_.path() + "a.key", error)) << error;
    ASSERT_TRUE(secretbox::CreateKeyFile(dir_.path() + "b.key", error)) << error;
    secretbox::UseKeyFile(dir_.path() + "a.key");
  }
  void TearDown() override { secretbox::UseKeyFile(""); }
  testsupport::TempDir dir_;
};

TEST_F(SecretBoxTest, SealedTextsOpenUnderTheirKeyOnly) {
  for (const std::string& plain : {std::string(), std::string("pa$$w\xC3\xB6rd"),
                                   std::string(5000, 'x'), std::string("nul\0inside", 10)}) {
    std::string sealed, opened;
    ASSERT_TRUE(secretbox::Seal(plain, sealed));
    EXPECT_TRUE(secretbox::IsSealed(sealed));
    EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
    ASSERT_TRUE(secretbox::Open(sealed, opened));
    EXPECT_EQ(opened, plain);
    // A fresh nonce each time: the same secret never seals the same way.
    std::string again;
    ASSERT_TRUE(secretbox::Seal(plain, again));
    EXPECT_NE(again, sealed);
    // Another console's key does not open it.
    secretbox::UseKeyFile(dir_.path() + "b.key");
    EXPECT_FALSE(secretbox::Open(sealed, opened));
    EXPECT_EQ(opened, "");
    secretbox::UseKeyFile(dir_.path() + "a.key");
  }
}

TEST_F(SecretBoxTest, ChangedOrForeignTextsAreRefused) {
  std::string sealed, opened;
  ASSERT_TRUE(secretbox::Seal("secret", sealed));
  for (size_t at : {size_t{3}, sealed.size() / 2, sealed.size() - 2}) {
    std::string changed = sealed;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(secretbox::Open(changed, opened)) << at;
  }
  for (const char* text : {"", "secret", "v1:", "v1:!!!!", "v2:AAAA", "v1:QUJD"})
    EXPECT_FALSE(secretbox::Open(text, opened)) << text;
  secretbox::UseKeyFile(dir_.path() + "missing.key");
  std::string why;
  EXPECT_FALSE(secretbox::Seal("x", sealed, &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(SecretBoxTest, KeyFileIsTheOwnersAloneAndNeverReplaced) {
  struct stat st;
  ASSERT_EQ(stat((dir_.path() + "a.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  std::string error;
  EXPECT_FALSE(secretbox::CreateKeyFile(dir_.path() + "a.key", error));
}

}  // namespace
