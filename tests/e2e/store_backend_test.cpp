// store_backend_test.cpp: the store's interface on the backend of the run
// (SQLite, or PostgreSQL under the label postgresql): values round-trip
// exactly, changes and generated keys are counted as SQLite counts them,
// savepoints and failures behave alike.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "services/store/store.h"
#include "tests/support/console_fixture.h"

namespace testsupport {
namespace {

class StoreBackendTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (HasFatalFailure()) return;
    console_.UseInThisProcess();
    ASSERT_NE(store::Db(), nullptr);
    std::string error;
    ASSERT_TRUE(store::ExecSchema(store::Db(),
                                  "CREATE TABLE probe (\n  id INTEGER PRIMARY KEY,\n  n INTEGER,\n"
                                  "  t TEXT,\n  b BLOB\n);",
                                  &error))
        << error;
  }
  void TearDown() override { store::UseDatabase(std::string()); }
};

TEST_F(StoreBackendTest, ValuesRoundTrip) {
  store::Connection* db = store::Db();
  const std::string blob("\0\x01\xff\x7f'\\x", 7);
  const std::string text = "it's \"quoted\" \\ ? $1 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  struct Row {
    int64_t n;
    std::string t;
  };
  const Row kRows[] = {{INT64_MIN, text}, {INT64_MAX, ""}, {0, "?"}, {-1, "--"}};
  for (const Row& r : kRows) {
    store::Stmt insert(db, "INSERT INTO probe (n, t, b) VALUES (?, ?, ?)");
    ASSERT_TRUE(insert.Bind(1, r.n).Bind(2, r.t).BindBlob(3, blob.data(), blob.size()).Run())
        << store::ErrorMessage(db);
    EXPECT_EQ(store::Changes(db), 1);
  }
  store::Stmt nullRow(db, "INSERT INTO probe (n, t, b) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(nullRow.BindNull(1).BindNull(2).BindNull(3).Run()) << store::ErrorMessage(db);

  store::Stmt read(db, "SELECT n, t, b FROM probe ORDER BY id");
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.n);
    ASSERT_EQ(read.Step(), store::kRow);
    EXPECT_EQ(read.Int(0), r.n);
    EXPECT_EQ(read.Text(1), r.t);
    ASSERT_EQ(read.Bytes(2), static_cast<int>(blob.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(read.Blob(2)), blob.size()), blob);
    EXPECT_FALSE(read.IsNull(1));
  }
  ASSERT_EQ(read.Step(), store::kRow);
  EXPECT_TRUE(read.IsNull(0));
  EXPECT_TRUE(read.IsNull(1));
  EXPECT_TRUE(read.IsNull(2));
  EXPECT_EQ(read.Step(), store::kDone);

  // Text sorts byte by byte, as SQLite sorts it, whatever the locale.
  store::Stmt order(db, "SELECT t FROM probe WHERE t IN ('a', 'B', '_', 'b') ORDER BY t");
  for (const char* t : {"a", "B", "_", "b"}) {
    store::Stmt add(db, "INSERT INTO probe (t) VALUES (?)");
    ASSERT_TRUE(add.Bind(1, std::string(t)).Run());
  }
  std::string sorted;
  while (order.Step() == store::kRow) sorted += order.Text(0);
  EXPECT_EQ(sorted, "B_ab");
}

TEST_F(StoreBackendTest, ChangesAndGeneratedKeys) {
  store::Connection* db = store::Db();
  store::Stmt generated(db, "INSERT INTO probe (n) VALUES (1)");
  ASSERT_TRUE(generated.Run());
  const int64_t first = store::LastInsertId(db);
  EXPECT_GT(first, 0);
  // A key given explicitly moves the generated ones past it.
  store::Stmt explicitKey(db, "INSERT INTO probe (id, n) VALUES (?, 2)");
  ASSERT_TRUE(explicitKey.Bind(1, first + 100).Run());
  store::Stmt next(db, "INSERT INTO probe (n) VALUES (3)");
  ASSERT_TRUE(next.Run()) << store::ErrorMessage(db);
  EXPECT_GT(store::LastInsertId(db), first + 100);

  store::Stmt update(db, "UPDATE probe SET n = n + 10 WHERE n >= 2");
  ASSERT_TRUE(update.Run());
  EXPECT_EQ(store::Changes(db), 2);
  store::Stmt select(db, "SELECT count(*) FROM probe");
  ASSERT_EQ(select.Step(), store::kRow);
  EXPECT_EQ(select.Int(0), 3);
  EXPECT_EQ(store::Changes(db), 2);  // a query changes nothing
  store::Stmt none(db, "DELETE FROM probe WHERE n = 99");
  ASSERT_TRUE(none.Run());
  EXPECT_EQ(store::Changes(db), 0);
}

