// status_pages_test.cpp: the client status pages through the real
// hubdesk.cgi: the remove-client page, one client's detailed status with its
// report file (compared byte for byte and decoded by python3's UTF-16 codec),
// the installer log (chunks, escaping, names that try to leave the log
// directory, missing logs), and the report module's incident query.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/report_object.h"
#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/incidents.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "services/teamrules_import.h"
#include "tests/support/cgi_console.h"
#include "tests/support/client_fields.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Seconds since 1970 of a UTC time (timegm without the time zone file).
int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

std::vector<clientrows::ClientData> Clients() {
  clientrows::ClientData a;  // Windows, antivirus, a name and MACs that test the page
  a.guid = "{A}";
  a.groupId = 2;
  a.computerName = "PC <A> & 'x'";
  a.domainName = "CORP";
  a.clientIp = Ip(10, 0, 0, 5);
  a.defaultIp = Ip(192, 168, 0, 5);
  a.macAddress[2] = "AA-BB-CC-DD-EE-FF";
  a.installFlags = 0x01;
  a.statusFlags = 0x01;
  a.avInstalled = 1;
  a.platformName = "Windows 11";
  a.productName = "Shield Pro";
  a.versionMajor = 5;
  a.versionMinor = 0;
  a.servicePack = 2;
  a.featureFlags = 0x0001 | 0x0008 | 0x0004 | 0x0040;
  a.installDate = Date(2024, 3, 1, 10, 0, 0);
  a.virusDbDate = Date(2024, 4, 30, 22, 0, 0);
  a.lastScanTime = Date(2024, 5, 1, 15, 4, 5);
  a.lastConnected = Date(2024, 5, 1, 9, 5, 0);
  // Even with a log of its own, a client with antivirus offers none.
  a.installerLogSent = true;
  a.installerLogName = "a.log";

  clientrows::ClientData b;  // the first other platform, no antivirus, its log present
  b.guid = "{B}";
  b.computerName = "MAC-B";
  b.statusFlags = 0x20;
  b.clientIp = Ip(10, 0, 0, 6);
  b.roamingIp = Ip(172, 16, 0, 1);
  b.osPlatform = 1;
  b.platformName = "Other OS";
  b.macAddress[0] = "00-11-22-33-44-55";
  b.macAddress[1] = "66-77-88-99-AA-BB";
  b.installerLogSent = true;
  b.installerLogName = "b.log";

  clientrows::ClientData c;  // no antivirus, no log name, no default log: nothing offered
  c.guid = "{C}";
  c.computerName = "PC-C";
  c.statusFlags = 0x02 | 0x01;
  c.osPlatform = 2;

  std::vector<clientrows::ClientData> clients = {a, b, c};
  // Installer-log page clients: the name of the log each has sent.
  for (const auto& [guid, name] :
       std::vector<std::pair<std::string, std::string>>{{"{L-NORMAL}", "normal.log"},
                                                        {"{L-ESCAPE}", "escape.log"},
                                                        {"{L-SHORT}", "short.log"},
                                                        {"{L-SPLIT}", "split.log"},
                                                        {"{L-EMPTY}", "empty.log"},
                                                        {"{L-MISSING}", "gone.log"}}) {
    clientrows::ClientData l;
    l.guid = guid;
    l.installerLogSent = true;
    l.installerLogName = name;
    clients.push_back(l);
  }
  clientrows::ClientData unsent;  // a log on disk, but the client has sent none
  unsent.guid = "{L-UNSENT}";
  unsent.installerLogName = "normal.log";
  clients.push_back(unsent);
  return clients;
}

