// downloads_test.cpp: the client list and client status list downloads
// through the real hubdesk.cgi: the attachment header, the byte-order mark,
// then tab-separated UTF-16 rows, compared byte for byte with an encoding
// made here and decoded again with python3's UTF-16 codec.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "services/clientrows.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"
#include "tests/support/client_fields.h"

namespace testsupport {
namespace {

// The column titles and texts these rows expect, written over the console's
// own table so the rows do not depend on its wording.
const char* const kTexts =
    "3067\tComputer Name\n3068\tGroup\n3069\tPolicy\n3070\tDomain\n3071\tIP Address\n"
    "3096\tMAC Address\n3072\tStatus\n3073\tInstallation Status\n3074\tProduct Version\n"
    "3075\tVirus Database Date\n3076\tLast Scan Date\n3093\tLast Connected On\n"
    "3053\tDisconnected\n3054\tOnline\n3055\tOffline\n4132\tOnline (Roaming)\n"
    "3056\tInstalled\n3057\tNot Installed\n3060\tN/A\n";

const std::string kListHeader = "Computer Name\tGroup\tPolicy\tDomain\tIP Address\r\n";
const std::string kStatusHeader =
    "Computer Name\tGroup\tPolicy\tDomain\tIP Address\tMAC Address\tStatus\tInstallation "
    "Status\tProduct Version\tVirus Database Date\tLast Scan Date\tLast Connected On\r\n";

class DownloadsTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    std::ofstream(console_.root() + "uistrings.tsv", std::ios::app) << kTexts;
    session_ = std::to_string(console_.NewSession());
    uint32_t error = 0;
    ASSERT_TRUE(CreateGroup(u"Sub \u00fcber", 1, &sub_, &error));
    ASSERT_TRUE(CreateGroup(u"Empty", 1, &empty_, &error));

    clientrows::ClientData a;  // online, antivirus, every date
    a.guid = "{A}";
    a.computerName = "PC-A";
    a.domainName = "CORP";
    a.clientIp = Ip(10, 0, 0, 5);
    a.macAddress[0] = "00-11-22-33-44-55";
    a.installFlags = 0x01;
    a.statusFlags = 0x01;
    a.avInstalled = 1;
    a.versionMajor = 1;
    a.versionMinor = 5;
    a.virusDbDate = Date(2026, 1, 2, 3, 4, 5);
    a.lastScanTime = Date(2026, 1, 2, 15, 4, 5);
    a.lastConnected = Date(2026, 1, 3, 9, 5, 0);

    // Offline, nothing installed; a tab in its name (which must not shift
    // the cells) and a domain a spreadsheet would run as a formula.
    clientrows::ClientData b;
    b.guid = "{B}";
    b.computerName = "PC\tB";
    b.domainName = "=HYPERLINK(\"http://x\")";
    b.defaultIp = Ip(192, 168, 1, 9);
    b.macAddress[1] = "AA-BB-CC-DD-EE-FF";  // not the first field: not shown

    clientrows::ClientData c;  // disconnected wins over online; non-BMP name
    c.guid = "{C}";
    c.computerName = "J\xC3\xBCrgen-\xF0\x9F\x98\x80";
    c.clientIp = Ip(10, 0, 0, 7);
    c.statusFlags = 0x13;
    c.avInstalled = 1;
    c.versionMajor = 4;
    c.versionMinor = 10;

    clientrows::ClientData d;  // online through the roaming platform, in the sub-group
    d.guid = "{D}";
    d.groupId = sub_;
    d.computerName = "PC-D";
    d.clientIp = Ip(10, 0, 0, 8);
    d.roamingIp = Ip(172, 16, 0, 1);
    d.statusFlags = 0x20;
    ASSERT_TRUE(clientrows::PutClients({a, b, c, d}, &error));
  }

  uint16_t sub_ = 0, empty_ = 0;
};

std::string Request(int group, int showSubgroup) {
  return "<Req><GroupID>" + std::to_string(group) + "</GroupID><ShowSubgroup>" +
         std::to_string(showSubgroup) + "</ShowSubgroup></Req>";
}

// Rows in the database's order: by group, then computer name (by code unit,
// so "J..." < "PC\tB" < "PC-A").
const std::string kListA = "PC-A\tAll Clients\tDefault Policy\tCORP\t10.0.0.5\r\n";
const std::string kListC =
    "J\xC3\xBCrgen-\xF0\x9F\x98\x80\tAll Clients\tDefault Policy\t\t10.0.0.7\r\n";
const std::string kListB =
    "PC B\tAll Clients\tDefault Policy\t'=HYPERLINK(\"http://x\")\t192.168.1.9\r\n";
const std::string kListD =
    "PC-D\tSub \xC3\xBC"
    "ber\tDefault Policy\t\t172.16.0.1\r\n";

