// consolectl_test.cpp: the real consolectl binary: init and the root it
// makes, sessions, the payload key, migrate, its errors, and what the
// service libraries report when the database is gone or foreign.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"
#include "services/ledger.h"
#include "services/store/schema.h"
#include "services/store/store.h"
#include "tests/support/console_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ConsoleTest;
using testsupport::ReadFile;
using testsupport::RunResult;

// Runs `sql` on a console database (file or PostgreSQL) on a connection of
// its own; the integer result of the last row, or -1.
int64_t Sql(const std::string& locator, const std::string& sql) {
  int64_t value = -1;
  std::string error;
  if (auto db = store::Open(locator, /*requireCurrent=*/false, &error)) {
    store::Stmt stmt(db.get(), sql);
    while (stmt.Step() == store::kRow) value = stmt.Int(0);
  }
  return value;
}

// The statement that marks a console database as made by a newer build.
std::string NewerSchemaSql(const testsupport::TestConsole& console) {
  const std::string version = std::to_string(store::SchemaVersion() + 1);
  return console.OnPostgres() ? "UPDATE console_store SET schema_version = " + version
                              : "PRAGMA user_version = " + version;
}

// A failed command: non-zero, nothing on stdout, one "consolectl: " line.
void ExpectOneLineFailure(const RunResult& run) {
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("consolectl: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
}

std::string KeyFromLibrary() {
  char* text = nullptr;
  uint32_t error = 0;
  if (!DBGetORBKeyValue(ledger::kPayloadKeyNumber, &text, &error))
    return "error " + std::to_string(error);
  const OrbKey key(text);
  return key.get();
}

bool IsKeyText(const std::string& key) {
  return key.size() == ledger::kRandomOrbKeyLength &&
         std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(c); });
}

TEST_F(ConsoleTest, InitMakesACompleteRoot) {
  const std::string& root = console_.root();
  for (const char* dir : hostpaths::kAllDirs) EXPECT_TRUE(fs::is_directory(root + dir)) << dir;
  EXPECT_EQ(
      ReadFile(root + "config/console.conf"),
      consoleconfig::DefaultFileText() + console_.StoreConfig() + testsupport::kTestConsoleConfig);

  // The string tables are those of the source tree at build time.
  for (const char* table : {"uistrings.tsv", "msgcatalog.tsv"}) {
    SCOPED_TRACE(table);
    const std::string source = testsupport::SourcePath(std::string("resources/") + table);
    EXPECT_EQ(fs::exists(root + table), fs::exists(source));
    if (fs::exists(source)) {
      EXPECT_EQ(ReadFile(root + table), ReadFile(source));
    }
  }

  if (console_.OnPostgres()) {
    EXPECT_EQ(Sql(console_.DatabaseLocator(), "SELECT schema_version FROM console_store"),
              store::SchemaVersion());
    EXPECT_EQ(Sql(console_.DatabaseLocator(), "SELECT application_id FROM console_store"),
              store::kApplicationId);
  } else {
    EXPECT_EQ(Sql(console_.DatabasePath(), "PRAGMA user_version"), store::SchemaVersion());
    EXPECT_EQ(Sql(console_.DatabasePath(), "PRAGMA application_id"), store::kApplicationId);
  }
  console_.UseInThisProcess();
  EXPECT_TRUE(IsKeyText(KeyFromLibrary())) << KeyFromLibrary();

  // Programs built beside consolectl are copied, executable; absent ones are not.
  for (const char* program : {"hubdesk.cgi", "fieldkit.cgi"}) {
    SCOPED_TRACE(program);
    const std::string built = testsupport::CgiProgram(program);
    ASSERT_EQ(fs::exists(root + program), fs::exists(built));
    if (!fs::exists(built)) continue;
    struct stat st;
    ASSERT_EQ(stat((root + program).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(ReadFile(root + program) == ReadFile(built));
  }
}

TEST(ConsolectlInitTest, RefusesANonEmptyRoot) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir.path() + "notes.txt", "mine"));
  const RunResult run =
      testsupport::RunProgram(testsupport::ConsolectlPath(), {"init", "--root", dir.path()}, {});
  ExpectOneLineFailure(run);
  EXPECT_NE(run.err.find("not empty"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir.path() + hostpaths::kConfigDir));
  EXPECT_EQ(ReadFile(dir.path() + "notes.txt"), "mine");
}