// Client {A}'s report rows, label TAB value.
const std::string kReportA =
    "Item\tStatus\r\n"
    "IP Address\t10.0.0.5\r\n"
    "Status\tOnline\r\n"
    "Computer Name\tPC <A> & 'x'\r\n"
    "Domain\tCORP\r\n"
    "Platform\tWindows 11\r\n"
    "Group\tSales 'Nord' & <Süd>\r\n"
    "Policy\tP&<2>\r\n"
    "Product\tShield Pro\r\n"
    "Product Version\t5.00\r\n"
    "Service Pack\tSP2\r\n"
    "Date of Installation\t03/01/2024\r\n"
    "Virus Database Date\t04/30/2024\r\n"
    "Online Protection\tEnabled\r\n"
    "Sigil Protection\tEnabled\r\n"
    "Warden Protection\tDisabled\r\n"
    "Email Protection\tDisabled\r\n"
    "Anti-Spam\tDisabled\r\n"
    "Anti-Phishing\tEnabled\r\n"
    "Tether Protection\tDisabled\r\n"
    "Automatic Update\tEnabled\r\n"
    "Browsing Protection\tDisabled\r\n"
    "IDS/IPS\tDisabled\r\n"
    "Last Virus Found\tTrojan <x> & \"\"co\"\"\r\n"
    "Last Virus Found On\t2024-05-01 08:00:00\r\n"
    "Last Scan Time\t05/01/2024 [03:04:05 PM]\r\n"
    "Last Connected On\t05/01/2024 [09:05:00 AM]\r\n"
    "MAC Address1\tAA-BB-CC-DD-EE-FF\r\n"
    "MAC Address2\t\r\n"
    "MAC Address3\t\r\n";

const std::string kViewA =
    "<ViewStatus><IPAddress>10.0.0.5</IPAddress><Status>Online</Status>"
    "<ComputerName>PC &lt;A&gt; &amp; &apos;x&apos;</ComputerName><Domain>CORP</Domain>"
    "<Platform>Windows 11</Platform><Group>Sales &apos;Nord&apos; &amp; &lt;Süd&gt;</Group>"
    "<Policy>P&amp;&lt;2&gt;</Policy><ShowViewInstallerLog>FALSE</ShowViewInstallerLog>"
    "<GUID>{A}</GUID><Product>Shield Pro</Product><ProductVersion>5.00</ProductVersion>"
    "<ServicePack>SP2</ServicePack><DateOfInstall>03/01/2024</DateOfInstall>"
    "<VDBDate>04/30/2024</VDBDate><OnlineStatus>Enabled</OnlineStatus>"
    "<SigilStatus>Enabled</SigilStatus><WardenStatus>Disabled</WardenStatus>"
    "<EmailStatus>Disabled</EmailStatus><AntiSpamStatus>Disabled</AntiSpamStatus>"
    "<AntiPhishingStatus>Enabled</AntiPhishingStatus><TetherStatus>Disabled</TetherStatus>"
    "<AutoUpdate>Enabled</AutoUpdate><BrowsingProt>Disabled</BrowsingProt>"
    "<IDSIPS>Disabled</IDSIPS><LastVirus>Trojan &lt;x&gt; &amp; &quot;co&quot;</LastVirus>"
    "<LastVirusOn>2024-05-01 08:00:00</LastVirusOn>"
    "<LastScanTime>05/01/2024 [03:04:05 PM]</LastScanTime>"
    "<LastConnOn>05/01/2024 [09:05:00 AM]</LastConnOn>"
    "<MacId1>AA-BB-CC-DD-EE-FF</MacId1><MacId2></MacId2><MacId3></MacId3></ViewStatus>";

const std::string kViewB =
    "<ViewStatus><IPAddress>172.16.0.1</IPAddress><Status>Online (Roaming)</Status>"
    "<ComputerName>MAC-B</ComputerName><Domain></Domain><Platform>Other OS</Platform>"
    "<Group>All Clients</Group><Policy>Default Policy</Policy>"
    "<ShowViewInstallerLog>TRUE</ShowViewInstallerLog><GUID>{B}</GUID><Product>N/A</Product>"
    "<ProductVersion></ProductVersion><ServicePack></ServicePack><DateOfInstall></DateOfInstall>"
    "<VDBDate></VDBDate><OnlineStatus>Disabled</OnlineStatus>"
    "<SigilStatus>Not Supported</SigilStatus><WardenStatus>Not Supported</WardenStatus>"
    "<EmailStatus>Not Supported</EmailStatus><AntiSpamStatus>Not Supported</AntiSpamStatus>"
    "<AntiPhishingStatus>Disabled</AntiPhishingStatus><TetherStatus>Not Supported</TetherStatus>"
    "<AutoUpdate>Disabled</AutoUpdate><BrowsingProt>Disabled</BrowsingProt>"
    "<IDSIPS>Not Supported</IDSIPS><LastVirus></LastVirus><LastVirusOn></LastVirusOn>"
    "<LastScanTime></LastScanTime><LastConnOn></LastConnOn>"
    "<MacId1>00-11-22-33-44-55</MacId1><MacId2>66-77-88-99-AA-BB</MacId2><MacId3></MacId3>"
    "</ViewStatus>";

