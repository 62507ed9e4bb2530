// client_actions_test.cpp: actions on clients through the real hubdesk.cgi:
// the answer, the action records stored per client, and what the agent
// server accepted (its outbox).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "services/clientrows.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

std::string Status(int status) {
  return kXmlDecl + "<NotificationStatus><action_time>T</action_time><action_status>" +
         std::to_string(status) + "</action_status></NotificationStatus>";
}

class ClientActionsTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", "alice"}));
    std::vector<clientrows::ClientData> clients;
    for (const char* guid : {"{W1}", "{W2}", "{X1}"}) {
      clientrows::ClientData c;
      c.guid = guid;
      c.computerName = std::string("PC-") + guid;
      c.statusFlags = guid[1] == 'W' && guid[2] == '1' ? 0x01 : 0x00;  // W1 online
      c.installFlags = 0x09;                                           // antivirus, tune-up
      c.osPlatform = guid[1] == 'X' ? 2 : 0;
      clients.push_back(c);
    }
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients(clients, &error));
  }

  // The answer with its action time replaced by "T" (checked separately).
  std::string Send(const std::string& command, const std::string& xml) const {
    return std::regex_replace(Post(command, xml).body,
                              std::regex("<action_time>[^<]*</action_time>"),
                              "<action_time>T</action_time>");
  }

  // "guid type status detail" per stored action record.
  static std::string Records() {
    std::vector<clientrows::ClientActionData> actions;
    uint32_t error = 0;
    EXPECT_TRUE(clientrows::GetAllClientActions(actions, &error));
    std::ostringstream out;
    for (const auto& a : actions)
      out << a.guid << ' ' << a.actionType << ' ' << a.actionStatus << ' ' << a.actionDetail
          << '\n';
    return out.str();
  }
};

struct Case {
  const char* name;
  const char* command;
  std::string xml;
  std::string answer;
  std::string outbox;
  std::string records;
};

