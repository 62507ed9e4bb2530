// remote_install_status_test.cpp: remote uninstall, client removal and the
// remote installer's task list (as a list and as a download) through the
// real hubdesk.cgi: answers byte for byte, and what each leaves behind:
// action records, client rows, pending removal tasks, agent-server outbox
// rows with the acting user, server events, task statuses. The installer
// is played by this test: it holds the versioned single-instance mutex and
// sets task statuses and error codes in the database.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/named_objects.h"
#include "services/buildstamp.h"
#include "services/clientrows.h"
#include "services/ledger.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

const std::string kUser = "J\xC3\xBCrgen";
constexpr int64_t kTaskTime = 1767225600 + 15 * 3600 + 4 * 60 + 5;  // 2026-01-01 15:04:05 UTC

class RemoteInstallStatusTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", kUser}));
    clientrows::ClientData a, b;
    a.guid = "{A}";
    a.computerName = "PC-A";
    b.guid = "{B}";
    b.computerName = "PC-B";
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients({a, b}, &error));
  }

  // The answer after the header.
  std::string Answer(const std::string& command, const std::string& xml = {},
                     const std::string& header = kStandardHeader) const {
    return Get(command, xml).BodyAfter(header);
  }

  std::vector<std::string> Column(const std::string& sql) const {
    std::vector<std::string> values;
    for (const auto& row : SqlRows(sql)) values.push_back(row.at(0));
    return values;
  }

  std::vector<std::string> ClientGuids() const {
    std::vector<clientrows::ClientData> clients;
    uint32_t error = 0;
    EXPECT_TRUE(clientrows::GetAllClients(clients, &error));
    std::vector<std::string> guids;
    for (const auto& c : clients) guids.push_back(c.guid);
    return guids;
  }

  // Queues machines as the deployment program does, then gives each the
  // status, error code and time the installer would have left.
  void Queue(const std::vector<std::tuple<std::string, std::string, uint32_t, uint32_t>>& tasks) {
    std::vector<RemoteInstallClient> list;
    for (const auto& [machine, domain, status, code] : tasks) {
      RemoteInstallClient c;
      c.strMachineName = machine;
      c.strDomainName = domain;
      c.strGroupName = "All Clients";
      c.wGroupId = 1;
      c.vtAccounts = {{"admin", "secret"}};
      list.push_back(c);
    }
    uint32_t error = 0;
    ASSERT_TRUE(DBAddClientListToRmInstall(&list, &error));
    int64_t id = 0;
    for (const auto& [machine, domain, status, code] : tasks) {
      ++id;
      SqlRows("UPDATE rm_install_tasks SET status = " + std::to_string(status) + ", error_code = " +
              std::to_string(code) + ", task_time = " + std::to_string(kTaskTime) +
              " WHERE task_id = " + std::to_string(id));
    }
  }
};

std::string Guid(const std::string& guid) {
  return "<Req><GUID>" + guid + "</GUID></Req>";
}

// ---------------------------------------------------------------------------
// Remote uninstall
// ---------------------------------------------------------------------------

TEST_F(RemoteInstallStatusTest, RemoteUninstall) {
  struct Case {
    const char* name;
    std::string xml;
    bool stopAgentServer;
    std::string answerGuid;  // empty: the answer is FALSE
    int result;
    bool recorded, sent;
  };
  const std::string tooLong(40, 'x');
  const Case cases[] = {
      {"known_client_accepted", Guid("{A}"), false, "{A}", 5, true, true},
      // A client the table does not hold: failed, and nothing recorded for it.
      {"unknown_client", Guid("{Z}"), false, "{Z}", 7, false, false},
      {"agent_server_stopped", Guid("{B}"), true, "{B}", 7, true, false},
      {"markup_in_guid", Guid("{&lt;x&gt;}"), false, "{&lt;x&gt;}", 7, false, false},
      {"guid_longer_than_its_field", Guid(tooLong), false, "", 0, false, false},
      {"not_a_document", "<Req>", false, "", 0, false, false},
      {"no_child", "<Req/>", false, "", 0, false, false},
  };
  const std::regex answer(
      "<NotificationStatus><guid>(.*)</guid><result>(\\d+)</result><notificationtime>"
      "(\\d\\d/\\d\\d/\\d{4} \\[\\d\\d:\\d\\d:\\d\\d [AP]M\\])</notificationtime>"
      "</NotificationStatus>");
  size_t outbox = 0, events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t error = 0;
    ASSERT_TRUE(commander::SetAgentServerRunning(!c.stopAgentServer, &error));
    const std::string out = Answer("remoteuninstall", c.xml, kShortXmlHeader);
    if (c.answerGuid.empty()) {
      EXPECT_EQ(out, kFalseAnswer);
    } else {
      ASSERT_EQ(out.substr(0, kXmlDecl.size()), kXmlDecl);
      std::smatch m;
      const std::string body = out.substr(kXmlDecl.size());
      ASSERT_TRUE(std::regex_match(body, m, answer)) << body;
      EXPECT_EQ(m[1], c.answerGuid);
      EXPECT_EQ(m[2], std::to_string(c.result));
    }
    // The action record of type 9 carries the final status.
    std::vector<clientrows::ClientActionData> actions;
    ASSERT_TRUE(clientrows::GetAllClientActions(actions, &error));
    const std::string stored = c.answerGuid == "{&lt;x&gt;}" ? "{<x>}" : c.answerGuid;
    bool found = false;
    for (const auto& a : actions) {
      if (a.guid != stored) continue;
      found = true;
      EXPECT_EQ(a.actionType, 9u);
      EXPECT_EQ(a.actionStatus, static_cast<uint32_t>(c.result));
    }
    EXPECT_EQ(found, c.recorded);
    // The command goes out only for a known client the agent server took.
    const auto entries = Outbox();
    ASSERT_EQ(entries.size(), outbox + (c.sent ? 1 : 0));
    const nlohmann::json log = Events();
    ASSERT_EQ(log.size(), events + (c.sent ? 1 : 0));
    if (c.sent) {
      const commander::OutboxEntry& e = entries.back();
      EXPECT_EQ(e.kind, "client-action");
      EXPECT_EQ(e.command, 0u);
      ASSERT_EQ(e.targets.size(), 1u);
      EXPECT_EQ(e.targets[0].clientGuid, c.answerGuid);
      EXPECT_EQ(e.actingUser, kUser);
      EXPECT_EQ(log.back()["message"],
                "Remote uninstallation of the client was started on computer PC-A.");
      EXPECT_EQ(log.back()["user"], kUser);
    }
    outbox = entries.size();
    events = log.size();
  }
}

