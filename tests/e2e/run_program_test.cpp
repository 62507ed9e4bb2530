// run_program_test.cpp: the end-to-end harness itself, on ordinary system
// programs: exact bytes both ways, no deadlock on large data, an exact
// environment, and a deadline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/cgi_console.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::SplitAnswer;

TEST(RunProgramTest, BytesExitCodeAndOutputs) {
  // Larger than any pipe buffer, with every byte value, both ways at once.
  std::string body;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) body.push_back(static_cast<char>(i * 7 % 256));
  RunResult run = RunProgram("/bin/cat", {}, {}, body);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out == body) << run.out.size();

  run = RunProgram("/bin/sh", {"-c", "printf 'a\\r\\nb'; printf oops >&2; exit 3"}, {});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "a\r\nb");
  EXPECT_EQ(run.err, "oops");

  // A program that never reads its input does not hang or kill the caller.
  run = RunProgram("/bin/true", {}, {}, body);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.timedOut);

  run = RunProgram("/nonexistent/program", {}, {});
  EXPECT_EQ(run.exitCode, 127);
}

TEST(RunProgramTest, DeadlineAndLeftoverChildren) {
  RunResult run = RunProgram("/bin/sleep", {"20"}, {}, {}, std::chrono::milliseconds(200));
  EXPECT_TRUE(run.timedOut);
  EXPECT_NE(run.exitCode, 0);

  // A background child still holding stdout does not keep the run waiting.
  run = RunProgram("/bin/sh", {"-c", "sleep 5 & echo started"}, {}, {},
                   std::chrono::milliseconds(3000));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "started\n");
}

// The header ends at the first blank line, however many lines it has; a
// blank line inside the body stays in the body.
TEST(SplitAnswerTest, HeaderEndsAtTheFirstBlankLine) {
  struct Case {
    const char* name;
    std::string out, header, body;
  };
  const Case cases[] = {
      {"one_line", "Content-Type: text/xml\n\n<a/>", "Content-Type: text/xml\n\n", "<a/>"},
      {"two_lines_body_with_blank", "A: 1\nB: 2\n\nx\n\ny", "A: 1\nB: 2\n\n", "x\n\ny"},
      {"header_only", "A: 1\n\n", "A: 1\n\n", ""},
      {"no_blank_line", "just text\n", "", "just text\n"},
      {"nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run;
    run.exitCode = 3;
    run.out = c.out;
    const testsupport::CgiAnswer answer = SplitAnswer(run);
    EXPECT_EQ(answer.header, c.header);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.out(), c.out);
    EXPECT_EQ(answer.exitCode, 3);
  }
}

class RunCgiTest : public testsupport::ConsoleTest {};

// What the row gives, and besides it only the sanitizer options a sanitizer
// build's suite hands its children.
std::string EnvironmentText(std::map<std::string, std::string> env) {
  for (const char* name : testsupport::kSanitizerOptionNames)
    if (const char* value = std::getenv(name)) env.emplace(name, value);
  std::string text;
  for (const auto& [name, value] : env) text += name + "=" + value + "\n";
  return text;
}

TEST_F(RunCgiTest, EnvironmentIsExactlyWhatTheRowGives) {
  const char* path = std::getenv("PATH");
  RunResult run = console_.RunCgi("/usr/bin/env", {{"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(run.out, EnvironmentText({{"CONSOLE_ROOT", console_.root()},
                                      {"PATH", path ? path : ""},
                                      {"REQUEST_METHOD", "GET"}}));

  run = console_.RunCgi("/usr/bin/env", {{"CONSOLE_ROOT", "/elsewhere/"}, {"PATH", "/bin"}});
  EXPECT_EQ(run.out, EnvironmentText({{"CONSOLE_ROOT", "/elsewhere/"}, {"PATH", "/bin"}}));
}

}  // namespace
