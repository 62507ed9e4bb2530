// temp_access_test.cpp: temporary access codes through the real
// hubdesk.cgi: the code made for a client and a duration (checked with
// `consolectl access-code verify`, the checking side), the minute rounding
// of its deadline pinned with libfaketime, the server event it records, and
// the override action that delivers a code to its client.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "services/clientrows.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

std::string ApplyDocument(const std::string& guid, int access, int activation) {
  return "<tempapply><GUID>" + guid + "</GUID><AccessDuration>" + std::to_string(access) +
         "</AccessDuration><AccessActDuration>" + std::to_string(activation) +
         "</AccessActDuration></tempapply>";
}

class TempAccessTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    // The requests run at faked times hours apart, and a check brings an
    // expiry back to at most the faked now + the idle time: a day's idle
    // time keeps the session alive across them.
    session_ = std::to_string(console_.NewSession({"--user", "alice", "--ttl", "86400"}));
    clientrows::ClientData client;
    client.guid = "{AB-12}";
    client.computerName = "PC-7";
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients({client}, &error));
  }

  // tempapply with the clock held at `utc` ("YYYY-MM-DD HH:MM:SS").
  CgiAnswer ApplyAt(const std::string& utc, const std::string& document) const {
    CgiRequest request("tempapply", document);
    static const std::string library = FakeTimeLibrary();
    request.env["LD_PRELOAD"] = library;
    request.env["FAKETIME"] = utc;
    return Run(request);
  }

  // The code of a tempapply answer; "?" when the answer is not one.
  static std::string CodeOf(const CgiAnswer& answer) {
    std::smatch m;
    static const std::regex form("<AccessCode>([0-9A-Z]{10}|)</AccessCode>");
    return std::regex_search(answer.body, m, form) ? m[1].str() : "?";
  }

  // What `consolectl access-code verify` says of a code, as of `now`.
  std::string Verify(const std::string& guid, const std::string& code,
                     const std::string& now) const {
    const RunResult run = console_.Consolectl({"access-code", "verify", guid, code, "--now", now});
    return run.exitCode == 0 ? run.out : "refused: " + run.err;
  }

  // "kind|message|user" per server event; the log is emptied.
  std::string TakeEvents() const {
    std::string events;
    for (const auto& e : Events())
      events += std::to_string(e["kind"].get<int>()) + "|" + e["message"].get<std::string>() + "|" +
                (e["user"].is_string() ? e["user"].get<std::string>() : "") + "\n";
    SqlRows("DELETE FROM server_events;");
    return events;
  }
};

TEST_F(TempAccessTest, CodeCarriesItsRoundedDeadlineAndDuration) {
  const CgiAnswer answer = ApplyAt("2026-01-01 10:00:30", ApplyDocument("{AB-12}", 60, 30));
  const std::string code = CodeOf(answer);
  ASSERT_EQ(code.size(), 10u) << answer.out();
  EXPECT_EQ(answer.BodyAfter(kStandardHeader),
            kXmlDecl + "<tempapply><AccessCode>" + code +
                "</AccessCode><currenttime>01/01/2026 [10:00:30 AM]</currenttime></tempapply>");
  const std::string carried = "activation deadline: 2026-01-01 10:30 UTC\naccess: 60 minutes\n";
  EXPECT_EQ(Verify("{AB-12}", code, "2026-01-01 10:01:00"), carried);
  // Only the GUID's letters and digits count; another client's code it is not.
  EXPECT_EQ(Verify("AB12", code, "2026-01-01 10:01:00"), carried);
  EXPECT_NE(Verify("{AB-13}", code, "2026-01-01 10:01:00").find("refused"), std::string::npos);
  // Up to its deadline it passes; after it, it is refused (a script goes by
  // the exit status) and says why.
  EXPECT_EQ(Verify("{AB-12}", code, "2026-01-01 10:30:00"), carried);
  const std::string expired =
      "refused: consolectl: expired: the activation deadline 2026-01-01 10:30 UTC has passed\n";
  EXPECT_EQ(Verify("{AB-12}", code, "2026-01-01 10:30:01"), expired);
  EXPECT_EQ(Verify("{AB-12}", code, "2026-01-02 08:00:00"), expired);
  // One character changed is not a code.
  std::string altered = code;
  altered[9] = altered[9] == 'A' ? 'B' : 'A';
  EXPECT_NE(Verify("{AB-12}", altered, "2026-01-01 10:01:00").find("refused"), std::string::npos);
}

TEST_F(TempAccessTest, DeadlineRoundsToTheNearestMinute) {
  struct Case {
    const char* now;
    int activation;
    const char* deadline;
  };
  const Case cases[] = {
      {"2026-01-01 10:00:30", 15, "10:15"},  // 30 seconds stay
      {"2026-01-01 10:00:31", 15, "10:16"},  // 31 round up
      {"2026-01-01 10:00:00", 300, "15:00"},
      {"2026-01-01 23:59:45", 45, "00:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    const std::string code = CodeOf(ApplyAt(c.now, ApplyDocument("{AB-12}", 90, c.activation)));
    ASSERT_EQ(code.size(), 10u);
    const std::string verified = Verify("{AB-12}", code, c.now);
    EXPECT_NE(verified.find(std::string(c.deadline) + " UTC\naccess: 90 minutes"),
              std::string::npos)
        << verified;
  }
  // The same inputs in the same minute give the same code, braces or not.
  clientrows::ClientData bare;
  bare.guid = "AB12";
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClients({bare}, &error));
  EXPECT_EQ(CodeOf(ApplyAt("2026-01-01 10:00:10", ApplyDocument("{AB-12}", 60, 30))),
            CodeOf(ApplyAt("2026-01-01 10:00:20", ApplyDocument("AB12", 60, 30))));
}

