// server_event_test.cpp: server events written by a statically linked CGI
// program (the spine test program's "event" command) through the report
// module of a console root made by `consolectl init`, read back with
// `consolectl events`; and the module sharing the program's one SQLite.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/cgi_console.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

const std::string kTrue = kStandardHeader + kTrueAnswer;
const std::string kFalse = kStandardHeader + kFalseAnswer;

class ServerEventTest : public CgiConsoleTest {
 protected:
  CgiAnswer WriteEvent(const std::string& session, const std::string& computer,
                       Environment extra = {}) const {
    extra["REQUEST_METHOD"] = "GET";
    extra["QUERY_STRING"] = "req=event&session=" + session + "&computer=" + computer;
    return SplitAnswer(console_.RunCgi(CgiProgram("spinetest.cgi"), extra));
  }
};

TEST_F(ServerEventTest, EventAppearsWithItsUser) {
  ASSERT_TRUE(fs::exists(console_.root() + "digest.so"));  // installed by init
  ASSERT_TRUE(fs::exists(console_.root() + "msgcatalog.tsv"));
  const std::string session = std::to_string(console_.NewSession({"--user", "J\xC3\xBCrgen"}));
  const CgiAnswer result = WriteEvent(session, "PC-01%20%27a%27");
  EXPECT_EQ(result.out(), kTrue);
  EXPECT_EQ(result.exitCode, 0);

  const nlohmann::json events = Events();
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0]["user"], "J\xC3\xBCrgen");
  EXPECT_EQ(events[0]["kind"], 1);
  EXPECT_EQ(events[0]["message"],
            "Remote uninstallation of the client was started on computer PC-01 'a'.");
  EXPECT_NEAR(events[0]["time"].get<double>(), static_cast<double>(time(nullptr)), 60);

  // The table form and --since.
  const RunResult table = console_.Consolectl({"events"});
  EXPECT_NE(table.out.find("\t1\tJ\xC3\xBCrgen\tRemote uninstallation"), std::string::npos)
      << table.out;
  EXPECT_EQ(Events({"--since", std::to_string(time(nullptr) + 3600)}).size(), 0u);
  EXPECT_EQ(Events({"--since", "2000-01-01"}).size(), 1u);
  const RunResult bad = console_.Consolectl({"events", "--since", "yesterday"});
  EXPECT_NE(bad.exitCode, 0);
}

TEST_F(ServerEventTest, BrokenModuleFailsTheWriteNotTheRequest) {
  const std::string session = std::to_string(console_.NewSession());
  const std::string module = console_.root() + "digest.so";
  struct Case {
    const char* name;
    std::string installed;  // built module copied into the root; empty: none
  };
  const Case kCases[] = {
      {"no_module", ""},
      {"no_FreeReportObject", std::string(CONSOLE_BUILD_DIR) + "/digest_nofree.so"},
      {"not_a_module", console_.root() + "msgcatalog.tsv"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(module);
    if (!c.installed.empty()) fs::copy_file(c.installed, module);
    const CgiAnswer result = WriteEvent(session, "PC-02");
    EXPECT_EQ(result.out(), kFalse);  // a complete, normal answer
    EXPECT_EQ(result.exitCode, 0);
  }
  EXPECT_EQ(Events().size(), 0u);
}

TEST_F(ServerEventTest, MissingMessageWritesNoEvent) {
  const std::string session = std::to_string(console_.NewSession());
  ASSERT_TRUE(WriteFile(console_.root() + "msgcatalog.tsv", "1\tother\n"));
  EXPECT_EQ(WriteEvent(session, "PC-03").out(), kFalse);
  EXPECT_EQ(Events().size(), 0u);
}

// The module's store calls must bind to the program's own store and its
// connection: a connection of its own would wait for the program's write
// lock, and a second SQLite would not see the program's POSIX locks.
TEST_F(ServerEventTest, ModuleUsesTheProgramsStore) {
  const std::string session = std::to_string(console_.NewSession());
  const CgiAnswer result = WriteEvent(session, "PC-04", {{"LD_DEBUG", "bindings,files"}});
  EXPECT_EQ(result.out(), kTrue);
  const std::string program = CgiProgram("spinetest.cgi");
  const std::string module = console_.root() + "digest.so";
  for (const char* symbol :
       {"console_store_prepare", "console_store_step", "console_store_finalize"}) {
    SCOPED_TRACE(symbol);
    const std::string binding =
        "binding file " + module + " [0] to " + program + " [0]: normal symbol `" + symbol + "'";
    EXPECT_NE(result.err.find(binding), std::string::npos) << result.err.substr(0, 4000);
  }
  // The module neither needs nor binds to an SQLite of its own (a program
  // linked dynamically loads the shared library itself, for its own use).
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("libsqlite3") != std::string::npos) {
      EXPECT_EQ(line.find(module), std::string::npos) << line;
    }
  }
  // An SQLite console's program never loads the PostgreSQL client.
  if (!console_.OnPostgres()) {
    EXPECT_EQ(result.err.find("libpq"), std::string::npos);
  }
  EXPECT_EQ(Events().size(), 1u);
}

}  // namespace
}  // namespace testsupport
