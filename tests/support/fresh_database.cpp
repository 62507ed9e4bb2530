// fresh_database.cpp: a new console database per test.
#include "tests/support/fresh_database.h"

#include "services/secret_box.h"
#include "services/store/store.h"

namespace testsupport {

void FreshDatabaseTest::SetUp() {
  std::string error;
  ASSERT_TRUE(store::CreateDatabase(DatabasePath(), error)) << error;
  store::UseDatabase(DatabasePath());
  ASSERT_NE(store::Db(), nullptr);
  // Stored passwords are sealed under a key of the test's own.
  ASSERT_TRUE(secretbox::CreateKeyFile(dir_.path() + "secret.key", error)) << error;
  secretbox::UseKeyFile(dir_.path() + "secret.key");
}

void FreshDatabaseTest::TearDown() {
  store::UseDatabase(dir_.path() + "closed.db");
  secretbox::UseKeyFile("");
}

}  // namespace testsupport
