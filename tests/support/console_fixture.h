// console_fixture.h: end-to-end test support. Runs real programs as a web
// server would (exact environment, body on stdin, exact output bytes back)
// and makes a fresh console root with the real `consolectl init`.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/postgres_server.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

struct RunResult {
  int exitCode = -1;  // the exit status; 128 + signal when killed; -1 when it could not start
  std::string out;    // standard output, byte for byte
  std::string err;    // standard error
  bool timedOut = false;
};

using Environment = std::map<std::string, std::string>;

inline constexpr std::chrono::milliseconds kRunTimeout{30000};

// The sanitizer options a sanitizer build's suite hands every program it
// runs (unless the program's environment names them itself).
inline constexpr const char* kSanitizerOptionNames[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS",
                                                        "LSAN_OPTIONS"};

// Runs `program` with `args` (argv[1...]) and exactly the environment `env`
// plus PATH from this process (unless `env` names PATH), writing `input` to
// its standard input and collecting both outputs. Never deadlocks on large
// inputs or outputs; a program still running after `timeout` is killed with
// its process group, and the result says timedOut. Returns when the program
// has exited, even if a child it started still holds the output pipes.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const Environment& env, std::string_view input = {},
                     std::chrono::milliseconds timeout = kRunTimeout);

// A program of the build tree: CONSOLE_BUILD_DIR "/" name.
std::string CgiProgram(std::string_view name);
std::string ConsolectlPath();
// A file of the source tree: CONSOLE_SOURCE_DIR "/" relativePath.
std::string SourcePath(std::string_view relativePath);

// What a test console adds to the configuration `consolectl init` writes:
// it reaches no machine beyond loopback, whatever a test asks.
inline constexpr const char* kTestConsoleConfig = "remote_install_allowed_networks = 127.0.0.0/8\n";

// The password the sign-in tests give their accounts. With the directory's
// and the SMB server's (slapd_server.h, remote_servers.h) and the console's
// own keys, it must never appear in the audit trail of any test console.
inline constexpr const char* kSigninTestPassword = "correct horse battery";

// A fresh console root in a temporary directory, made by `consolectl init`
// (with kTestConsoleConfig added) and removed with the object. In a
// PostgreSQL run (PostgresRun()) its data is in a database of its own on
// the run's test server (`consolectl init --store`), dropped with it. Before
// it is removed, every row of its audit trail is searched for the test passwords
// and the console's keys: finding one fails the test.
class TestConsole {
 public:
  TestConsole();
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // False when `consolectl init` failed; initResult() says how.
  bool ok() const { return ok_; }
  const RunResult& initResult() const { return init_; }
  // Ends with "/".
  const std::string& root() const { return dir_.path(); }
  std::string DatabasePath() const;
  // Where the console's data is: DatabasePath(), or the PostgreSQL
  // database's connection string.
  std::string DatabaseLocator() const;
  // Takes the console's data away from its programs: the SQLite file is
  // moved aside, or the configuration names a PostgreSQL database the
  // server does not have. False if that could not be done.
  bool MakeDatabaseUnreachable() const;
  bool OnPostgres() const { return postgres_ != nullptr; }
  // The lines `consolectl init` wrote into config/console.conf for the
  // store ("" on SQLite); a test that rewrites the file keeps them.
  const std::string& StoreConfig() const { return storeConfig_; }

  // Runs consolectl with "--root <root>" and `args`; the environment holds
  // only PATH.
  RunResult Consolectl(const std::vector<std::string>& args) const;

  // `consolectl session new` with `args` (e.g. {"--user", "bob"}); the
  // session number, or 0 after recording a test failure.
  int32_t NewSession(const std::vector<std::string>& args = {}) const;

  // Runs a CGI program: environment exactly `env` plus PATH, and
  // CONSOLE_ROOT = root() unless `env` names it. `body` goes to stdin; no
  // CONTENT_LENGTH is added (rows state what a web server would send).
  RunResult RunCgi(const std::string& programPath, Environment env,
                   std::string_view body = {}) const;

  // Points this process's store (store::UseDatabase) at this console's
  // database, so a test can call the service libraries on it directly.
  void UseInThisProcess() const;

 private:
  std::unique_ptr<TestPostgresDatabase> postgres_;  // dropped after the root is removed
  TempDir dir_;
  RunResult init_;
  std::string storeConfig_;
  bool ok_ = false;
};

// A GoogleTest fixture holding a fresh console per test; SetUp fails the
// test when the console could not be made.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TestConsole console_;
};

}  // namespace testsupport