const std::string kViewC =
    "<ViewStatus><IPAddress>0.0.0.0</IPAddress><Status>Disconnected</Status>"
    "<ComputerName>PC-C</ComputerName><Domain></Domain><Platform></Platform>"
    "<Group>All Clients</Group><Policy>Default Policy</Policy>"
    "<ShowViewInstallerLog>FALSE</ShowViewInstallerLog><GUID>{C}</GUID><Product>N/A</Product>"
    "<ProductVersion></ProductVersion><ServicePack></ServicePack><DateOfInstall></DateOfInstall>"
    "<VDBDate></VDBDate><OnlineStatus>Disabled</OnlineStatus>"
    "<SigilStatus>Not Supported</SigilStatus><WardenStatus>Not Supported</WardenStatus>"
    "<EmailStatus>Disabled</EmailStatus><AntiSpamStatus>Disabled</AntiSpamStatus>"
    "<AntiPhishingStatus>Disabled</AntiPhishingStatus><TetherStatus>Not Supported</TetherStatus>"
    "<AutoUpdate>Disabled</AutoUpdate><BrowsingProt>Disabled</BrowsingProt>"
    "<IDSIPS>Not Supported</IDSIPS><LastVirus></LastVirus><LastVirusOn></LastVirusOn>"
    "<LastScanTime></LastScanTime><LastConnOn></LastConnOn>"
    "<MacId1></MacId1><MacId2></MacId2><MacId3></MacId3></ViewStatus>";

std::string GuidXml(const std::string& guid) {
  return "<ClientInfo><GUID>" + guid + "</GUID></ClientInfo>";
}

// The file's text as python3's UTF-16 codec reads it (byte-order mark taken
// from the file, line ends kept), written out as UTF-8.
RunResult DecodeUtf16File(const std::string& path) {
  return RunProgram("/usr/bin/env",
                    {"python3", "-c",
                     "import sys; sys.stdout.buffer.write(open(sys.argv[1], encoding='utf-16', "
                     "newline='').read().encode('utf-8'))",
                     path},
                    {});
}

class StatusPagesTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
    uint32_t error = 0;
    std::string what;
    ASSERT_TRUE(teamrules::PutPolicy(2, "P&<2>", &error)) << error;
    teamrules::GroupData group;
    group.id = 2;
    group.parentId = 1;
    group.name = "Sales 'Nord' & <Süd>";
    group.guid = "{G2}";
    group.policyId = 2;
    ASSERT_TRUE(teamrules::PutGroup(group, &error)) << error;
    ASSERT_TRUE(clientrows::PutClients(Clients(), &error, &what)) << what;
    ASSERT_TRUE(incidents::PutIncidents({{"{A}", Utc(2024, 4, 20, 7, 0, 0), "Old.Virus"},
                                         {"{A}", Utc(2024, 5, 1, 8, 0, 0), "Trojan <x> & \"co\""},
                                         {"{B-other}", Utc(2024, 6, 1, 8, 0, 0), "Not.Mine"}},
                                        &error))
        << error;
    const std::string logs = console_.root() + "installerlogs/";
    ASSERT_TRUE(WriteFile(logs + "b.log", Utf16Le(std::string("setup ok"))));
    ASSERT_TRUE(WriteFile(logs + "a.log", Utf16Le(std::string("a"))));
  }

  // The body after the header, which every status page answers with (the
  // short XML header of the status pages, the standard one of the log).
  std::string Page(const std::string& command, const std::string& xml,
                   const std::string& header = kShortXmlHeader) const {
    const CgiAnswer result = Get(command, xml);
    EXPECT_EQ(result.exitCode, 0);
    return result.BodyAfter(header);
  }

  std::string ReportPath() const { return console_.root() + "reports/acstrpt.csv"; }

  // Sets a client's installer-log name in the database as another writer
  // could (the import refuses such names; the page must too).
  void SetLogName(const std::string& guid, const std::string& name) const {
    SqlRows("UPDATE clients SET installer_log_name = ?1, installer_log_sent = 1 WHERE guid = ?2",
            {name, guid});
    EXPECT_EQ(store::Changes(store::Db()), 1);
  }
};