TEST_F(ClientActionsTest, ActionsAreRecordedAndSent) {
  const Case cases[] = {
      {"scan_with_boot_pair", "scan",
       "<scan><GUIDs><g>{W1}</g><g>{W2}</g><g>{X1}</g></GUIDs>"
       "<BootTimeScan bootTimeScanMode='2'>1</BootTimeScan></scan>",
       Status(1), "clients-scan 1 [{W1};{W2};{X1};] alice boot 1/2\n",
       "{W1} 1 1 0\n{W2} 1 1 0\n{X1} 1 1 0\n"},
      {"root_decides_not_command", "scan", "<stopscan><GUIDs><g>{W1}</g></GUIDs></stopscan>",
       Status(2), "clients-command 2 [{W1};] alice\n", "{W1} 1 2 0\n"},
      {"update_detail", "update", "<update><GUIDs><g>{W2}</g></GUIDs></update>", Status(1),
       "clients-command 3 [{W2};] alice\n", "{W2} 2 1 1\n"},
      {"stopdlpscan", "stopdlpscan", "<stopdlpscan><GUIDs><g>{X1}</g></GUIDs></stopdlpscan>",
       Status(2), "clients-command 15 [{X1};] alice\n", "{X1} 6 2 0\n"},
      {"rwsettings", "rwsettings", "<RWSETTINGS><GUIDs><g>{W1}</g></GUIDs></RWSETTINGS>", Status(1),
       "clients-command 30 [{W1};] alice\n", "{W1} 11 1 0\n"},
      {"rollback_windows_only", "rollback",
       "<rollback><GroupID>0</GroupID><GUIDs><g>{w1}</g><g>{X1}</g></GUIDs></rollback>", Status(1),
       "clients-command 29 [{w1};] alice\n", "{X1} 10 13 2\n{w1} 10 1 2\n"},
      {"rollback_no_windows_client", "rollback",
       "<rollback><GroupID>0</GroupID><GUIDs><g>{X1}</g></GUIDs></rollback>", Status(1), "",
       "{X1} 10 13 2\n"},
      {"all_clients_tuneup_connected", "scanallclients",
       "<tuneup><GroupID>0</GroupID><PageName>tuneup</PageName></tuneup>", Status(1),
       "clients-command 8 [{W1};] alice\n", "{W1} 3 1 0\n"},
      {"all_clients_tuneup_offline_too", "scanallclients",
       "<tuneup><GroupID>0</GroupID><PageName>tuneup</PageName>"
       "<ShowOfflineClients>1</ShowOfflineClients></tuneup>",
       Status(1), "clients-command 8 [{W1};{W2};] alice\n", "{W1} 3 1 0\n{W2} 3 1 0\n"},
      {"patch_scan_needs_a_server", "startpatchscan",
       "<startpatchscan><GUIDs><g>{W1}</g></GUIDs></startpatchscan>",
       kXmlDecl + "<Response>PMSnotavailable</Response>", "", ""},
      // GUIDs that name no client are left out of what is stored and sent;
      // a request left with none fails.
      {"unknown_guid_left_out", "scan",
       "<scan><GUIDs><g>{NOPE}</g><g>{W2}</g><g>{W2}</g></GUIDs></scan>", Status(1),
       "clients-scan 1 [{W2};] alice boot 0/0\n", "{W2} 1 1 0\n"},
      {"only_unknown_guids", "stopscan", "<stopscan><GUIDs><g>{NOPE}</g></GUIDs></stopscan>",
       kFalseAnswer, "", ""},
      {"rollback_only_unknown", "rollback",
       "<rollback><GroupID>0</GroupID><GUIDs><g>{NOPE}</g></GUIDs></rollback>", kFalseAnswer, "",
       ""},
      {"rollback_group_beyond_16_bits", "rollback",
       "<rollback><GroupID>65537</GroupID><GUIDs><g>{W1}</g></GUIDs></rollback>", kFalseAnswer, "",
       ""},
      {"empty_guids", "scan", "<scan><GUIDs/></scan>", kFalseAnswer, "", ""},
      {"guid_too_long", "scan", "<scan><GUIDs><g>" + std::string(45, 'G') + "</g></GUIDs></scan>",
       kFalseAnswer, "", ""},
      {"unknown_root", "scan", "<dance><GUIDs><g>{W1}</g></GUIDs></dance>", kFalseAnswer, "", ""},
      {"no_children", "scan", "<scan/>", kFalseAnswer, "", ""},
      {"not_a_document", "scan", "<scan>", kFalseAnswer, "", ""},
      {"all_clients_no_page", "scanallclients", "<scan><GroupID>0</GroupID></scan>", kFalseAnswer,
       "", ""},
      {"all_clients_unknown_group", "scanallclients",
       "<scan><GroupID>77</GroupID><PageName>scan</PageName></scan>", kFalseAnswer, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty outbox and no action records.
    ClearOutbox();
    SqlRows("DELETE FROM client_actions;");
    EXPECT_EQ(Send(c.command, c.xml), c.answer);
    EXPECT_EQ(OutboxText(OutboxForm::kTargets), c.outbox);
    EXPECT_EQ(Records(), c.records);
  }
}

TEST_F(ClientActionsTest, StoppedAgentServerRecordsTheFailure) {
  ASSERT_EQ(console_.Consolectl({"agent-server", "stop"}).exitCode, 0);
  EXPECT_EQ(Send("stopdlpscan", "<stopdlpscan><GUIDs><g>{W1}</g></GUIDs></stopdlpscan>"),
            Status(8));
  EXPECT_EQ(Send("scan", "<scan><GUIDs><g>{W2}</g></GUIDs></scan>"), Status(7));
  EXPECT_EQ(Send("rollback", "<rollback><GUIDs><g>{W1}</g><g>{X1}</g></GUIDs></rollback>"),
            Status(1));
  EXPECT_EQ(OutboxText(OutboxForm::kTargets), "");
  EXPECT_EQ(Records(), "{W1} 6 8 0\n{W1} 10 7 2\n{W2} 1 7 0\n{X1} 10 13 2\n");
}

TEST_F(ClientActionsTest, ActionTimeIsTheConsolesDateAndTime) {
  const CgiAnswer result = Get("update", "<update><GUIDs><g>{W1}</g></GUIDs></update>");
  EXPECT_TRUE(std::regex_search(
      result.body, std::regex("<action_time>\\d\\d/\\d\\d/\\d{4} \\[\\d\\d:\\d\\d:\\d\\d [AP]M\\]"
                              "</action_time>")))
      << result.out();
}

}  // namespace
}  // namespace testsupport
