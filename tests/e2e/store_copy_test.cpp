// store_copy_test.cpp: `consolectl store copy` moves an SQLite console's data
// into PostgreSQL whole: the console exports the same document afterwards,
// now from PostgreSQL. Runs in the PostgreSQL run (it needs the server).
#include <gtest/gtest.h>

#include "services/store/store.h"
#include "tests/support/console_fixture.h"

namespace testsupport {
namespace {

RunResult Ctl(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), {"--root", root});
  return RunProgram(ConsolectlPath(), args, {}, {}, std::chrono::minutes(5));
}

TEST(StoreCopyTest, SqliteConsoleMovesWholeIntoPostgres) {
  if (!PostgresRun()) GTEST_SKIP() << "needs the PostgreSQL test server (label postgresql)";
  TempDir dir;
  const std::string root = dir.path() + "console";
  ASSERT_EQ(Ctl(root, {"init"}).exitCode, 0);
  const RunResult demo = Ctl(root, {"demo", "--clients", "300", "--seed", "7"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  ASSERT_NE(Ctl(root, {"session", "new"}).exitCode, 1);
  const RunResult before = Ctl(root, {"export"});
  ASSERT_EQ(before.exitCode, 0) << before.err;

  TestPostgresDatabase target;
  ASSERT_TRUE(target.ok()) << target.error();

  // A row PostgreSQL refuses (a text that is not UTF-8, which SQLite keeps)
  // fails the copy half-way: the target is left as it was, so once the row
  // is mended the same copy goes through.
  const auto groupName = [&](const char* valueSql) {
    auto db = store::Open(root + "/data/console.db", /*requireCurrent=*/true, nullptr);
    ASSERT_TRUE(db);
    std::string error;
    ASSERT_TRUE(store::Exec(
        db.get(),
        std::string("UPDATE console_groups SET name = ") + valueSql + " WHERE group_id = 1",
        &error))
        << error;
  };
  groupName("CAST(X'41FF' AS TEXT)");
  const RunResult refused = Ctl(root, {"store", "copy", "--to", target.locator()});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("console_groups"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(root + "/config/console.conf").find("store = postgres"), std::string::npos);
  groupName("'All Clients'");

  const RunResult copy = Ctl(root, {"store", "copy", "--to", target.locator()});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_NE(copy.out.find("\nclients 300\n"), std::string::npos) << copy.out;
  EXPECT_NE(ReadFile(root + "/config/console.conf").find("store = " + target.locator()),
            std::string::npos);

  // The console now reads PostgreSQL, and reads the same data.
  const RunResult after = Ctl(root, {"export"});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
  // New rows get keys past the copied ones.
  const RunResult session = Ctl(root, {"session", "new"});
  EXPECT_EQ(session.exitCode, 0) << session.err;

  // A database that already holds a console is not written over.
  const RunResult again = Ctl(root, {"store", "copy", "--to", target.locator()});
  EXPECT_NE(again.exitCode, 0);
}

}  // namespace
}  // namespace testsupport
