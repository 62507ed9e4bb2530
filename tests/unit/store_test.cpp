// store_test.cpp: transactions of the console database, nested as an
// import nests them.
#include "services/store/store.h"

#include <gtest/gtest.h>

#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class StoreTest : public testsupport::FreshDatabaseTest {
 protected:
  void SetUp() override {
    FreshDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store::Exec(store::Db(), "CREATE TABLE t (v INTEGER)"));
  }

  static void Insert(int v) {
    store::Stmt insert(store::Db(), "INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(insert.Bind(1, v).Run());
  }
  static int64_t Sum() {
    store::Stmt sum(store::Db(), "SELECT COALESCE(SUM(v), 0) FROM t");
    return sum.Step() == store::kRow ? sum.Int(0) : -1;
  }
};

TEST_F(StoreTest, InnerTransactionsAreDecidedByTheOuterOne) {
  {
    store::Transaction outer(store::Db());
    Insert(1);
    {
      store::Transaction inner(store::Db());
      Insert(10);
      EXPECT_TRUE(inner.Commit());
    }
    {
      store::Transaction abandoned(store::Db());
      Insert(100);
    }  // rolled back to its savepoint only
    EXPECT_TRUE(outer.Commit());
  }
  EXPECT_EQ(Sum(), 11);
  {
    store::Transaction outer(store::Db());
    Insert(1000);
    store::Transaction inner(store::Db());
    Insert(10000);
    EXPECT_TRUE(inner.Commit());
  }  // the outer one never committed: nothing of it stays
  EXPECT_EQ(Sum(), 11);
}

TEST_F(StoreTest, ErrorNumbersOfResultCodes) {
  EXPECT_EQ(store::ErrorForCode(store::kCantOpen), store::kErrUnreachable);
  EXPECT_EQ(store::ErrorForCode(store::kIoErr | (1 << 8)), store::kErrUnreachable);
  EXPECT_EQ(store::ErrorForCode(store::kConstraint | (8 << 8)), store::kErrFailed);
  EXPECT_EQ(store::ErrorForDb(nullptr), store::kErrUnreachable);
}

}  // namespace