// ---------------------------------------------------------------------------
// Client removal
// ---------------------------------------------------------------------------

std::string Guids(const std::vector<std::string>& guids) {
  std::string xml = "<Req><GUIDs>";
  for (const std::string& g : guids) xml += "<GUID>" + g + "</GUID>";
  return xml + "</GUIDs></Req>";
}

TEST_F(RemoteInstallStatusTest, RemoveClients) {
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
    std::vector<std::string> clientsLeft;
    std::vector<std::string> pending;  // client_removal_tasks afterwards
    std::vector<std::string> targets;  // of a new outbox row; empty: no row
  };
  const Case cases[] = {
      {"malformed_guid_refuses_all",
       Guids({"{A}", std::string(40, 'x')}),
       kFalseAnswer,
       {"{A}", "{B}"},
       {},
       {}},
      {"comma_in_guid", Guids({"{A},{B}"}), kFalseAnswer, {"{A}", "{B}"}, {}, {}},
      {"empty_guid", Guids({"{A}", ""}), kFalseAnswer, {"{A}", "{B}"}, {}, {}},
      {"guids_without_children", "<Req><GUIDs/></Req>", kFalseAnswer, {"{A}", "{B}"}, {}, {}},
      {"no_guids_element", "<Req><Other/></Req>", kFalseAnswer, {"{A}", "{B}"}, {}, {}},
      {"not_a_document", "<Req>", kFalseAnswer, {"{A}", "{B}"}, {}, {}},
      // A GUID that names no client is left out of the pending tasks, the
      // command and the log.
      {"two_clients_and_an_unknown_one",
       Guids({"{A}", "{NOPE}", "{B}"}),
       kTrueAnswer,
       {},
       {"{A}", "{B}"},
       {"{A}", "{B}"}},
      // Removed already (an unknown GUID alike): nothing was removed, so
      // nothing is reported, sent or logged as removed.
      {"removed_twice", Guids({"{A}"}), kFalseAnswer, {}, {"{A}", "{B}"}, {}},
  };
  size_t outbox = 0, events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer("RemoveClients", c.xml), c.answer);
    EXPECT_EQ(ClientGuids(), c.clientsLeft);
    EXPECT_EQ(Column("SELECT guid FROM client_removal_tasks ORDER BY guid"), c.pending);
    const auto entries = Outbox();
    const nlohmann::json log = Events();
    const bool sent = !c.targets.empty();
    ASSERT_EQ(entries.size(), outbox + (sent ? 1 : 0));
    ASSERT_EQ(log.size(), events + (sent ? 1 : 0));
    if (sent) {
      const commander::OutboxEntry& e = entries.back();
      EXPECT_EQ(e.kind, "clients-command");
      EXPECT_EQ(e.command, 26u);
      std::vector<std::string> targets;
      for (const auto& t : e.targets) targets.push_back(t.clientGuid);
      EXPECT_EQ(targets, c.targets);
      EXPECT_EQ(e.actingUser, kUser);
      EXPECT_EQ(log.back()["message"], "Clients were removed from the console by " + kUser + ".");
      EXPECT_EQ(log.back()["user"], kUser);
    }
    outbox = entries.size();
    events = log.size();
  }
}

// ---------------------------------------------------------------------------
// The installer's task list
// ---------------------------------------------------------------------------