// --force rewrites configuration and tables but keeps the database with its
// sessions and key.
TEST_F(ConsoleTest, InitForceKeepsTheDatabase) {
  const int32_t session = console_.NewSession();
  ASSERT_NE(session, 0);
  const std::string key = console_.Consolectl({"key", "show"}).out;
  const std::string config = console_.root() + "config/console.conf";
  ASSERT_TRUE(testsupport::WriteFile(config, console_.StoreConfig() + "session_ttl = 5\n"));

  ExpectOneLineFailure(console_.Consolectl({"init"}));
  const RunResult run = console_.Consolectl({"init", "--force"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(config), consoleconfig::DefaultFileText() + console_.StoreConfig());
  EXPECT_EQ(console_.Consolectl({"key", "show"}).out, key);
  console_.UseInThisProcess();
  EXPECT_EQ(CheckLoginSession(session), 1);
}

// The database holds the payload key, live sessions and passwords: only its
// owner reads it; logs are not for everyone either. SQLite's side files
// take the database file's mode.
TEST_F(ConsoleTest, InitGivesSecretsTheLeastAccess) {
  if (console_.OnPostgres()) GTEST_SKIP() << "the modes of the SQLite database's files";
  const std::string& root = console_.root();
  // A second connection keeps the side files (-wal, -shm) while it lives.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(console_.DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM login_sessions", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_NE(console_.NewSession(), 0);
  const struct {
    const char* path;
    mode_t mode;
  } expected[] = {
      {"data", 0700},
      {"data/console.db", 0600},
      {"data/console.db-wal", 0600},
      {"data/console.db-shm", 0600},
      {"logs", 0750},
      {"installerlogs", 0750},
      {"reports", 0750},
      {"config", 0755},
      {"config/console.conf", 0644},
      {"config/secret.key", 0600},
      {"clientbuild", 0755},
      {"hubdesk.cgi", 0755},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    struct stat st;
    ASSERT_EQ(stat((root + e.path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, e.mode);
  }
  sqlite3_close(db);
  // Nothing below the root is writable by others, nothing below data/ or
  // logs/ readable by them.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    const std::string relative = path.substr(root.size());
    if (relative.rfind("data/", 0) == 0 || relative.rfind("logs/", 0) == 0 ||
        relative == "config/secret.key") {
      EXPECT_EQ(st.st_mode & S_IRWXO, 0u);
    }
  }
}

// An idle time too large for the expiry is cut to ten years instead of
// overflowing into a session that is dead when handed out.
TEST_F(ConsoleTest, HugeSessionTtlIsCut) {
  ASSERT_TRUE(
      testsupport::WriteFile(console_.root() + "config/console.conf",
                             console_.StoreConfig() + "session_ttl = 9223372036854775807\n"));
  const int32_t session = console_.NewSession();
  ASSERT_NE(session, 0);
  console_.UseInThisProcess();
  EXPECT_EQ(CheckLoginSession(session), 1);
  std::vector<docwalk::SessionInfo> sessions;
  uint32_t error = 0;
  ASSERT_TRUE(docwalk::ListLoginSessions(sessions, &error));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].ttlSeconds, consoleconfig::kMaxSessionTtl);
}