const std::string kStatusA =
    "PC-A\tAll Clients\tDefault Policy\tCORP\t10.0.0.5\t00-11-22-33-44-55\tOnline\tInstalled\t"
    "1.05\t01/02/2026\t01/02/2026 [03:04:05 PM]\t01/03/2026[09:05:00 AM]\r\n";
const std::string kStatusC =
    "J\xC3\xBCrgen-\xF0\x9F\x98\x80\tAll Clients\tDefault Policy\t\t10.0.0.7\t\tDisconnected\t"
    "Installed\t4.10\tN/A\tN/A\tN/A\r\n";
const std::string kStatusB =
    "PC B\tAll Clients\tDefault Policy\t'=HYPERLINK(\"http://x\")\t192.168.1.9\t\tOffline\t"
    "Not Installed\tN/A\tN/A\tN/A\tN/A\r\n";
const std::string kStatusD =
    "PC-D\tSub \xC3\xBC"
    "ber\tDefault Policy\t\t172.16.0.1\t\tOnline (Roaming)\tNot Installed\t"
    "N/A\tN/A\tN/A\tN/A\r\n";

TEST_F(DownloadsTest, RowsByteForByte) {
  struct Case {
    const char* name;
    const char* command;
    const char* fileName;
    std::string xml;
    std::string text;  // the rows as UTF-8
  };
  const char* kList = "DownloadClientListInCsvFile";
  const char* kStatus = "DownloadClientStatusListInCsvFile";
  const Case cases[] = {
      {"list_root_forces_subgroups", kList, "Grpcllst.csv", Request(0, 0),
       kListHeader + kListC + kListB + kListA + kListD},
      {"list_group_alone", kList, "Grpcllst.csv", Request(1, 0),
       kListHeader + kListC + kListB + kListA},
      {"list_subgroup", kList, "Grpcllst.csv", Request(sub_, 1), kListHeader + kListD},
      {"list_empty_group", kList, "Grpcllst.csv", Request(empty_, 1), kListHeader},
      {"list_unknown_group", kList, "Grpcllst.csv", Request(999, 0), kListHeader},
      {"list_case_blind_names", kList, "Grpcllst.csv",
       "<r><groupid>" + std::to_string(sub_) + "</groupid><SHOWSUBGROUP>0</SHOWSUBGROUP></r>",
       kListHeader + kListD},
      {"list_not_a_document", kList, "Grpcllst.csv", "<Req>", ""},
      {"list_no_child", kList, "Grpcllst.csv", "<Req/>", ""},
      {"status_root", kStatus, "Clients.csv", Request(0, 1),
       kStatusHeader + kStatusC + kStatusB + kStatusA + kStatusD},
      {"status_empty_group", kStatus, "Clients.csv", Request(empty_, 0), kStatusHeader},
      {"status_not_a_document", kStatus, "Clients.csv", "<Req>", kStatusHeader},
      {"status_no_xml", kStatus, "Clients.csv", "", kStatusHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgiAnswer result = Get(c.command, c.xml);
    ASSERT_EQ(result.header, DownloadHeader(c.fileName));
    ASSERT_EQ(result.body.substr(0, kUtf16Bom.size()), kUtf16Bom);
    const std::string body = result.body.substr(kUtf16Bom.size());
    EXPECT_EQ(body, Utf16Le(c.text));
    EXPECT_EQ(PythonDecoded("\xFF\xFE" + body), c.text);
  }
}

TEST_F(DownloadsTest, WithoutTheStringModuleTheBodyIsEmpty) {
  ASSERT_EQ(std::rename((console_.root() + "uistrings.tsv").c_str(),
                        (console_.root() + "uistrings.off").c_str()),
            0);
  for (const char* command : {"DownloadClientListInCsvFile", "DownloadClientStatusListInCsvFile"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Get(command, Request(0, 1)).body, kUtf16Bom);
  }
}

// Many clients: every row arrives, in order, well past the 64 KB the rows
// are handed over in.
TEST_F(DownloadsTest, LongListStreamsEveryRow) {
  std::vector<clientrows::ClientData> many;
  for (int i = 0; i < 3000; ++i) {
    clientrows::ClientData c;
    char guid[16];
    snprintf(guid, sizeof guid, "{M%05d}", i);
    c.guid = guid;
    c.groupId = empty_;
    c.computerName = std::string("M") + (guid + 2);
    c.clientIp = Ip(10, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i));
    many.push_back(c);
  }
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClients(many, &error));
  std::string expected = kListHeader;
  for (int i = 0; i < 3000; ++i) {
    char row[80];
    snprintf(row, sizeof row, "M%05d}\tEmpty\tDefault Policy\t\t10.1.%d.%d\r\n", i, i >> 8,
             i & 0xFF);
    expected += row;
  }
  const CgiAnswer result = Get("DownloadClientListInCsvFile", Request(empty_, 0));
  ASSERT_EQ(result.header, DownloadHeader("Grpcllst.csv"));
  EXPECT_EQ(result.body, kUtf16Bom + Utf16Le(expected));
}

}  // namespace
}  // namespace testsupport
