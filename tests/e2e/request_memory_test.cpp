// request_memory_test.cpp: what an outsider's requests can make the
// programs hold before any session check, measured from outside (resident
// memory of the real processes, tests/support/process_memory.h) against
// the bounds the README states.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cgi_console.h"
#include "tests/support/process_memory.h"

namespace {

using testsupport::CgiAnswer;
using testsupport::CgiConsoleTest;
using testsupport::ChildMemorySampler;
using testsupport::Environment;
using testsupport::SplitAnswer;

constexpr int64_t kMiB = 1024;  // in KiB, as /proc counts

class RequestMemoryTest : public CgiConsoleTest {
 protected:
  CgiAnswer Post(const std::string& program, const std::string& query, const std::string& body,
                 const std::string& address) const {
    const Environment env = {{"REQUEST_METHOD", "POST"},
                             {"QUERY_STRING", query},
                             {"REMOTE_ADDR", address},
                             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                             {"CONTENT_LENGTH", std::to_string(body.size())}};
    return SplitAnswer(console_.RunCgi(console_.root() + program, env, body));
  }
};

// Each check holds 64 MiB; 40 at once held 2.5 GB. The console's hashing
// slots (4 by default) bound what runs at once, whatever the sources and
// names: the README's bound is 600 MiB for 40 sign-ins.
TEST_F(RequestMemoryTest, FortySignInsAtOnceStayWithinTheBound) {
  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "signin_failure_delay_ms = 0\nsignin_hash_wait_ms = 30000\n";
  constexpr int kAttempts = 40;
  std::vector<CgiAnswer> answers(kAttempts);
  ChildMemorySampler sampler("signin.cgi");
  std::vector<std::thread> threads;
  for (int i = 0; i < kAttempts; ++i) {
    threads.emplace_back([&, i] {
      answers[i] = Post("signin.cgi", "",
                        "req=signin&user=nobody" + std::to_string(i) + "&password=wrong-password",
                        "127.0.1." + std::to_string(i + 1));
    });
  }
  for (std::thread& thread : threads) thread.join();
  sampler.Stop();
  for (const CgiAnswer& answer : answers)
    EXPECT_EQ(answer.body, testsupport::kXmlDecl + "<SignIn><Result>refused</Result></SignIn>");
  EXPECT_GT(sampler.Samples(), 0);
  // Every one of them did hash (they waited for a slot): each peaked alone.
  EXPECT_GT(sampler.PeakOneKiB(), 64 * kMiB);
  EXPECT_LT(sampler.PeakSumKiB(), 600 * kMiB);
}

// A 32 MiB body of empty pairs (`a=&`, eleven million of them) held 1.1 GB
// in each program before its session check; past max_request_params the
// body is ignored whole, and the body is never copied.
TEST_F(RequestMemoryTest, ABodyOfEmptyPairsAnswersWithinTheBound) {
  std::string body;
  body.reserve(32 << 20);
  while (body.size() + 3 <= (32u << 20)) body += "a=&";
  for (const char* program : {"signin.cgi", "hubdesk.cgi", "fieldkit.cgi"}) {
    SCOPED_TRACE(program);
    ChildMemorySampler sampler(program);
    const CgiAnswer answer = Post(program, "req=GetSubGroups&session=1", body, "192.0.2.1");
    sampler.Stop();
    EXPECT_EQ(answer.exitCode, 0) << answer.err;
    EXPECT_EQ(answer.body, testsupport::kTimeoutBody);
    EXPECT_GT(sampler.Samples(), 0);
    EXPECT_LT(sampler.PeakOneKiB(), 96 * kMiB);
  }
}

}  // namespace
