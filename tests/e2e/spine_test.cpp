// spine_test.cpp: the request path run as a web server runs it: the spine
// test program (the framework with a two-row command table) started with a
// CGI environment and body, its exact output compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "services/store/store.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

const std::string kHeader = kStandardHeader;
const std::string kTimeout = kHeader + kTimeoutBody;
const std::string kPing = kHeader + kTrueAnswer;

class SpineTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
  }

  // The spine test program of the build tree, with exactly `env`.
  CgiAnswer Spine(const Environment& env, std::string_view body = {}) const {
    return SplitAnswer(console_.RunCgi(CgiProgram("spinetest.cgi"), env, body));
  }

  CgiAnswer Get(const std::string& query) const {
    return Spine({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
  }

  // Inserts a session with a chosen number straight into the database.
  void AddSession(int64_t number, int64_t expiresIn) const {
    store::Stmt insert(store::Db(),
                       "INSERT INTO login_sessions VALUES (?1, 'admin', 0, 600, ?2, ?3)");
    insert.Bind(1, number).Bind(2, store::Now()).Bind(3, store::Now() + expiresIn);
    ASSERT_TRUE(insert.Run());
  }
};

TEST_F(SpineTest, SessionCheckDecidesBetweenHandlerAndTimeout) {
  AddSession(77, -5);  // expired five seconds ago
  AddSession(1, 600);
  struct Case {
    const char* name;
    std::string query;
    std::string answer;
  };
  const Case cases[] = {
      {"live_session", "req=ping&session=" + session_, kPing},
      {"no_session", "req=ping", kTimeout},
      {"forged_session", "req=ping&session=" + std::to_string(std::stoll(session_) ^ 1), kTimeout},
      {"expired_session", "req=ping&session=77", kTimeout},
      {"not_a_number", "req=ping&session=abc", kTimeout},
      {"session_1", "req=ping&session=1", kPing},
      // Numbers outside 32 bits name no session, not the one they wrap to.
      {"above_32_bits", "req=ping&session=4294967297", kTimeout},
      {"below_32_bits", "req=ping&session=-4294967295", kTimeout},
      {"above_64_bits", "req=ping&session=99999999999999999999", kTimeout},
      {"unknown_command", "req=nothing&session=" + session_, kHeader},
      {"end_marker", "req=END&session=" + session_, kHeader},
      {"end_lower_case", "req=end&session=" + session_, kHeader},
      {"command_case_sensitive", "req=Ping&session=" + session_, kHeader},
      {"first_req_wins", "req=ping&req=dump&session=" + session_, kPing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgiAnswer result = Get(c.query);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out(), c.answer);
  }
}

TEST_F(SpineTest, SessionNumberTakesLeadingDigits) {
  AddSession(12, 600);
  const CgiAnswer result = Get("req=dump&session=12x");
  EXPECT_EQ(result.out(),
            kHeader + "command=dump\nsession=12\nparam req=dump\nparam session=12x\n");
}

TEST_F(SpineTest, ParametersFromQueryAndBody) {
  struct Case {
    const char* name;
    Environment env;
    std::string body;
    std::string params;  // the dump after the command and session lines
  };
  const std::string s = "session=" + session_;
  const Case cases[] = {
      {"decoding",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "req=dump&" + s + "&x=1%2&n+m=a%20b"}},
       "",
       "param x=1%2\nparam n m=a b\n"},
      {"pending_prefixes_body",
       {{"REQUEST_METHOD", "POST"},
        {"QUERY_STRING", "req=dump&" + s + "&a=1&b"},
        {"CONTENT_LENGTH", "3"}},
       "c=2",
       "param a=1\nparam bc=2\n"},
      {"post_lower_case",
       {{"REQUEST_METHOD", "post"}, {"QUERY_STRING", "req=dump&" + s}, {"CONTENT_LENGTH", "3"}},
       "z=9",
       "param z=9\n"},
      {"put_reads_no_body",
       {{"REQUEST_METHOD", "PUT"}, {"QUERY_STRING", "req=dump&" + s}, {"CONTENT_LENGTH", "3"}},
       "z=9",
       ""},
      {"short_body_ignored",
       {{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "req=dump&" + s}, {"CONTENT_LENGTH", "10"}},
       "z=9",
       ""},
      {"length_not_a_number",
       {{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "req=dump&" + s}, {"CONTENT_LENGTH", "3x"}},
       "z=9",
       ""},
      {"length_above_limit",
       {{"REQUEST_METHOD", "POST"},
        {"QUERY_STRING", "req=dump&" + s},
        {"CONTENT_LENGTH", "40000000"}},
       "z=9",
       ""},
      {"body_only",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(("req=dump&" + s).size())}},
       "req=dump&" + s,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Spine(c.env, c.body).out();
    const std::string prefix =
        kHeader + "command=dump\nsession=" + session_ + "\nparam req=dump\nparam " + s + "\n";
    ASSERT_EQ(out.substr(0, prefix.size()), prefix);
    EXPECT_EQ(out.substr(prefix.size()), c.params);
  }
}

