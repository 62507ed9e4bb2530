// export_test.cpp: `consolectl export KIND --format F`: each kind in each
// format, the group rule of the pages (--group alone, with --subgroups),
// cells a spreadsheet would run as formulas disarmed, and the refusals.
// The whole-console JSON export is import_export_test.cpp's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "services/clientrows.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

// Groups 2 "Sales" below the root and 3 "East" below Sales; clients {A} in
// the root, {B} in Sales, {C} in East.
class ExportTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    uint16_t id = 0;
    uint32_t error = 0;
    ASSERT_TRUE(CreateGroup(u"Sales", 1, &id, &error));
    ASSERT_TRUE(CreateGroup(u"East", 2, &id, &error));
    SqlRows("UPDATE console_groups SET guid = '{G' || group_id || '}';");
    std::vector<clientrows::ClientData> clients(3);
    const char* names[] = {"=HYPERLINK(\"x\")", "pc, \"two\"", "plain"};
    for (int i = 0; i < 3; ++i) {
      clients[i].guid = std::string("{") + char('A' + i) + "}";
      clients[i].groupId = static_cast<uint16_t>(i + 1);
      clients[i].computerName = names[i];
      clients[i].defaultIp = 0x0100007F;  // 127.0.0.1
    }
    ASSERT_TRUE(clientrows::PutClients(clients, &error));
  }

  RunResult Export(std::vector<std::string> args) const {
    args.insert(args.begin(), "export");
    return console_.Consolectl(args);
  }

  // The GUIDs of an NDJSON export, in order.
  std::string Guids(const std::vector<std::string>& args) const {
    const RunResult run = Export(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string guids;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      guids += nlohmann::json::parse(line)["guid"].get<std::string>();
    return guids;
  }
};

TEST_F(ExportTest, KindsAndFormats) {
  EXPECT_EQ(Export({"groups", "--format", "csv"}).out,
            "id,parent,name,guid,policy_id,policy,has_subgroups,synchronised\r\n"
            "1,,All Clients,{G1},1,Default Policy,1,0\r\n"
            "2,1,Sales,{G2},1,Default Policy,1,0\r\n"
            "3,2,East,{G3},1,Default Policy,0,0\r\n");

  const RunResult csv = Export({"clients", "--format", "csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string header, first, second;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header.substr(0, 30), "guid,computer_name,domain,ip,c");
  // A formula is disarmed; a comma or quote makes a quoted field.
  EXPECT_EQ(first.substr(0, 38), "{A},\"'=HYPERLINK(\"\"x\"\")\",,127.0.0.1,,,");
  EXPECT_EQ(second.substr(0, 29), "{B},\"pc, \"\"two\"\"\",,127.0.0.1,");

  const nlohmann::json json = nlohmann::json::parse(Export({"clients", "--format", "json"}).out);
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[1]["computer_name"], "pc, \"two\"");
  EXPECT_EQ(json[1]["group"], "Sales");
  EXPECT_EQ(json[0]["client_ip"], nullptr);
  EXPECT_EQ(Export({"events", "--format", "json"}).out, "[]\n");
  // The asset list: every client, its inventory columns empty until reported.
  std::istringstream inventory(Export({"inventory", "--format", "ndjson"}).out);
  std::vector<nlohmann::json> assets;
  for (std::string line; std::getline(inventory, line);)
    assets.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_EQ(assets[2]["computer_name"], "plain");
  EXPECT_EQ(assets[2]["group"], "East");
  EXPECT_EQ(assets[2]["physical_memory"], nullptr);
}

// The downloads' formula rule: a TAB, CR or LF a name starts with is a
// blank (a spreadsheet would skip it and run the formula behind it).
TEST_F(ExportTest, FormulaBehindALeadingBreakIsDisarmed) {
  struct Case {
    const char* name;
    const char* field;
  };
  const Case cases[] = {
      {"\t=1+1", " =1+1"}, {"\r=1+1", " =1+1"},  {"\n\t@SUM(A1)", "  @SUM(A1)"}, {"=1+1", "'=1+1"},
      {"-5", "-5"},        {"a\tb=1", "a\tb=1"}, {"a\nb", "\"a\nb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqlRows("UPDATE clients SET computer_name = ?1 WHERE guid = '{C}'", {c.name});
    const RunResult csv = Export({"clients", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::string row = "\r\n{C}," + std::string(c.field) + ",";
    EXPECT_NE(csv.out.find(row), std::string::npos) << csv.out;
  }
}

TEST_F(ExportTest, GroupRuleOfThePages) {
  EXPECT_EQ(Guids({"clients", "--format", "ndjson"}), "{A}{B}{C}");
  EXPECT_EQ(Guids({"clients", "--format", "ndjson", "--group", "2"}), "{B}");
  EXPECT_EQ(Guids({"clients", "--format", "ndjson", "--group", "2", "--subgroups"}), "{B}{C}");
  EXPECT_EQ(Guids({"clients", "--format", "ndjson", "--group", "3"}), "{C}");
  EXPECT_EQ(Export({"groups", "--format", "ndjson", "--group", "2"}).out,
            R"({"id":3,"parent":2,"name":"East","guid":"{G3}","policy_id":1,)"
            R"("policy":"Default Policy","has_subgroups":0,"synchronised":0})"
            "\n");
}

TEST_F(ExportTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"clients", "--format", "xml"}, "consolectl: export: --format xml: csv, json or ndjson\n"},
      {{"things", "--format", "csv"},
       "consolectl: export things: not a kind to export with --format (clients, groups, "
       "inventory, events)\n"},
      {{"events", "--format", "csv", "--group", "2"},
       "consolectl: export events: --group and --subgroups do not apply\n"},
      {{"clients", "--format", "csv", "--subgroups"},
       "consolectl: export clients: --subgroups needs --group\n"},
      {{"--group", "2"}, "consolectl: export: --group and --subgroups need a KIND and --format\n"},
      {{"--format", "csv"},
       "consolectl: export: --format needs a KIND (clients, groups, inventory, events)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult run = Export(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace testsupport
