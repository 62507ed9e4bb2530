// audit_outer_transaction_test.cpp: a change that fails inside a caller's
// transaction (an import, a directory sync) keeps its failed row whether the
// caller then commits or rolls back; the row is written only once the
// caller's transaction is over, so it never holds the caller's lock longer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/audit.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/fresh_database.h"

namespace {

class AuditOuterTransactionTest : public testsupport::FreshDatabaseTest {
 protected:
  // "operation outcome reason" of each row, oldest first.
  static std::vector<std::string> Trail() {
    std::vector<std::string> rows;
    uint32_t error = 0;
    EXPECT_TRUE(audit::VisitRows(
        {},
        [&](const audit::Row& row) {
          rows.push_back(row.operation + (row.ok ? " ok" : " failed " + row.reason));
          return true;
        },
        &error));
    return rows;
  }
};

TEST_F(AuditOuterTransactionTest, FailedRowOutlivesTheCallersTransaction) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "caller commits" : "caller rolls back");
    store::Exec(store::Db(),
                "DELETE FROM audit_trail; DELETE FROM console_groups WHERE group_id > 1");
    {
      store::Transaction outer(store::Db());
      ASSERT_TRUE(outer.ok());
      uint16_t id = 0;
      uint32_t error = 0;
      ASSERT_TRUE(::CreateGroup(u"Lab", 0, &id, &error));
      ASSERT_FALSE(::CreateGroup(u"Lab", 0, &id, &error));
      EXPECT_EQ(error, 4u);
      // Still inside the caller's transaction: nothing written yet.
      EXPECT_EQ(Trail(), std::vector<std::string>{"CreateGroup ok"});
      if (commit) {
        ASSERT_TRUE(outer.Commit());
      }
    }
    std::vector<std::string> expected;
    if (commit) expected.push_back("CreateGroup ok");
    expected.push_back("CreateGroup failed the name is in use");
    EXPECT_EQ(Trail(), expected);
  }
}

}  // namespace
