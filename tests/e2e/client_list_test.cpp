// client_list_test.cpp: the client list pages through the real hubdesk.cgi,
// on a console whose clients cover each status, platform and flag. Clients
// come in the database's order: by group, then computer name.
#include <gtest/gtest.h>

#include <fstream>

#include <ctime>

#include "services/clientrows.h"
#include "tests/support/cgi_console.h"
#include "tests/support/client_fields.h"

namespace testsupport {
namespace {

const std::string kEmpty = "[[],[],[],[]]";

// Now minus `hours`, in UTC (the programs run with TZ=UTC here).
SYSTEMTIME HoursAgo(int hours) {
  const time_t then = time(nullptr) - hours * 3600 - 60;
  tm utc;
  gmtime_r(&then, &utc);
  return Date(static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
              static_cast<uint16_t>(utc.tm_mday), static_cast<uint16_t>(utc.tm_hour),
              static_cast<uint16_t>(utc.tm_min), static_cast<uint16_t>(utc.tm_sec));
}

std::vector<clientrows::ClientData> Clients() {
  clientrows::ClientData a;  // online, antivirus, Windows
  a.guid = "{A}";
  a.computerName = "PC-A";
  a.domainName = "CORP";
  a.clientIp = Ip(10, 0, 0, 5);
  a.macAddress[0] = "00-11-22-33-44-55";
  a.installFlags = 0x01;
  a.statusFlags = 0x01;
  a.avInstalled = 1;
  a.versionMajor = 3;
  a.versionMinor = 5;
  a.virusDbDate = Date(2026, 1, 2, 3, 4, 5);
  a.lastScanTime = Date(2026, 1, 2, 15, 4, 5);

  clientrows::ClientData b;  // offline, nothing installed, a name that tries to leave the list
  b.guid = "{B}";
  b.computerName = "a'b</script>";
  b.defaultIp = Ip(192, 168, 1, 9);
  b.macAddress[2] = "AA-BB-CC-DD-EE-FF";
  b.clientAttribute = 7;

  clientrows::ClientData c;  // online and disconnected, the other platform, roaming, marked
  c.guid = "{C}";
  c.computerName = "PC-C";
  c.clientIp = Ip(10, 0, 0, 7);
  c.installFlags = 0x03;
  c.statusFlags = 0x13;
  c.roaming = 1;
  c.osPlatform = 2;
  c.avInstalled = 1;
  c.versionMajor = 4;
  c.versionMinor = 10;

  clientrows::ClientData d;  // online through the roaming platform, not selectable
  d.guid = "{D}";
  d.computerName = "PC-D";
  d.clientIp = Ip(10, 0, 0, 8);
  d.roamingIp = Ip(172, 16, 0, 1);
  d.installFlags = 0x05;
  d.statusFlags = 0x20;
  d.avInstalled = 1;
  return {a, b, c, d};
}

// Fields 1 to 15 of each client's row.
const std::string kA =
    "'{A}','PC-A','All Clients','Default Policy','CORP','10.0.0.5','00-11-22-33-44-55','1','1',"
    "'Online','Installed','3.05','01/02/2026','01/02/2026 [03:04:05 PM]','1',";
const std::string kB =
    "'{B}','a\\'b\\x3C/script>','All Clients','Default Policy','','192.168.1.9',"
    "'AA-BB-CC-DD-EE-FF',' ','0','Offline','Not Installed','N/A','N/A','N/A','0',";
const std::string kC =
    "'{C}','PC-C','All Clients','Default Policy','','10.0.0.7','','3','19','Disconnected',"
    "'Installed','4.10','N/A','N/A','0',";
const std::string kD =
    "'{D}','PC-D','All Clients','Default Policy','','172.16.0.1','','4','32','Online (Roaming)',"
    "'Installed','N/A','N/A','N/A','0',";
const std::string kNoColumns = "'','','',''";

class ClientListTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
    uint32_t error = 0;
    std::string what;
    ASSERT_TRUE(clientrows::PutClients(Clients(), &error, &what)) << what;
  }

  // The list after the header: the short one of the client list, the
  // standard one of the action list.
  std::string List(const std::string& command, const std::string& xml,
                   const std::string& header = kShortXmlHeader) const {
    return Get(command, xml).BodyAfter(header);
  }
};

std::string Request(const char* page, int offline = 0, int group = 0) {
  return "<Req><GroupID>" + std::to_string(group) + "</GroupID><PageName>" + page +
         "</PageName><ShowOfflineClients>" + std::to_string(offline) +
         "</ShowOfflineClients><ShowSubGroups>0</ShowSubGroups></Req>";
}

