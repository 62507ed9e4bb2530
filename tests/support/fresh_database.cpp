// fresh_database.cpp: a new console database per test.
#include "tests/support/fresh_database.h"

#include "services/store/store.h"

namespace testsupport {

void FreshDatabaseTest::SetUp() {
  std::string error;
  ASSERT_TRUE(store::CreateDatabase(DatabasePath(), error)) << error;
  store::UseDatabase(DatabasePath());
  ASSERT_NE(store::Db(), nullptr);
}

void FreshDatabaseTest::TearDown() {
  store::UseDatabase(dir_.path() + "closed.db");
}

}  // namespace testsupport
