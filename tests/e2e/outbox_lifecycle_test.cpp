// outbox_lifecycle_test.cpp: the life of an agent command in the outbox,
// through the real hubdesk.cgi and consolectl: queued by a page, a retry not
// queued twice, a client's identical pending action merged, cancelled while
// queued only, delivered and reported by the agent server's commands, expired
// when not delivered in time; every move in the row's history and in the
// audit trail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "services/clientrows.h"
#include "services/commander.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

using commander::OutboxState;

class OutboxLifecycleTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    std::vector<clientrows::ClientData> clients(3);
    for (int i = 0; i < 3; ++i) clients[i].guid = "{C" + std::to_string(i + 1) + "}";
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients(clients, &error));
  }

  // A scan of `guids` ordered through the page by `user`; with `clock`, a
  // libfaketime offset ("+1d"), the program runs with its clock moved.
  void Scan(const std::string& user, const std::vector<std::string>& guids,
            const std::string& clock = {}) {
    std::string xml = "<scan><GUIDs>";
    for (const std::string& g : guids) xml += "<g>" + g + "</g>";
    CgiRequest request("scan", xml + "</GUIDs></scan>");
    request.method = Method::kPost;
    // A session made now must still be live on the moved clock.
    request.session = std::to_string(console_.NewSession({"--user", user, "--ttl", "259200"}));
    if (!clock.empty()) {
      request.env["LD_PRELOAD"] = FakeTimeLibrary();
      request.env["FAKETIME"] = clock;
    }
    const CgiAnswer answer = Run(request);
    ASSERT_EQ(answer.exitCode, 0);
    EXPECT_NE(answer.body.find("<action_status>"), std::string::npos) << answer.body;
  }

  RunResult Ctl(const std::vector<std::string>& args) const { return console_.Consolectl(args); }

  nlohmann::json Rows(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args{"outbox", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = Ctl(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  // "id:state[targets]" of every row.
  std::string States() const {
    std::string text;
    for (const auto& row : Rows()) {
      text +=
          std::to_string(row["id"].get<int64_t>()) + ":" + row["state"].get<std::string>() + "[";
      for (const auto& t : row["targets"]) text += t["guid"].get<std::string>();
      text += "] ";
    }
    return text;
  }

  // The states of row `id`'s history, in order.
  std::string History(int64_t id) const {
    std::string text;
    for (const auto& row : Rows())
      if (row["id"] == id)
        for (const auto& h : row["history"]) text += h["state"].get<std::string>() + " ";
    return text;
  }
};

// A command made while the clock ran a day ahead is no retry of the same
// request once the clock is back: that one is queued, not answered as
// started with nothing sent.
TEST_F(OutboxLifecycleTest, RowFromTheFutureIsNoRetry) {
  Scan("alice", {"{C1}"}, "+1d");
  ASSERT_EQ(Ctl({"agent-server", "deliver"}).exitCode, 0);
  Scan("alice", {"{C1}"});
  EXPECT_EQ(States(), "1:delivered[{C1}] 2:queued[{C1}] ");
}

TEST_F(OutboxLifecycleTest, CommandsMoveOnlyAsTheAgentServerReports) {
  Scan("alice", {"{C1}", "{C2}"});
  Scan("alice", {"{C1}", "{C2}"});  // the same request again: a retry
  Scan("bob", {"{C2}", "{C3}"});    // {C2} has this scan pending already
  EXPECT_EQ(States(), "1:queued[{C1}{C2}] 2:queued[{C3}] ");
  const nlohmann::json first = Rows()[0];
  EXPECT_EQ(first["expires"].get<int64_t>() - first["created"].get<int64_t>(),
            commander::kDefaultLifetimeSeconds);

  // Cancelled while queued, and only then.
  EXPECT_EQ(Ctl({"outbox", "cancel", "2", "--reason", "sent by mistake"}).out, "2 cancelled\n");
  RunResult again = Ctl({"outbox", "cancel", "2"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("not in a state that allows this"), std::string::npos) << again.err;
  EXPECT_EQ(Ctl({"outbox", "cancel", "99"}).err, "consolectl: outbox cancel 99: no such row\n");

  // The agent server takes what is queued; a second round finds nothing.
  const RunResult delivered = Ctl({"agent-server", "deliver"});
  ASSERT_EQ(delivered.exitCode, 0) << delivered.err;
  const nlohmann::json taken = nlohmann::json::parse(delivered.out);
  EXPECT_EQ(taken["id"], 1);
  EXPECT_EQ(taken["state"], "delivered");
  EXPECT_EQ(taken["targets"].size(), 2u);
  EXPECT_EQ(Ctl({"agent-server", "deliver"}).out, "");
  EXPECT_EQ(Ctl({"outbox", "cancel", "1"}).exitCode, 1);

  // What the agent reports, in order; nothing after the end.
  EXPECT_EQ(Ctl({"agent-server", "ack", "1"}).out, "1 acknowledged\n");
  EXPECT_EQ(Ctl({"agent-server", "ack", "1", "--state", "succeeded"}).out, "1 succeeded\n");
  EXPECT_EQ(Ctl({"agent-server", "ack", "1", "--state", "failed"}).exitCode, 1);
  EXPECT_EQ(Ctl({"agent-server", "ack", "1", "--state", "queued"}).exitCode, 1);
  EXPECT_EQ(States(), "1:succeeded[{C1}{C2}] 2:cancelled[{C3}] ");
  EXPECT_EQ(History(1), "queued delivered acknowledged succeeded ");
  EXPECT_EQ(History(2), "queued cancelled ");
  EXPECT_EQ(Rows({"--state", "cancelled"})[0]["reason"], "sent by mistake");
  EXPECT_EQ(Rows({"--state", "delivered"}).size(), 0u);
  EXPECT_EQ(Ctl({"outbox", "--state", "lost"}).exitCode, 1);

  // The trail: the retry and the merge, each move, and the refused ones.
  std::string trail;
  std::istringstream lines(Ctl({"audit", "--ndjson"}).out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json row = nlohmann::json::parse(line);
    if (row["command"].get<std::string>().rfind("consolectl init", 0) == 0) continue;
    trail += row["operation"].get<std::string>() + " " + row["outcome"].get<std::string>();
    for (const char* key : {"retry_of", "merged", "state"})
      if (row["after"].is_object() && row["after"].contains(key))
        trail += " " + std::string(key) + "=" + row["after"][key].dump();
    trail += "\n";
  }
  EXPECT_EQ(trail,
            "SetClientActionInfo ok\n"
            "AgentServer:clients-scan ok\n"
            "SetClientActionInfo ok\n"
            "AgentServer:clients-scan ok retry_of=1\n"
            "SetClientActionInfo ok\n"
            "AgentServer:clients-scan ok merged=[\"{C2}:1\"]\n"
            "CancelOutboxEntry ok state=\"cancelled\"\n"
            "CancelOutboxEntry failed\n"
            "CancelOutboxEntry failed\n"
            "DeliverOutbox ok state=\"delivered\"\n"
            "CancelOutboxEntry failed\n"
            "ReportOutboxEntry ok state=\"acknowledged\"\n"
            "ReportOutboxEntry ok state=\"succeeded\"\n"
            "ReportOutboxEntry failed\n");
}

// A command not delivered before its expiry is expired (and stays so); a
// new one for the same client is queued anew rather than merged into it;
// nothing is delivered while the agent server is stopped.
TEST_F(OutboxLifecycleTest, UndeliveredCommandsExpire) {
  Scan("alice", {"{C1}"});
  SqlRows("UPDATE agent_outbox SET expires_at = 1000 WHERE outbox_id = 1;");
  Scan("bob", {"{C1}"});
  EXPECT_EQ(States(), "1:expired[{C1}] 2:queued[{C1}] ");
  EXPECT_EQ(Rows({"--state", "expired"})[0]["reason"], "not delivered before 1000");
  EXPECT_EQ(History(1), "queued expired ");

  ASSERT_EQ(Ctl({"agent-server", "stop"}).exitCode, 0);
  const RunResult stopped = Ctl({"agent-server", "deliver"});
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_EQ(stopped.err, "consolectl: agent-server deliver: the agent server is stopped\n");
  ASSERT_EQ(Ctl({"agent-server", "start"}).exitCode, 0);
  EXPECT_EQ(Ctl({"agent-server", "deliver", "1"}).exitCode, 1);  // expired: not deliverable
  EXPECT_EQ(States(), "1:expired[{C1}] 2:queued[{C1}] ");
  EXPECT_EQ(nlohmann::json::parse(Ctl({"agent-server", "deliver", "2"}).out)["id"], 2);
}

// Every pair of states: the moves allowed are exactly those of the table.
TEST(OutboxStates, MovesAllowed) {
  const char* names[] = {"queued", "delivered", "acknowledged", "succeeded",
                         "failed", "cancelled", "expired"};
  const std::string allowed =
      "queued>delivered queued>cancelled queued>expired delivered>acknowledged "
      "delivered>succeeded delivered>failed acknowledged>succeeded acknowledged>failed ";
  std::string found;
  for (const char* from : names)
    for (const char* to : names) {
      ASSERT_TRUE(commander::ParseState(from) && commander::ParseState(to));
      EXPECT_EQ(commander::StateName(*commander::ParseState(from)), std::string(from));
      if (commander::MayMove(*commander::ParseState(from), *commander::ParseState(to)))
        found += std::string(from) + ">" + to + " ";
    }
  EXPECT_EQ(found, allowed);
  EXPECT_FALSE(commander::ParseState("Queued"));
}

}  // namespace
}  // namespace testsupport