TEST_F(RemoteInstallStatusTest, StatusListRepairsTasksOnlyWhenNoInstallerRuns) {
  EXPECT_EQ(Answer("GetRmInstStatus"), "[[],[],[],[]]");
  Queue({{"pc1", "CORP", 1, 0},
         {"10.0.0.9", "", 4, 0},
         {"a'b\\", "D\"<", 2, 0},
         {"pc4", "CORP", 16, 53}});
  const std::string kTime = "01/01/2026 [03:04:05 PM]";
  const auto list = [&](const char* s1, const char* s2) {
    return std::string("[[") + "['1','pc1',' ','CORP','" + kTime + "',' ','" + s1 +
           "','0','All Clients'],['2','10.0.0.9',' ','','" + kTime + "',' ','" + s2 +
           "','0','All Clients'],['3','a&apos;b\\\\',' ','D&quot;&lt;','" + kTime +
           "',' ','2','0','All Clients'],['4','pc4',' ','CORP','" + kTime +
           "',' ','16','53','All Clients']],[],[],[]]";
  };
  {
    // The installer runs: its tasks are listed as they are.
    char16_t name[260];
    ASSERT_TRUE(GetEventNameByVersionW(u"RemoteInstallSingleInstanceMutex", name, 260));
    const auto installer =
        platform::NamedMutex::Acquire(console_.root() + "run/", name, std::chrono::milliseconds(0));
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(Answer("GetRmInstStatus"), list("1", "4"));
  }
  // It has gone: pending and in-progress tasks are closed as failed first.
  EXPECT_EQ(Answer("GetRmInstStatus"), list("16", "16"));
  EXPECT_EQ(Column("SELECT status FROM rm_install_tasks ORDER BY task_id"),
            (std::vector<std::string>{"16", "16", "2", "16"}));
  // Nothing left to close: the list is answered the same.
  EXPECT_EQ(Answer("GetRmInstStatus"), list("16", "16"));
  // The page polls every two seconds: a poll that finds nothing to close
  // changed nothing and writes no row; the one that closed two tasks did.
  EXPECT_EQ(Column("SELECT outcome || ' ' || operation || ' ' || COALESCE(after_value, '')"
                   " FROM audit_trail WHERE operation = 'DBUpdateRmInstallationStatus'"),
            (std::vector<std::string>{
                "ok DBUpdateRmInstallationStatus {\"status\":16,\"tasks_changed\":2}"}));
}

TEST_F(RemoteInstallStatusTest, StatusDownloadTextsByStatusAndErrorCode) {
  struct Case {
    uint32_t status, code, textId;  // textId 0: no text
  };
  const Case cases[] = {
      {1, 0, 3162},    {2, 0, 3108},     {4, 0, 3164},     {8, 0, 3165},    {16, 1000, 120},
      {16, 101, 120},  {16, 53, 3138},   {16, 67, 3138},   {16, 100, 1101}, {16, 109, 3111},
      {16, 112, 3112}, {16, 114, 3113},  {16, 115, 3114},  {16, 129, 3114}, {16, 997, 3114},
      {16, 116, 3115}, {16, 126, 3116},  {16, 277, 3116},  {16, 130, 3117}, {16, 5, 3128},
      {16, 86, 3128},  {16, 1326, 3128}, {16, 1327, 3128}, {16, 42, 3166},  {16, 0, 3166},
      {32, 0, 0},
  };
  // Texts named after their ids, so each row shows which one it took.
  std::ofstream texts(console_.root() + "uistrings.tsv", std::ios::app);
  for (const uint32_t id : {112u, 3070u, 3161u, 4176u, 3160u}) texts << id << "\tH" << id << "\n";
  for (const Case& c : cases)
    if (c.textId) texts << c.textId << "\tT" << c.textId << "\n";
  texts.close();

  const std::string header = DownloadHeader("ClientRemoteInstallStatus.csv") + kUtf16Bom;
  const std::string titles = "H112\tH3070\tH3161\tH4176\tH3160\r\n";
  EXPECT_EQ(Get("DownloadInstallStatusListInCsvFile").out(), header + Utf16Le(titles));

  std::vector<std::tuple<std::string, std::string, uint32_t, uint32_t>> tasks;
  std::string expected = titles;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string machine = "pc" + std::to_string(i) + (i == 0 ? "-\xC3\xA9" : "");
    tasks.emplace_back(machine, "CORP", cases[i].status, cases[i].code);
    expected += machine + "\tCORP\t01/01/2026 [03:04:05 PM]\tAll Clients\t" +
                (cases[i].textId ? "T" + std::to_string(cases[i].textId) : "") + "\r\n";
  }
  Queue(tasks);
  EXPECT_EQ(Get("DownloadInstallStatusListInCsvFile").out(), header + Utf16Le(expected));
  // The download only reads: no task was closed.
  EXPECT_EQ(Column("SELECT count(*) FROM rm_install_tasks WHERE status = 1"),
            (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace testsupport
