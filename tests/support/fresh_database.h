// fresh_database.h: a test fixture whose every test starts on a new, empty
// console database (current schema, root group, default policy) in a
// temporary directory, used by this process's store. Afterwards the store
// points at a path that does not exist, so nothing leaks into the next test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class FreshDatabaseTest : public ::testing::Test {
 protected:
  // Fails the test when the database cannot be made.
  void SetUp() override;
  void TearDown() override;
  std::string DatabasePath() const { return dir_.path() + "console.db"; }

  TempDir dir_;
};

}  // namespace testsupport
