// audit_test.cpp: the audit trail through the real programs: each change a
// request makes leaves one row with the session's user, the request's
// address and command, its targets and the values before and after; a
// change that fails leaves a failed row with its reason; `consolectl audit`
// filters and prints them.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/clientrows.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

constexpr const char* kAddress = "198.51.100.7";

class AuditTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", "alice"}));
  }

  std::string Send(const std::string& command, const std::string& document,
                   Via via = Via::kPayload) const {
    CgiRequest request(command, document);
    request.via = via;
    request.method = Method::kPost;
    request.env["REMOTE_ADDR"] = kAddress;
    const CgiAnswer answer = Run(request);
    EXPECT_EQ(answer.exitCode, 0);
    return answer.body;
  }

  // `consolectl audit --ndjson` with `args`, one parsed object a row.
  std::vector<nlohmann::json> Audit(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), {"audit", "--ndjson"});
    const RunResult run = console_.Consolectl(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<nlohmann::json> rows;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
    return rows;
  }

  // "command operation outcome targets before after reason", a line a row
  // (null as "-"), for the rows of `user`.
  std::string Trail(const std::string& user) const {
    std::string text;
    for (const nlohmann::json& row : Audit({"--user", user})) {
      EXPECT_EQ(row["user"], user);
      EXPECT_EQ(row["address"], kAddress);
      const auto show = [](const nlohmann::json& v) {
        return v.is_null() ? std::string("-") : v.is_string() ? v.get<std::string>() : v.dump();
      };
      text += show(row["command"]) + " " + show(row["operation"]) + " " + show(row["outcome"]) +
              " " + show(row["targets"]) + " " + show(row["before"]) + " " + show(row["after"]) +
              " " + show(row["reason"]) + "\n";
    }
    return text;
  }
};

// The group pages: who, from where, with which command, what before and
// after; refused changes as failed rows; the notifications the agent server
// accepted with them.
TEST_F(AuditTest, GroupChangesAreRecordedWithUserAddressAndValues) {
  const std::string backup = R"( AgentServer:autobackup ok {"kind":"autobackup"} - )";
  EXPECT_EQ(Send("creategroup", "<g><GroupName>A</GroupName><ParentGroupID>1</ParentGroupID></g>"),
            kXmlDecl + "<Response>2</Response>");
  EXPECT_EQ(Send("creategroup", "<g><GroupName>B</GroupName></g>"),
            kXmlDecl + "<Response>3</Response>");
  EXPECT_EQ(Send("creategroup", "<g><GroupName>A</GroupName><ParentGroupID>1</ParentGroupID></g>"),
            kFalseAnswer);
  EXPECT_EQ(Send("renamegroup", "<g><GroupID>2</GroupID><GroupName>A'2</GroupName></g>"),
            kTrueAnswer);
  EXPECT_EQ(Send("movegroup", "<m><SrcGrpID>2</SrcGrpID><DestGrpID>3</DestGrpID></m>", Via::kXml),
            kTrueAnswer);
  EXPECT_EQ(Send("movegroup", "<m><SrcGrpID>3</SrcGrpID><DestGrpID>2</DestGrpID></m>", Via::kXml),
            kFalseAnswer);
  EXPECT_EQ(Send("deletegroup", "<d><GroupID>3</GroupID></d>"), kFalseAnswer);
  EXPECT_EQ(Send("deletegroup", "<d><GroupID>2</GroupID></d>"), kTrueAnswer);
  EXPECT_EQ(Trail("alice"),
            R"(creategroup CreateGroup ok {"group":2,"parent":1} - {"name":"A","parent":1} -
creategroup)" + backup +
                R"({"command":1,"outbox_id":1} -
creategroup CreateGroup ok {"group":3,"parent":1} - {"name":"B","parent":1} -
creategroup)" + backup +
                R"({"command":1,"outbox_id":2} -
creategroup CreateGroup failed {"parent":1} - - the name is in use
renamegroup RenameGroup ok {"group":2} {"name":"A"} {"name":"A'2"} -
renamegroup AgentServer:group-change ok {"group":2,"kind":"group-change"} - {"outbox_id":3} -
renamegroup)" + backup +
                R"({"command":1,"outbox_id":4} -
movegroup MoveGroup ok {"group":2} {"parent":1} {"parent":3} -
movegroup)" + backup +
                R"({"command":1,"outbox_id":5} -
movegroup MoveGroup failed {"group":3} - - error 2: the operation failed
deletegroup DeleteGroup failed {"group":3} - - the group is not empty
deletegroup DeleteGroup ok {"group":2} {"name":"A'2","parent":3,"policy":1} - -
deletegroup)" + backup +
                R"({"command":1,"outbox_id":6} -
)");
}