// A session check reads; it writes only when the expiry is due to slide.
// So requests go on while another writer holds the database (a long
// change, a store copy) instead of each waiting for the write lock.
TEST_F(ConsoleTest, SessionCheckWritesOnlyWhenTheSlideIsDue) {
  if (console_.OnPostgres()) GTEST_SKIP() << "holds SQLite's write lock from a second connection";
  const int32_t session = console_.NewSession({"--ttl", "3600"});
  ASSERT_NE(session, 0);
  console_.UseInThisProcess();
  sqlite3* other = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(console_.DatabasePath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  const auto expiresAt = [&] {
    store::Stmt read(store::Db(), "SELECT expires_at FROM login_sessions WHERE session_id = ?1");
    read.Bind(1, session);
    return read.Step() == store::kRow ? read.Int(0) : int64_t{-1};
  };
  const int64_t before = expiresAt();
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Fresh, the slide is not due: the check answers without the lock. (It
  // used to wait the 30 s busy timeout here, for an update of nothing.)
  auto check = std::async(std::launch::async, [&] { return CheckLoginSession(session); });
  const bool answered = check.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(answered);
  EXPECT_EQ(check.get(), 1);
  EXPECT_EQ(expiresAt(), before);
  // Once a tenth of the idle time has gone, the check moves the expiry.
  ASSERT_EQ(sqlite3_exec(other, "UPDATE login_sessions SET expires_at = expires_at - 400", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(CheckLoginSession(session), 1);
  EXPECT_GE(expiresAt(), before);
  sqlite3_close(other);
}

// A session whose expiry was written while the clock ran a day ahead lives
// its idle time from the first check after the clock is back, not the day.
TEST_F(ConsoleTest, ExpiryFromAClockAheadIsBroughtBack) {
  const int32_t session = console_.NewSession({"--ttl", "3600"});
  ASSERT_NE(session, 0);
  console_.UseInThisProcess();
  const auto expiresAt = [&] {
    store::Stmt read(store::Db(), "SELECT expires_at FROM login_sessions WHERE session_id = ?1");
    read.Bind(1, session);
    return read.Step() == store::kRow ? read.Int(0) : int64_t{-1};
  };
  store::Stmt ahead(store::Db(),
                    "UPDATE login_sessions SET expires_at = expires_at + 86400 "
                    "WHERE session_id = ?1");
  ahead.Bind(1, session);
  ASSERT_TRUE(ahead.Run());
  const int64_t now = store::Now();
  EXPECT_EQ(CheckLoginSession(session), 1);
  EXPECT_LE(expiresAt(), store::Now() + 3600);
  EXPECT_GE(expiresAt(), now + 3600);
}

TEST_F(ConsoleTest, SessionNewListEnd) {
  const int32_t first = console_.NewSession({"--user", "alice", "--type", "3", "--ttl", "600"});
  const int32_t second = console_.NewSession();
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  ASSERT_NE(first, second);

  const RunResult list = console_.Consolectl({"session", "list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const auto rows = nlohmann::json::parse(list.out);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    const bool isFirst = row["session"] == first;
    EXPECT_EQ(row["user"], isFirst ? "alice" : "admin");
    EXPECT_EQ(row["type"], isFirst ? 3 : 1);
    // Without --ttl the configuration's session_ttl applies.
    const int64_t ttl = isFirst ? 600 : consoleconfig::kDefaultSessionTtl;
    EXPECT_EQ(row["ttl"], ttl);
    EXPECT_EQ(row["expires"].get<int64_t>() - row["created"].get<int64_t>(), ttl);
    EXPECT_EQ(row["alive"], true);
  }
  const RunResult table = console_.Consolectl({"session", "list"});
  EXPECT_NE(table.out.find(std::to_string(first) + "\talice\t3\t600\t"), std::string::npos)
      << table.out;

  console_.UseInThisProcess();
  EXPECT_EQ(CheckLoginSession(first), 1);
  const RunResult end = console_.Consolectl({"session", "end", std::to_string(first)});
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(CheckLoginSession(first), 0);
  EXPECT_EQ(CheckLoginSession(second), 1);
  ExpectOneLineFailure(console_.Consolectl({"session", "end", std::to_string(first)}));
}

// Expiry seen through the library, with the clock moved in the database
// rather than by sleeping.
TEST_F(ConsoleTest, SessionExpiryAndSlidingWindow) {
  const int32_t session = console_.NewSession({"--ttl", "1800"});
  ASSERT_NE(session, 0);
  console_.UseInThisProcess();
  const std::string where = " WHERE session_id = " + std::to_string(session);
  const auto expiresIn = [&] {
    return Sql(console_.DatabaseLocator(), "SELECT expires_at FROM login_sessions" + where) -
           store::Now();
  };

  // Nearly idle-timed-out: a check keeps it alive and slides the expiry.
  Sql(console_.DatabaseLocator(),
      "UPDATE login_sessions SET expires_at = " + std::to_string(store::Now() + 10) + where);
  EXPECT_EQ(CheckLoginSession(session), 1);
  EXPECT_GT(expiresIn(), 1700);

  // Past its expiry: dead, and a check does not revive it.
  Sql(console_.DatabaseLocator(),
      "UPDATE login_sessions SET expires_at = " + std::to_string(store::Now() - 1) + where);
  EXPECT_EQ(CheckLoginSession(session), 0);
  EXPECT_EQ(CheckLoginSession(session), 0);
  EXPECT_LT(expiresIn(), 0);
  const auto rows = nlohmann::json::parse(console_.Consolectl({"session", "list", "--json"}).out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["alive"], false);
}

// Stored texts reach the administrator's terminal as text: in every table a
// control character (ESC, BEL, DEL, the one-character CSI U+009B) is '?' and
// a tab or line break a blank, so no row rewrites the screen or splits; the
// JSON listing escapes them as JSON does and keeps the text.
TEST_F(ConsoleTest, TablesShowControlCharactersAsText) {
  const std::string user =
      "\x1B[2K\x1B]0;owned\x07x\xC2\x9B"
      "31m\x7F\xC3\xA9";
  const std::string message = "line 1\nline\t2\r\x1B[1A";
  {
    std::string error;
    const auto db = store::Open(console_.DatabaseLocator(), /*requireCurrent=*/true, &error);
    ASSERT_TRUE(db) << error;
    store::Stmt insert(db.get(),
                       "INSERT INTO server_events (event_time, event_kind, message, acting_user) "
                       "VALUES (?1, 1, ?2, ?3)");
    insert.Bind(1, int64_t{1767225600}).Bind(2, message).Bind(3, user);
    ASSERT_EQ(insert.Step(), store::kDone);
  }
  const std::string shownUser = "?[2K?]0;owned?x?31m?\xC3\xA9";
  EXPECT_EQ(console_.Consolectl({"events"}).out,
            "time\tkind\tuser\tmessage\n2026-01-01T00:00:00Z\t1\t" + shownUser +
                "\tline 1 line 2 ?[1A\n");
  const RunResult json = console_.Consolectl({"events", "--json"});
  EXPECT_EQ(json.out.find('\x1B'), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\\u001b[2K\\u001b]0;owned\\u0007x"), std::string::npos) << json.out;
  const auto events = nlohmann::json::parse(json.out);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["user"], user);
  EXPECT_EQ(events[0]["message"], message);

  const int32_t session = console_.NewSession({"--user", user});
  ASSERT_NE(session, 0);
  EXPECT_NE(console_.Consolectl({"session", "list"})
                .out.find(std::to_string(session) + "\t" + shownUser + "\t"),
            std::string::npos);
}

TEST_F(ConsoleTest, KeyShowAndRotate) {
  const RunResult shown = console_.Consolectl({"key", "show"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  ASSERT_EQ(shown.out.back(), '\n');
  const std::string key = shown.out.substr(0, shown.out.size() - 1);
  EXPECT_TRUE(IsKeyText(key)) << key;
  console_.UseInThisProcess();
  EXPECT_EQ(KeyFromLibrary(), key);

  ASSERT_EQ(console_.Consolectl({"key", "rotate"}).exitCode, 0);
  const std::string rotated = console_.Consolectl({"key", "show"}).out;
  EXPECT_NE(rotated, shown.out);
  EXPECT_EQ(KeyFromLibrary() + "\n", rotated);
}

TEST_F(ConsoleTest, Migrate) {
  const std::string current = std::to_string(store::SchemaVersion());
  RunResult run = console_.Consolectl({"migrate"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "schema " + current + " -> " + current + "\n");

  // A database from a newer build is refused, not rewound.
  Sql(console_.DatabaseLocator(), NewerSchemaSql(console_));
  ExpectOneLineFailure(console_.Consolectl({"migrate"}));
}

TEST_F(ConsoleTest, CommandLineFailures) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // the whole stderr line, or nullptr for any one line
  };
  const Case kCases[] = {
      {{"frobnicate"}, "consolectl: unknown command: frobnicate\n"},
      {{"session", "frobnicate"}, "consolectl: unknown command: session frobnicate\n"},
      {{"session"},
       "consolectl: session: a subcommand is required (see consolectl session --help)\n"},
      {{"session", "end", "abc"}, nullptr},
      {{"session", "end", "12345"}, "consolectl: session 12345: no such session\n"},
      {{"session", "new", "--ttl", "0"}, nullptr},
      {{"session", "new", "--type", "70000"}, nullptr},
      {{"key", "show", "extra"}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const RunResult run = console_.Consolectl(c.args);
    ExpectOneLineFailure(run);
    if (c.error) {
      EXPECT_EQ(run.err, c.error);
    }
  }

  // The root: --root, else CONSOLE_ROOT, else an error.
  const std::string consolectl = testsupport::ConsolectlPath();
  const RunResult noRoot = testsupport::RunProgram(consolectl, {"key", "show"}, {});
  ExpectOneLineFailure(noRoot);
  EXPECT_EQ(noRoot.err, "consolectl: no console root: give --root or set CONSOLE_ROOT\n");
  const RunResult fromEnv =
      testsupport::RunProgram(consolectl, {"key", "show"}, {{"CONSOLE_ROOT", console_.root()}});
  EXPECT_EQ(fromEnv.exitCode, 0) << fromEnv.err;

  // Help works on every command and needs no root.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"init", "--help"}, {"session", "new", "--help"}, {"key", "--help"}}) {
    const RunResult help = testsupport::RunProgram(consolectl, args, {});
    EXPECT_EQ(help.exitCode, 0) << args[0];
    EXPECT_NE(help.out.find("Usage: consolectl"), std::string::npos) << help.out;
  }
}

// A database that is missing, not a console database, or at another
// schema is unreachable: error 3 for the key, no live session, and
// consolectl says so.
TEST(ConsoleDatabaseTest, UnusableDatabaseIsUnreachable) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> spoil;
  };
  const Case kCases[] = {
      {"missing", [](const std::string& path) { fs::remove(path); }},
      {"not_sqlite",
       [](const std::string& path) { testsupport::WriteFile(path, "just some text\n"); }},
      {"other_sqlite",
       [](const std::string& path) {
         fs::remove(path);
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE login_sessions (session_id INTEGER)", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       }},
      {"newer_schema",
       [](const std::string& path) {
         Sql(path, "PRAGMA user_version = " + std::to_string(store::SchemaVersion() + 1));
       }},
  };
  if (testsupport::PostgresRun()) GTEST_SKIP() << "spoils the SQLite database file";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::TestConsole console;
    ASSERT_TRUE(console.ok()) << console.initResult().err;
    const int32_t session = console.NewSession();
    ASSERT_NE(session, 0);
    c.spoil(console.DatabasePath());

    console.UseInThisProcess();
    char* text = nullptr;
    uint32_t error = 0;
    EXPECT_FALSE(DBGetORBKeyValue(ledger::kPayloadKeyNumber, &text, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(CheckLoginSession(session), 0);

    const RunResult show = console.Consolectl({"key", "show"});
    ExpectOneLineFailure(show);
    EXPECT_NE(show.err.find("cannot be used"), std::string::npos) << show.err;
    ExpectOneLineFailure(console.Consolectl({"session", "new"}));
  }
}

}  // namespace