TEST_F(StatusPagesTest, ClientStatusPageOffersRemoval) {
  EXPECT_EQ(Page("ShowClientStatusPage", ""),
            kXmlDecl + "<ClientStatus><ShowRemoveClient>TRUE</ShowRemoveClient></ClientStatus>");
}

TEST_F(StatusPagesTest, ViewStatusAnswers) {
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;  // after the declaration
  };
  const std::vector<Case> cases = {
      {"windows_antivirus", GuidXml("{A}"), kViewA},
      {"other_platform_with_log", GuidXml("{B}"), kViewB},
      {"nothing_installed", GuidXml("{C}"), kViewC},
      // An early exit answers one document, its own (never a second FALSE
      // one after it, which no page's XML reader would take).
      {"unknown_client", GuidXml("{NOPE}"),
       "<ViewStatus><Response>CLIENT_NOT_FOUND</Response></ViewStatus>"},
      {"no_guid", "<ClientInfo><GUID></GUID></ClientInfo>",
       "<ViewStatus><Response>CLIENT_NOT_SELECTED</Response></ViewStatus>"},
      {"no_child", "<ClientInfo/>", "<Response>FALSE</Response>"},
      {"not_xml", "<ClientInfo", "<Response>FALSE</Response>"},
      // The first child element holds the GUID, whatever its name.
      {"first_child_counts", "<r>\n <x>{C}</x><GUID>{A}</GUID></r>", kViewC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page("ShowViewClientStatusPage", c.xml), kXmlDecl + c.answer);
  }
}

TEST_F(StatusPagesTest, ReportFileHoldsTheViewsValues) {
  ASSERT_EQ(Page("ShowViewClientStatusPage", GuidXml("{A}")), kXmlDecl + kViewA);
  const std::string bytes = ReadFile(ReportPath());
  EXPECT_EQ(bytes, "\xFF\xFE" + Utf16Le(kReportA));
  // An independent reader.
  const RunResult decoded = DecodeUtf16File(ReportPath());
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.out, kReportA);
  // Only the report file: no temporary file is left beside it.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(console_.root() + "reports")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  // The next view replaces the report whole.
  ASSERT_EQ(Page("ShowViewClientStatusPage", GuidXml("{B}")), kXmlDecl + kViewB);
  const RunResult again = DecodeUtf16File(ReportPath());
  EXPECT_EQ(again.out.rfind("Item\tStatus\r\nIP Address\t172.16.0.1\r\n", 0), 0u) << again.out;
  EXPECT_NE(again.out.find("MAC Address1\t00-11-22-33-44-55\r\n"
                           "MAC Address2\t66-77-88-99-AA-BB\r\nMAC Address3\t\r\n"),
            std::string::npos);
}