TEST_F(TempAccessTest, AcceptedDurationsAndTheEvent) {
  const std::string event =
      "1|A temporary access code for 300 minutes was generated for endpoint PC-7; it must be "
      "activated within 15 minutes.|alice\n";
  struct Case {
    const char* name;
    std::string request;
    bool code;
    std::string events;
  };
  const Case cases[] = {
      {"300_and_15", ApplyDocument("{AB-12}", 300, 15), true, event},
      {"20_not_offered", ApplyDocument("{AB-12}", 20, 30), false, ""},
      {"301", ApplyDocument("{AB-12}", 301, 15), false, ""},
      {"14", ApplyDocument("{AB-12}", 300, 14), false, ""},
      {"negative", ApplyDocument("{AB-12}", -60, 30), false, ""},
      {"missing_durations", "<t><GUID>{AB-12}</GUID></t>", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgiAnswer answer = Get("tempapply", c.request);
    EXPECT_EQ(CodeOf(answer).size(), c.code ? 10u : 0u) << answer.out();
    EXPECT_EQ(TakeEvents(), c.events);
  }
}

// The message grows with the computer name; the event keeps what fits its
// 259 characters and nothing runs past it.
TEST_F(TempAccessTest, LongComputerNameIsCutInTheEvent) {
  clientrows::ClientData client;
  client.guid = "{LONG-1}";
  client.computerName = std::string(200, 'N');
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClients({client}, &error));
  EXPECT_EQ(CodeOf(Get("tempapply", ApplyDocument("{LONG-1}", 240, 180))).size(), 10u);
  const std::string full = "A temporary access code for 240 minutes was generated for endpoint " +
                           client.computerName + "; it must be activated within 180 minutes.";
  EXPECT_EQ(TakeEvents(), "1|" + full.substr(0, 259) + "|alice\n");
}

TEST_F(TempAccessTest, RequestsThatAreRefused) {
  const std::string longGuid(40, 'A');
  for (const std::string& request :
       {std::string(), std::string("<t/>"), std::string("<t><GUID>x</t>"),
        ApplyDocument(longGuid, 60, 30)}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Get("tempapply", request).BodyAfter(kStandardHeader), kFalseAnswer);
    EXPECT_EQ(Get("tempnotify", request).BodyAfter(kStandardHeader), kFalseAnswer);
  }
  EXPECT_EQ(TakeEvents(), "");
  EXPECT_EQ(TakeOutbox(OutboxForm::kTargets), "");

  // No code for a GUID that names no client (in any spelling but its own),
  // and no event saying one was made for "endpoint ;".
  for (const char* guid : {"{ZZ-99}", "{ab-12}", "AB12", "{--}", ""}) {
    SCOPED_TRACE(guid);
    EXPECT_EQ(Get("tempapply", ApplyDocument(guid, 60, 30)).BodyAfter(kStandardHeader),
              kFalseAnswer);
  }
  EXPECT_EQ(TakeEvents(), "");

  // Without the console's secret no code can be made.
  SqlRows("DELETE FROM orb_keys WHERE key_number = 3;");
  EXPECT_EQ(CodeOf(Get("tempapply", ApplyDocument("{AB-12}", 60, 30))), "");
  EXPECT_EQ(TakeEvents(), "");
}

TEST_F(TempAccessTest, NotifySendsTheCodeToItsClient) {
  const auto notify = [&](const std::string& code, int access, int activation) {
    return Get("tempnotify", "<t><GUID>{AB-12}</GUID><AccessDuration>" + std::to_string(access) +
                                 "</AccessDuration><AccessActDuration>" +
                                 std::to_string(activation) + "</AccessActDuration><AccessCode>" +
                                 code + "</AccessCode></t>")
        .BodyAfter(kStandardHeader);
  };
  const auto sent = [] {
    std::ostringstream out;
    for (const auto& e : Outbox()) {
      out << e.kind << ' ' << e.command.value_or(0) << ' ' << e.accessCode.value_or("-") << ' ';
      for (const auto& t : e.targets) out << t.clientGuid;
      out << ' ' << e.actingUser << "\n";
    }
    ClearOutbox();
    return out.str();
  };
  EXPECT_EQ(notify("ABCDEFGHIJKLMN", 60, 30), kTrueAnswer);
  EXPECT_EQ(sent(), "client-override 22 ABCDEFGHIJ {AB-12} alice\n");
  // The durations are not part of what is sent.
  EXPECT_EQ(notify("ABCDEFGHIJKLMN", 20, 999), kTrueAnswer);
  EXPECT_EQ(sent(), "client-override 22 ABCDEFGHIJ {AB-12} alice\n");
  EXPECT_EQ(Get("tempnotify", "<t><GUID>{AB-12}</GUID></t>").BodyAfter(kStandardHeader),
            kTrueAnswer);
  EXPECT_EQ(sent(), "client-override 22  {AB-12} alice\n");

  ASSERT_EQ(console_.Consolectl({"agent-server", "stop"}).exitCode, 0);
  EXPECT_EQ(notify("ABCDEFGHIJ", 60, 30), kFalseAnswer);
  EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace testsupport