// Filters: by time, by user, by target (a value anywhere among the targets,
// or NAME=VALUE), and the JSON array form holding the same rows.
TEST_F(AuditTest, ListingFiltersByTimeUserAndTarget) {
  ASSERT_EQ(Send("creategroup", "<g><GroupName>A</GroupName></g>"),
            kXmlDecl + "<Response>2</Response>");
  session_ = std::to_string(console_.NewSession({"--user", "bob"}));
  ASSERT_EQ(Send("renamegroup", "<g><GroupID>2</GroupID><GroupName>A2</GroupName></g>"),
            kTrueAnswer);
  const auto operations = [&](const std::vector<std::string>& args) {
    std::string text;
    for (const nlohmann::json& row : Audit(args))
      text += row["user"].get<std::string>() + ":" + row["operation"].get<std::string>() + " ";
    return text;
  };
  EXPECT_EQ(operations({"--user", "bob"}),
            "bob:RenameGroup bob:AgentServer:group-change bob:AgentServer:autobackup ");
  EXPECT_EQ(operations({"--target", "group=2"}),
            "alice:CreateGroup bob:RenameGroup bob:AgentServer:group-change ");
  EXPECT_EQ(operations({"--target", "2", "--user", "alice"}), "alice:CreateGroup ");
  EXPECT_EQ(operations({"--since", "2999-01-01"}), "");
  EXPECT_EQ(operations({"--since", "1970-01-01T00:00:00Z", "--target", "kind=group-change"}),
            "bob:AgentServer:group-change ");

  const RunResult json = console_.Consolectl({"audit", "--json", "--user", "bob"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json array = nlohmann::json::parse(json.out);
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[0]["before"]["name"], "A");
  EXPECT_EQ(console_.Consolectl({"audit", "--json", "--user", "nobody"}).out, "[]\n");

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"audit", "--since", "yesterday"},
        std::vector<std::string>{"audit", "--json", "--ndjson"}}) {
    const RunResult run = console_.Consolectl(bad);
    EXPECT_EQ(run.exitCode, 1) << bad[1];
    EXPECT_NE(run.err.find("consolectl: audit: "), std::string::npos) << run.err;
  }
}

// Settings saved through the pages (the bytes that changed, before and
// after), an action sent to clients (its targets and arguments), clients
// removed (which were there).
TEST_F(AuditTest, SettingsActionsAndRemovalsAreRecorded) {
  std::vector<clientrows::ClientData> clients(2);
  clients[0].guid = "{C1}";
  clients[1].guid = "{C2}";
  for (auto& c : clients) {
    c.statusFlags = 0x01;   // online
    c.installFlags = 0x09;  // antivirus, tune-up
  }
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClients(clients, &error));

  ASSERT_EQ(Send("SaveTuneUpSettings", "<t><DiskCleanup>1</DiskCleanup></t>", Via::kXml),
            kTrueAnswer);
  ASSERT_EQ(Send("SaveTuneUpSettings", "<t><DefragAtNextBoot>1</DefragAtNextBoot></t>", Via::kXml),
            kTrueAnswer);
  Send("scan", "<scan><GUIDs><g>{C1}</g><g>{C2}</g></GUIDs></scan>", Via::kXml);
  ASSERT_EQ(Send("RemoveClients", "<Req><GUIDs><GUID>{C2}</GUID></GUIDs></Req>", Via::kXml),
            kTrueAnswer);

  std::map<std::string, nlohmann::json> last;  // the last row of each operation
  for (const nlohmann::json& row : Audit({"--user", "alice"})) {
    EXPECT_EQ(row["outcome"], "ok") << row.dump();
    last[row["command"].get<std::string>() + " " + row["operation"].get<std::string>()] = row;
  }
  const nlohmann::json& tuneup = last["SaveTuneUpSettings SetACAdminSetting"];
  EXPECT_EQ(tuneup["after"]["record"],
            nlohmann::json::parse(R"({"size_before":1,"size_after":1,)"
                                  R"("changes":[{"at":0,"before":"01","after":"04"}]})"));
  EXPECT_EQ(last["scan AgentServer:clients-scan"]["targets"]["clients"],
            nlohmann::json({"{C1}", "{C2}"}));
  EXPECT_EQ(last["scan AgentServer:clients-scan"]["after"]["command"], 1);
  EXPECT_EQ(last["RemoveClients DBMarkDeleteClientPendingTask"]["targets"]["clients"],
            nlohmann::json({"{C2}"}));
  EXPECT_EQ(last.count("RemoveClients AgentServer:clients-command"), 1u)
      << nlohmann::json(last).dump();
}

}  // namespace
}  // namespace testsupport