class SpineLimitsTest : public SpineTest {
 protected:
  void Configure(const std::string& lines) const {
    std::ofstream(console_.root() + "config/console.conf", std::ios::app) << lines;
  }
  RunResult Post(const std::string& query, const std::string& length, const std::string& body,
                 const std::vector<std::string>& prlimit = {}, Environment env = {}) const {
    env.insert({{"REQUEST_METHOD", "POST"},
                {"QUERY_STRING", query},
                {"CONTENT_LENGTH", length},
                {"CONSOLE_ROOT", console_.root()}});
    if (prlimit.empty()) return console_.RunCgi(CgiProgram("spinetest.cgi"), env, body);
    std::vector<std::string> args = prlimit;
    args.push_back(CgiProgram("spinetest.cgi"));
    return RunProgram("/usr/bin/prlimit", args, env, body);
  }
};

// Parsing a form body is linear: 4 MiB of pairs take a fraction of the CPU
// time a request may have.
TEST_F(SpineLimitsTest, LargeFormBodyIsParsedWithinTheCpuLimit) {
  Configure("cpu_limit_seconds = 2\n");
  std::string body;
  while (body.size() < (4u << 20)) body += "a=1&";
  const RunResult result = Post("req=ping&session=" + session_, std::to_string(body.size()), body);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kPing);
}

// A body the program cannot hold is absent like any refused body; the
// query string still counts.
TEST_F(SpineLimitsTest, BodyBeyondMemoryIsAbsent) {
  const std::string query = "req=ping&session=" + session_;
  // A limit far beyond memory is cut to 256 MiB, so the length is refused.
  Configure("max_request_body = 1000000000000\n");
  RunResult result = Post(query, "500000000000", "z=9");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kPing);
  // Within the limit, but more than the process may allocate.
#ifdef __SANITIZE_ADDRESS__
  // The address sanitizer reserves its shadow memory as address space, so
  // an address-space limit would stop the program before main: the
  // sanitizer's own allocation limit stands in for it.
  const char* options = std::getenv("ASAN_OPTIONS");
  result = Post(query, "200000000", "z=9", {},
                {{"ASAN_OPTIONS", std::string(options ? options : "") +
                                      ":max_allocation_size_mb=150:allocator_may_return_null=1"}});
#else
  result = Post(query, "200000000", "z=9", {"--as=150000000"});
#endif
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kPing);
}

// A request that computes forever ends at its CPU limit, and what it had
// begun to answer is never sent.
TEST_F(SpineLimitsTest, RunawayRequestEndsAtItsCpuLimit) {
  Configure("cpu_limit_seconds = 1\n");
  const CgiAnswer result = Get("req=spin&session=" + session_);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out(), "");
}

TEST_F(SpineTest, MultipartFieldsAndFile) {
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"req\"\r\n\r\ndump\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"session\"\r\n\r\n" +
      session_ +
      "\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"list.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\na\r\nb\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"skipped\"\r\n\r\nv\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nx\r\n"
      "--XyZ--\r\n";
  const CgiAnswer result = Spine({{"REQUEST_METHOD", "POST"},
                                  {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"},
                                  {"CONTENT_LENGTH", std::to_string(body.size())}},
                                 body);
  EXPECT_EQ(result.out(), kHeader + "command=dump\nsession=" + session_ +
                              "\nparam req=dump\nparam session=" + session_ +
                              "\nparam type=x\nfile list.txt=a\\x0D\\x0Ab\n");
}

TEST_F(SpineTest, NothingIsWrittenWithoutARequestOrAConsole) {
  struct Case {
    const char* name;
    Environment env;
  };
  const Case cases[] = {
      {"no_request_method", {{"QUERY_STRING", "req=ping&session=" + session_}}},
      {"no_console_root",
       {{"REQUEST_METHOD", "GET"},
        {"QUERY_STRING", "req=ping"},
        {"CONSOLE_ROOT", "/nonexistent/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgiAnswer result = Spine(c.env);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out(), "");
  }
}

TEST_F(SpineTest, UnreachableDatabaseGivesTheTimeoutReply) {
  ASSERT_TRUE(console_.MakeDatabaseUnreachable());
  EXPECT_EQ(Get("req=ping&session=" + session_).out(), kTimeout);
}

}  // namespace
}  // namespace testsupport