TEST_F(StoreBackendTest, FailuresAndSavepoints) {
  store::Connection* db = store::Db();
  {
    store::Transaction outer(db);
    ASSERT_TRUE(outer.ok());
    store::Stmt a(db, "INSERT INTO probe (id, n) VALUES (1, 1)");
    ASSERT_TRUE(a.Run());
    {
      store::Transaction inner(db);
      store::Stmt duplicate(db, "INSERT INTO probe (id, n) VALUES (1, 2)");
      const int rc = duplicate.Step();
      EXPECT_EQ(rc, store::kConstraint) << store::ErrorMessage(db);
      EXPECT_EQ(store::ErrorForCode(rc), store::kErrFailed);
    }  // rolled back to its savepoint: the outer transaction goes on
    store::Stmt b(db, "INSERT INTO probe (id, n) VALUES (2, 2)");
    EXPECT_TRUE(b.Run()) << store::ErrorMessage(db);
    EXPECT_TRUE(outer.Commit()) << store::ErrorMessage(db);
  }
  store::Stmt sum(db, "SELECT sum(n) FROM probe");
  ASSERT_EQ(sum.Step(), store::kRow);
  EXPECT_EQ(sum.Int(0), 3);

  store::Stmt broken(db, "SELECT no_such_column FROM probe");
  EXPECT_NE(broken.ok() ? broken.Step() : store::kError, store::kRow);
  // The connection is still usable after a failed statement.
  store::Stmt again(db, "SELECT count(*) FROM probe");
  ASSERT_EQ(again.Step(), store::kRow);
  EXPECT_EQ(again.Int(0), 2);
  {
    store::ReadTransaction snapshot(db);
    EXPECT_TRUE(snapshot.ok());
    store::Stmt read(db, "SELECT count(*) FROM probe");
    ASSERT_EQ(read.Step(), store::kRow);
    EXPECT_EQ(read.Int(0), 2);
  }
  EXPECT_FALSE(db->InTransaction());
}

// The PostgreSQL password never appears on a command line: init refuses a
// connection string holding one, and a password file others can read.
TEST_F(StoreBackendTest, InitRefusesPasswordsInTheOpen) {
  TempDir root;
  // Every spelling libpq reads as a password, and a string it cannot read:
  // refused before anything is made, the string never repeated.
  struct Case {
    const char* locator;
    const char* reason;
  };
  const Case cases[] = {
      {"postgresql://console:secret@127.0.0.1:1/console", "no password"},
      {"postgresql://console@127.0.0.1:1/console?password=secret", "no password"},
      {"postgresql://console@127.0.0.1:1/console?pass%77ord=secret", "no password"},
      {"postgres://console@127.0.0.1:1/console?host=x&%70assword=secret", "no password"},
      {"postgresql://console@127.0.0.1:1/console?sslpassword=secret", "no password"},
      {"postgresql://console@127.0.0.1:1/console?secret=%zz", "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    const RunResult run = RunProgram(
        ConsolectlPath(), {"init", "--root", root.path() + "c", "--store", c.locator}, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(root.path() + "c"));
  }
  // store copy reads its target the same way.
  ASSERT_EQ(RunProgram(ConsolectlPath(), {"init", "--root", root.path() + "e"}, {}).exitCode, 0);
  const RunResult copy = RunProgram(ConsolectlPath(),
                                    {"--root", root.path() + "e", "store", "copy", "--to",
                                     "postgresql://console@127.0.0.1:1/console?pass%77ord=secret"},
                                    {});
  EXPECT_EQ(copy.exitCode, 1);
  EXPECT_NE(copy.err.find("no password"), std::string::npos) << copy.err;
  EXPECT_EQ(copy.err.find("secret"), std::string::npos) << copy.err;

  ASSERT_TRUE(WriteFile(root.path() + "pass", "secret\n"));
  chmod((root.path() + "pass").c_str(), 0644);
  const RunResult open = RunProgram(
      ConsolectlPath(),
      {"init", "--root", root.path() + "d", "--store", "postgresql://console@127.0.0.1:1/console",
       "--store-password-file", root.path() + "pass"},
      {});
  EXPECT_NE(open.exitCode, 0);
  EXPECT_NE(open.err.find("readable by others"), std::string::npos) << open.err;
}

}  // namespace
}  // namespace testsupport