// Makes a directory unwritable even for root (immutable attribute) and
// undoes it when it goes.
class UnwritableDir {
 public:
  explicit UnwritableDir(const std::string& path) : path_(path) {
    chmod(path.c_str(), 0555);
    if (geteuid() != 0) {
      ok_ = true;
      return;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ok_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) close(fd);
  }
  ~UnwritableDir() {
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
    chmod(path_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

TEST_F(StatusPagesTest, UnwritableReportDirectoryKeepsTheOldReport) {
  const std::string old = "\xFF\xFE" + Utf16Le(std::string("old report\r\n"));
  ASSERT_TRUE(WriteFile(ReportPath(), old));
  std::string answer;
  {
    const UnwritableDir dir(console_.root() + "reports");
    if (!dir.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
    answer = Page("ShowViewClientStatusPage", GuidXml("{A}"));
  }
  // The page answers in full; the report is not replaced, half or whole.
  EXPECT_EQ(answer, kXmlDecl + kViewA);
  EXPECT_EQ(ReadFile(ReportPath()), old);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(console_.root() + "reports")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(StatusPagesTest, ViewWithoutReportModuleOrStrings) {
  const std::string module = console_.root() + "digest.so";
  const std::string moved = console_.root() + "digest.so.away";
  fs::rename(module, moved);
  EXPECT_EQ(Page("ShowViewClientStatusPage", GuidXml("{A}")),
            kXmlDecl + "<ViewStatus><Response>UNABLE_TO_GET_REPORTS</Response></ViewStatus>");
  fs::rename(moved, module);

  fs::rename(console_.root() + "uistrings.tsv", console_.root() + "uistrings.away");
  EXPECT_EQ(Page("ShowViewClientStatusPage", GuidXml("{A}")),
            kXmlDecl + "<ViewStatus><Response>INTERNAL_ERROR</Response></ViewStatus>");
  EXPECT_FALSE(fs::exists(ReportPath()));
}

TEST_F(StatusPagesTest, ShortTimeTextAndHiddenAntiPhishing) {
  // A time picture without seconds prints fewer than 8 characters: the
  // page shows 00:00:00 instead.
  std::string strings = ReadFile(console_.root() + "uistrings.tsv");
  const size_t at = strings.find("3099\thh:mm:ss tt\n");
  ASSERT_NE(at, std::string::npos);
  strings.replace(at, 17, "3099\th:mm\n");
  ASSERT_TRUE(WriteFile(console_.root() + "uistrings.tsv", strings));
  // AV type 1 with display setting 1: no anti-phishing row.
  std::string conf = ReadFile(console_.root() + "config/console.conf");
  conf += "display_setting = 1\n";
  ASSERT_TRUE(WriteFile(console_.root() + "config/console.conf", conf));

  std::string expected = kViewA;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"[03:04:05 PM]", "[00:00:00]"},
           {"[09:05:00 AM]", "[00:00:00]"},
           {"<AntiPhishingStatus>Enabled</AntiPhishingStatus>",
            "<AntiPhishingStatus></AntiPhishingStatus>"}})
    expected.replace(expected.find(from), from.size(), to);
  EXPECT_EQ(Page("ShowViewClientStatusPage", GuidXml("{A}")), kXmlDecl + expected);
  const std::string report = ReadFile(ReportPath());
  EXPECT_EQ(report.find(Utf16Le(std::string("Anti-Phishing"))), std::string::npos);
  EXPECT_NE(report.find(Utf16Le(std::string("Last Scan Time\t05/01/2024 [00:00:00]\r\n"))),
            std::string::npos);
}

// 200 UTF-16 units of `c`.
std::u16string Units(char16_t c, size_t n) {
  return std::u16string(n, c);
}

TEST_F(StatusPagesTest, InstallerLogPage) {
  const std::string logs = console_.root() + "installerlogs/";
  // 1000 bytes: two full chunks and a 200-byte final chunk, which is kept.
  ASSERT_TRUE(WriteFile(logs + "normal.log",
                        Utf16Le(Units(u'a', 200) + Units(u'b', 200) + Units(u'c', 100))));
  // Markup characters in the log are escaped.
  ASSERT_TRUE(WriteFile(logs + "escape.log", Utf16Le(std::string("Error: <x> & \"y\"\r\n"))));
  // A short file with an odd last byte: the half character is dropped.
  ASSERT_TRUE(WriteFile(logs + "short.log", Utf16Le(std::string("ok")) + "\x41"));
  // A surrogate pair cut by the 400-byte boundary stays one character.
  ASSERT_TRUE(WriteFile(logs + "split.log", Utf16Le(Units(u'x', 199) + u"\U0001F600" + u"z")));
  ASSERT_TRUE(WriteFile(logs + "empty.log", ""));

  const std::string open = kXmlDecl + "<InstallLog>";
  const std::string close = "</InstallLog>";
  const auto info = [](const std::string& text) { return "<ErrInfo>" + text + "</ErrInfo>"; };
  struct Case {
    const char* name;
    std::string guid;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"normal", "{L-NORMAL}",
       open + info(std::string(200, 'a')) + info(std::string(200, 'b')) +
           info(std::string(100, 'c')) + close},
      {"escaped", "{L-ESCAPE}", open + info("Error: &lt;x&gt; &amp; &quot;y&quot;\r\n") + close},
      {"short_odd", "{L-SHORT}", open + info("ok") + close},
      {"split_pair", "{L-SPLIT}",
       open + info(std::string(199, 'x')) + info("\xF0\x9F\x98\x80z") + close},
      {"empty", "{L-EMPTY}", open + close},
      {"missing", "{L-MISSING}", kXmlDecl},
      {"not_sent", "{L-UNSENT}", kXmlDecl},
      {"unknown_client", "{NOPE}", kXmlDecl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page("ShowInstallerLogPage", GuidXml(c.guid), kStandardHeader), c.answer);
  }
  EXPECT_EQ(Page("ShowInstallerLogPage", "<ClientInfo/>", kStandardHeader), kFalseAnswer);
}

TEST_F(StatusPagesTest, InstallerLogNameNeverLeavesItsDirectory) {
  // Files the names below would reach if they were followed.
  const std::string root = console_.root();
  ASSERT_TRUE(WriteFile(root + "secret.txt", Utf16Le(std::string("secret"))));
  ASSERT_TRUE(WriteFile(root + "installerlogs/a..b", Utf16Le(std::string("dots"))));
  fs::create_directories(root + "installerlogs/sub");
  ASSERT_TRUE(WriteFile(root + "installerlogs/sub/x.log", Utf16Le(std::string("sub"))));
  // A link planted in the log directory leads anywhere the program may read
  // (the database and its key among them): it is never followed.
  fs::create_symlink(root + "secret.txt", root + "installerlogs/link.log");
  fs::create_symlink(root + "data/console.db", root + "installerlogs/db.log");
  const std::vector<std::string> names = {
      "../secret.txt", "..\\secret.txt", "/etc/passwd", "sub/x.log", "..", ".", "", "a..b",
      "sub",  // a directory, not a log
      "link.log",      "db.log",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    SetLogName("{L-MISSING}", name);
    EXPECT_EQ(Page("ShowInstallerLogPage", GuidXml("{L-MISSING}"), kStandardHeader), kXmlDecl);
  }
}

// Incidents loaded by `consolectl import` reach the page; bad incident
// entries are refused by name and nothing is written.
TEST_F(ConsoleTest, ImportedIncidentsReachTheStatusPage) {
  const std::string file = console_.root() + "import.json";
  struct Bad {
    const char* name;
    std::string incidents;
    std::string error;
  };
  const std::vector<Bad> bad = {
      {"no_name", R"([{"guid": "{X}", "time": "2024-01-01 00:00:00", "virusName": ""}])",
       "incidents[0].virusName: empty"},
      {"bad_time", R"([{"guid": "{X}", "time": "2024-02-30 00:00:00", "virusName": "V"}])",
       "incidents[0].time: time out of range (1970 to 9999, a real day)"},
      {"twice",
       R"([{"guid": "{X}", "time": "2024-01-01 00:00:00", "virusName": "V"},)"
       R"( {"guid": "{X}", "time": "2024-01-01 00:00:00", "virusName": "V"}])",
       "incidents[1]: an incident of this GUID, time and virus name is listed twice"},
      {"unknown_field",
       R"([{"guid": "{X}", "time": "2024-01-01 00:00:00", "virusName": "V", "path": "C:"}])",
       "incidents[0].path: unknown field"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    ASSERT_TRUE(WriteFile(file, R"({"incidents": )" + b.incidents + "}"));
    const RunResult run = console_.Consolectl({"import", file});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "consolectl: import: " + b.error + "\n");
  }
  EXPECT_EQ(console_.Consolectl({"import", SourcePath("tests/data/console_small.json")}).exitCode,
            0);
  CgiRequest request("ShowViewClientStatusPage", GuidXml("{10000000-0000-4000-8000-000000000001}"));
  request.session = std::to_string(console_.NewSession());
  const CgiAnswer page = RunRequest(console_, request);
  EXPECT_NE(page.body.find("<LastVirus>Trojan.Agent &lt;x&gt; &amp; &quot;Co&quot; "
                           "&apos;V\xC3\xA4r&apos;</LastVirus>"
                           "<LastVirusOn>2024-04-30 21:05:00</LastVirusOn>"),
            std::string::npos)
      << page.out();
}

// The report module on its own: the newest incident of the asked client,
// and error 19 when the database cannot be reached.
TEST_F(StatusPagesTest, ReportModuleAnswersIncidentQueries) {
  struct ModuleQuery {
    bool ok = false;
    uint32_t error = 0;
    uint32_t count = 0;
    std::u16string date, name;
  };
  const auto query = [](const std::string& modulePath, const std::u16string& guid, uint32_t limit) {
    ModuleQuery q;
    void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (!handle) return q;
    const auto create =
        reinterpret_cast<ReportObjectCreateFn>(dlsym(handle, kCreateReportObjectName));
    const auto release = reinterpret_cast<ReportObjectFreeFn>(dlsym(handle, kFreeReportObjectName));
    IReportObject* report = nullptr;
    EXPECT_TRUE(create(kReportObjectVersion, &report));
    ReportFilter filter{};
    filter.reportKind = kReportKindVirusIncidents;
    platform::U16Copy(filter.clientGuid, kReportFilterGuidChars, guid);
    const uint32_t flags[kReportQueryFlagCount] = {1, 0, 0, 0, 0, 6, 0, limit};
    ReportRecordList* list = nullptr;
    q.ok = report->QueryReportData(flags, &filter, sizeof filter, &list, &q.error);
    if (q.ok) {
      q.count = report->GetReportRecordCount(list);
      char16_t text[260] = {};
      if (report->GetReportRecordText(list, 0, kReportFieldIncidentDate, u"-", text, 260))
        q.date = text;
      if (report->GetReportRecordText(list, 0, kReportFieldVirusName, u"-", text, 260))
        q.name = text;
      report->FreeReportData(list);
    }
    EXPECT_TRUE(release(kReportObjectVersion, report));
    dlclose(handle);
    return q;
  };
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string module = console_.root() + "digest.so";
  ModuleQuery q = query(module, u"{A}", 1);
  EXPECT_TRUE(q.ok);
  EXPECT_EQ(q.count, 1u);
  EXPECT_EQ(platform::Utf16ToUtf8(q.date), "2024-05-01 08:00:00(1714550400)");
  EXPECT_EQ(platform::Utf16ToUtf8(q.name), "Trojan <x> & \"co\"");
  q = query(module, u"{A}", 0);
  EXPECT_EQ(q.count, 2u);
  q = query(module, u"{C}", 1);
  EXPECT_TRUE(q.ok);
  EXPECT_EQ(q.count, 0u);

  // The module reads through its host's store: a host without a database
  // gets the unreachable answer.
  TempDir elsewhere;
  store::UseDatabase(elsewhere.path() + "missing.db");
  q = query(module, u"{A}", 1);
  EXPECT_FALSE(q.ok);
  EXPECT_EQ(q.error, kReportErrDatabaseUnreachable);
  console_.UseInThisProcess();
}

}  // namespace
}  // namespace testsupport
