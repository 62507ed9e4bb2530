// backup_test.cpp: `consolectl backup` and `restore` through the real
// binary: a backup taken while eight writers change the console restores to
// the console as it was at one instant; a damaged archive is refused with
// nothing written; a restored console answers as its source did and opens
// the deployment passwords stored in it.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/secret_box.h"
#include "tests/support/cgi_console.h"
#include "tests/support/postgres_server.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A store_worker running on its own, its output in a file.
struct Writer {
  pid_t pid = -1;
  std::string out;

  Writer(const std::string& root, const std::string& mode, int worker, int count)
      : out(root + "writer-" + std::to_string(worker) + ".out") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{CgiProgram("store_worker"), mode, std::to_string(worker),
                                  std::to_string(count)};
    std::vector<std::string> env{"CONSOLE_ROOT=" + root, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Writer() { Wait(); }
  int Wait() {
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  size_t Lines() const {
    std::ifstream in(out);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
};

// Rows of a query on the SQLite database at `path`, each row's columns
// joined by '|'.
std::vector<std::string> Query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

class BackupTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    // The SQLite cases once; a console on PostgreSQL has its own below.
    if (PostgresRun()) GTEST_SKIP() << "the SQLite console's cases";
    CgiConsoleTest::SetUp();
  }
  RunResult Ctl(const std::string& root, std::vector<std::string> args) const {
    args.insert(args.begin(), {"--root", root});
    return RunProgram(ConsolectlPath(), args, {{"PATH", "/usr/bin:/bin"}}, {}, 120s);
  }
  std::string Backup() {
    const std::string file = scratch_.path() + "console.backup";
    const RunResult run = console_.Consolectl({"backup", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return file;
  }
  // A fixed set of requests answers byte for byte as on the source.
  void ExpectSameAnswers(const std::string& restored, const std::string& session) {
    static const char* const queries[] = {
        "req=ShowSubGroupsForGroup&xml=%3Cr%3E%3CGroupID%3E0%3C%2FGroupID%3E%3CShowSubgroup%3E1%"
        "3C%2FShowSubgroup%3E%3C%2Fr%3E",
        "req=GetClientListInXml&xml=%3Cr%3E%3CGroupID%3E0%3C%2FGroupID%3E%3CPageName%3Eclients%"
        "3C%2FPageName%3E%3C%2Fr%3E",
        "req=DownloadClientListInCsvFile",
        "req=DownloadAssetMgmtInCsv",
    };
    for (const char* query : queries) {
      SCOPED_TRACE(query);
      const auto answer = [&](const std::string& root) {
        return console_
            .RunCgi(CgiProgram("hubdesk.cgi"),
                    {{"REQUEST_METHOD", "GET"},
                     {"QUERY_STRING", std::string(query) + "&session=" + session},
                     {"CONSOLE_ROOT", root}})
            .out;
      };
      const std::string source = answer(console_.root());
      EXPECT_GT(source.size(), kStandardHeader.size() + 40);
      EXPECT_EQ(answer(restored), source);
    }
  }
  TempDir scratch_;
};

TEST_F(BackupTest, TakenUnderEightWritersRestoresOneInstant) {
  constexpr int kCount = 250;
  std::vector<std::unique_ptr<Writer>> writers;
  for (int w = 0; w < 8; ++w)
    writers.push_back(
        std::make_unique<Writer>(console_.root(), w < 4 ? "groups" : "actions", w, kCount));
  for (const auto& w : writers) ASSERT_GT(w->pid, 0);
  // Once every writer has made a change, the backup runs among them.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (const auto& w : writers)
    while (w->Lines() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
  std::vector<size_t> before;
  for (const auto& w : writers) before.push_back(w->Lines());
  const std::string file = Backup();
  for (const auto& w : writers) ASSERT_EQ(w->Wait(), 0);

  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string restored = scratch_.path() + "restored/";
  const RunResult restore = Ctl(restored, {"restore", file});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  const std::string db = restored + "data/console.db";
  EXPECT_EQ(Query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Query(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});

  // Each writer's changes in the copy are the first n it made, n at least
  // what it had reported when the backup started: the copy is the console
  // at one instant, with no change missing in the middle and none in part.
  size_t restoredTotal = 0;
  for (int w = 0; w < 8; ++w) {
    SCOPED_TRACE("writer " + std::to_string(w));
    const std::string sql = w < 4 ? "SELECT substr(name, instr(name, '#') + 1) FROM console_groups "
                                    "WHERE name LIKE 'grüppe ''w" +
                                        std::to_string(w) + "''%'"
                                  : "SELECT action_detail - " + std::to_string(w * 100000) +
                                        " FROM client_actions WHERE guid LIKE '{W" +
                                        std::to_string(w) + "-%'";
    std::set<int> made;
    for (const std::string& row : Query(db, sql)) made.insert(std::stoi(row));
    EXPECT_GE(made.size(), before[static_cast<size_t>(w)]);
    if (!made.empty()) {
      EXPECT_EQ(*made.begin(), 0);
      EXPECT_EQ(*made.rbegin(), static_cast<int>(made.size()) - 1);
    }
    restoredTotal += made.size();
  }
  EXPECT_GT(restoredTotal, 0u);
  // The source kept every change.
  EXPECT_EQ(Query(console_.DatabasePath(),
                  "SELECT count(*) FROM console_groups WHERE name "
                  "LIKE 'grüppe%'"),
            std::vector<std::string>{std::to_string(4 * kCount)});
}

TEST_F(BackupTest, DamagedArchiveIsRefusedWithNothingWritten) {
  const std::string file = Backup();
  const std::string whole = ReadFile(file);
  ASSERT_GT(whole.size(), 4096u);
  const size_t manifest = whole.rfind("console-backup 1\n");
  ASSERT_NE(manifest, std::string::npos);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const auto flipped = [&](size_t at) {
    std::string bytes = whole;
    bytes[at] ^= 0x01;
    return bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut_in_half", whole.substr(0, whole.size() / 2)},
      {"without_end_blocks", whole.substr(0, whole.size() - 1024)},
      {"database_byte_changed", flipped(512 + 4096)},
      {"manifest_sum_changed", flipped(manifest + 20)},
      {"header_changed", flipped(0)},
      {"not_an_archive", std::string(8192, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = scratch_.path() + c.name;
    ASSERT_TRUE(WriteFile(damaged, c.bytes));
    const std::string parent = scratch_.path() + "into-" + c.name + "/";
    const RunResult run = Ctl(parent + "root", {"restore", damaged});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("nothing restored"), std::string::npos) << run.err;
    // Neither the root nor a half-written staging folder is left.
    EXPECT_TRUE(!fs::exists(parent) || fs::is_empty(parent)) << parent;
  }
}

TEST_F(BackupTest, RestoredConsoleAnswersAsTheSourceAndOpensStoredPasswords) {
  ASSERT_EQ(
      console_.Consolectl({"demo", "--clients", "40", "--groups", "3", "--seed", "5"}).exitCode, 0);
  // Two queued installations, their account's password sealed under the
  // console's key as the deployment page stores it.
  Writer install(console_.root(), "installs", 1, 2);
  ASSERT_EQ(install.Wait(), 0);
  secretbox::UseKeyFile(console_.root() + "config/secret.key");
  std::string sealedSecret;
  ASSERT_TRUE(secretbox::Seal("secret", sealedSecret));
  secretbox::UseKeyFile(std::string());
  SqlRows("UPDATE rm_install_accounts SET password = ?1", {sealedSecret});
  ASSERT_TRUE(WriteFile(console_.root() + "clientbuild/clagnt.ini", "[agent]\nlimit=0\n"));
  const std::string session = std::to_string(console_.NewSession());
  const std::string file = Backup();

  const std::string restored = scratch_.path() + "restored/";
  RunResult run = Ctl(restored, {"restore", file});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(restored + "clientbuild/clagnt.ini"), "[agent]\nlimit=0\n");
  EXPECT_EQ(ReadFile(restored + "config/secret.key"),
            ReadFile(console_.root() + "config/secret.key"));
  struct stat st;
  ASSERT_EQ(stat((restored + "config/secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(restored + "hubdesk.cgi"));
  const RunResult check = Ctl(restored, {"check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;

  ExpectSameAnswers(restored, session);

  // The stored deployment password opens with the restored key.
  const std::vector<std::string> sealed =
      Query(restored + "data/console.db", "SELECT password FROM rm_install_accounts");
  ASSERT_EQ(sealed.size(), 2u);
  secretbox::UseKeyFile(restored + "config/secret.key");
  std::string plain, why;
  EXPECT_TRUE(secretbox::Open(sealed[0], plain, &why)) << why << ": " << sealed[0];
  EXPECT_EQ(plain, "secret");
  secretbox::UseKeyFile(std::string());

  // A root that holds a console is kept unless --force.
  run = Ctl(restored, {"restore", file});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("holds a console"), std::string::npos) << run.err;
  run = Ctl(restored, {"restore", "--force", file});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A console on PostgreSQL is backed up into the same archive (its data as
// an SQLite database), which restores onto SQLite and, with --store, into
// another PostgreSQL database, answering as the source either way.
class BackupPostgresTest : public BackupTest {
 protected:
  void SetUp() override {
    if (!PostgresRun()) GTEST_SKIP() << "runs in the PostgreSQL run";
    CgiConsoleTest::SetUp();
  }
};

TEST_F(BackupPostgresTest, ArchiveRestoresOntoSqliteAndIntoPostgres) {
  ASSERT_TRUE(console_.OnPostgres());
  ASSERT_EQ(
      console_.Consolectl({"demo", "--clients", "40", "--groups", "3", "--seed", "5"}).exitCode, 0);
  const std::string session = std::to_string(console_.NewSession());
  const std::string file = Backup();

  const std::string onSqlite = scratch_.path() + "sqlite/";
  RunResult run = Ctl(onSqlite, {"restore", file});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(onSqlite + "config/console.conf").find("postgresql://"), std::string::npos);
  EXPECT_EQ(Query(onSqlite + "data/console.db", "PRAGMA integrity_check"),
            std::vector<std::string>{"ok"});
  ExpectSameAnswers(onSqlite, session);

  TestPostgresDatabase target;
  ASSERT_TRUE(target.ok()) << target.error();
  const std::string onPostgres = scratch_.path() + "postgres/";
  run = Ctl(onPostgres, {"restore", file, "--store", target.locator()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(ReadFile(onPostgres + "config/console.conf").find("store = " + target.locator()),
            std::string::npos);
  ExpectSameAnswers(onPostgres, session);
  EXPECT_EQ(Ctl(onPostgres, {"check"}).exitCode, 0);
}

}  // namespace
}  // namespace testsupport