TEST_F(ClientListTest, PagesNarrowTheList) {
  struct Case {
    const char* name;
    std::string xml;
    std::string list;
  };
  const Case cases[] = {
      {"no_rules_keeps_all", Request("anything"),
       "[[[" + kA + kNoColumns + ",'0'],[" + kC + kNoColumns + ",'0'],[" + kD + kNoColumns +
           ",'0'],[" + kB + kNoColumns + ",'7']],[],[],[]]"},
      {"scan_connected_with_antivirus", Request("SCAN"),
       "[[[" + kA + kNoColumns + ",'0'],[" + kD + kNoColumns + ",'0']],[],[],[]]"},
      {"scan_offline_shown", Request("scan", 1),
       "[[[" + kA + kNoColumns + ",'0'],[" + kC + kNoColumns + ",'0'],[" + kD + kNoColumns +
           ",'0']],[],[],[]]"},
      {"selclnt_marks_and_platform_2", Request("selclnt"),
       "[[[" + kA + "'0','0','',''" + ",'0'],[" + kC + "'1','0','',''" + ",'0'],[" + kB +
           "'0','0','',''" + ",'7']],['{C}'],[],[]]"},
      {"selroamc_roaming_list", Request("selroamc"),
       "[[[" + kA + "'0','','',''" + ",'0'],[" + kC + "'1','','',''" + ",'0'],[" + kB +
           "'0','','',''" + ",'7']],[],[],['{C}']]"},
      {"tuneup_needs_the_component", Request("tuneup", 1), kEmpty},
      {"unknown_group", Request("anything", 0, 999), kEmpty},
      {"not_a_document", "<Req>", kEmpty},
      {"no_child", "<Req/>", kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List("GetClientListInXml", c.xml), c.list);
  }
}

TEST_F(ClientListTest, ActionListShowsTheLastActionOfThePage) {
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClientActions(
      {{"{A}", /*type=*/2, /*status=*/3, /*time=*/1767225600, /*detail=*/0, /*rollback=*/42},
       {"{D}", 2, 0, 1767225600, 0, 7}},
      &error));
  EXPECT_EQ(List("GetClientListInXmlForAction", Request("update"), kStandardHeader),
            "[[[" + kA + "'','','3','01/01/2026 [12:00:00 AM]','42'],[" + kD +
                "'','','0','','7']],[],[],[]]");
  EXPECT_EQ(List("GetClientListInXmlForAction", Request("nosuchpage"), kStandardHeader), kEmpty);
  // 65537 cut to 16 bits would be the root group, whose clients these are.
  EXPECT_EQ(List("GetClientListInXmlForAction", Request("update", 0, 65537), kStandardHeader),
            kEmpty);
}

// Texts of the string table are edited translations: an apostrophe or a
// script end in one is escaped like any stored text.
TEST_F(ClientListTest, StringTableTextsAreEscapedLikeStoredTexts) {
  std::ofstream(console_.root() + "uistrings.tsv", std::ios::app) << "3054\tEn l'air</script>\n";
  std::string table;
  {
    std::ifstream in(console_.root() + "uistrings.tsv");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("3054\t", 0) != 0 || line.find("</script>") != std::string::npos)
        table += line + "\n";
  }
  std::ofstream(console_.root() + "uistrings.tsv") << table;
  const std::string list = List("GetClientListInXml", Request("anything"));
  EXPECT_NE(list.find("'En l\\'air\\x3C/script>'"), std::string::npos) << list;
  EXPECT_EQ(list.find("</script>"), std::string::npos);
}

TEST_F(ClientListTest, VirusDatabaseAgeFlag) {
  struct Case {
    int hours;
    char flag;
  };
  for (const Case c : {Case{71, '0'}, Case{72, '0'}, Case{73, '1'}}) {
    SCOPED_TRACE(c.hours);
    auto clients = Clients();
    clients[0].virusDbDate = HoursAgo(c.hours);
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients({clients[0]}, &error));
    const std::string list = List("GetClientListInXml", Request("scan"));
    // The flag is the item after the last scan time "... PM]'," of client A.
    const size_t at = list.find("PM]','");
    ASSERT_NE(at, std::string::npos) << list;
    EXPECT_EQ(list[at + 6], c.flag) << list;
  }
}

}  // namespace
}  // namespace testsupport
