// assets_test.cpp: the asset inventory pages and downloads through the real
// hubdesk.cgi, on an inventory imported with `consolectl import`: a client
// with every section (lists of several values, the "-" defaults, the licence
// special values, text to escape), a client with only a system section and
// an empty programs list, and a client without inventory. Downloads are
// compared byte for byte and decoded again with python3's UTF-16 codec.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

// Reads the whole file as raw bytes, so the export check further down compares the files byte for
// byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts on a console that already holds the inventory of console_assets.json, with a
// session of its own made after that import.
class AssetsTest : public CgiConsoleTest {
 protected:
  // The base SetUp must run first, because it brings up the console that the import and the
  // session are made on.
  void SetUp() override {
    CgiConsoleTest::SetUp();
    const RunResult run =
        console_.Consolectl({"import", SourcePath("tests/data/console_assets.json")});
    // A failed import stops the test before any request is sent, and its error output becomes part
    // of the failure message.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    session_ = std::to_string(console_.NewSession());
  }

  // The table of strings as the default one's date settings alone: every
  // label then takes its English text.
  void KeepOnlyDateSettings() {
    // Truncating replaces the whole table. The temporary stream closes at the end of the
    // statement, so the file is complete before the next request reads it.
    std::ofstream(console_.root() + "uistrings.tsv", std::ios::trunc)
        << "3098\tMM/dd/yyyy\n3099\thh:mm:ss tt\n3100\t1033\n3121\t1\n";
  }
};

// The GUID goes into the document as given. Callers pass it already in entity form, for example
// "&lt;" for a less-than sign.
std::string Guid(const std::string& guid) {
  return "<r><ClientGUID>" + guid + "</ClientGUID></r>";
}

// The request of the group commands. Group(2, 0) gives
// "<r><GroupID>2</GroupID><PageName>assets</PageName><ShowOfflineClients>1</ShowOfflineClients><ShowSubGroups>0</ShowSubGroups></r>".
std::string Group(int group, int showSubGroups) {
  return "<r><GroupID>" + std::to_string(group) + "</GroupID><PageName>assets</PageName>" +
         "<ShowOfflineClients>1</ShowOfflineClients><ShowSubGroups>" +
         std::to_string(showSubGroups) + "</ShowSubGroups></r>";
}

// The system section of {A-1} as the asset document answers it, with text kept in entity form. The
// third account's type and status come out empty in the report below.
const std::string kSystemA =
    "<SystemInfo><ComputerName>PC-A</ComputerName><Domain>CORP</Domain><OSDetails><Name>Windows "
    "11 Pro &lt;N&amp;S&gt;</Name><Version>10.0.22631</Version><ServicePack>1</ServicePack>"
    "<SystemType>x64-based PC</SystemType><Manufacturer>Microsoft Corporation</Manufacturer>"
    "<ActKey>ABCDE</ActKey></OSDetails><LocalUserAccounts><Accounts><UserName>Administrator"
    "</UserName><Type>3</Type><LastLogon>01/02/2026 (08:00:00 AM)</LastLogon><Status>1</Status>"
    "</Accounts><Accounts><UserName>Guest</UserName><Type>1</Type><LastLogon>-</LastLogon>"
    "<Status>0</Status></Accounts><Accounts><UserName>svc&lt;&amp;&gt;</UserName><Type>7</Type>"
    "<LastLogon>-</LastLogon><Status>5</Status></Accounts></LocalUserAccounts><SysOnDate>"
    "01/03/2026 (09:05:00 AM)</SysOnDate><LastSysOffDate>-</LastSysOffDate></SystemInfo>";
// Holds a slot name that already ends in a colon, a second disk without volumes, and empty sound,
// optical drive and WINS lists. Each of these shows up in its own way in the report below.
const std::string kHardwareA =
    "<HardwareInfo><SysManufacturer>Dell Inc.</SysManufacturer><SysModel>OptiPlex 7090"
    "</SysModel><CircuitBoard><Board>0K1234</Board><SrNumber>/CN123/</SrNumber></CircuitBoard>"
    "<Processor><Count>1</Count><Vendor>GenuineIntel</Vendor><Name>Intel(R) Core(TM) i5</Name>"
    "<Frequency>3.10 GHz</Frequency><Version>Family 6</Version></Processor><Memory><Physical "
    "Size=\"16.00 GB\"><Slot><SlotName>DIMM 0</SlotName><Capacity>8.00 GB</Capacity></Slot>"
    "<Slot><SlotName>DIMM 1:</SlotName><Capacity>8.00 GB</Capacity></Slot></Physical><Virtual "
    "Size=\"20.00 GB\"/></Memory><Storage><DiskInfo DiskIndex=\"0\" DiskType=\"3\"><VolumeInfo>"
    "<VolumeName>C:</VolumeName><FileSystem>NTFS</FileSystem><Capacity>500.00 GB</Capacity>"
    "<FreeSpace>100.00 GB</FreeSpace></VolumeInfo><VolumeInfo><VolumeName>D:</VolumeName>"
    "<FileSystem>NTFS</FileSystem><Capacity>1.00 GB</Capacity><FreeSpace>512.00 MB</FreeSpace>"
    "</VolumeInfo></DiskInfo><DiskInfo DiskIndex=\"1\" DiskType=\"2\"></DiskInfo></Storage>"
    "<BIOSInfo><Manufacturer>Dell Inc.</Manufacturer><Version>1.2.3</Version><Date>05/01/2024"
    "</Date></BIOSInfo><VideoAdapters><VideoAdapter>Intel UHD</VideoAdapter></VideoAdapters>"
    "<SoundAdapters></SoundAdapters><NetworkAdapters><NetworkAdapterInfo><AdapterName>Ethernet"
    "</AdapterName><Description>Intel I219</Description><PhysicalAddress>00-11-22-33-44-55"
    "</PhysicalAddress><IsDHCPEnabled>1</IsDHCPEnabled><IsAutoConfEnabled>0</IsAutoConfEnabled>"
    "<IsNetBiosOverTcpIp>0</IsNetBiosOverTcpIp><IPAddress><IPv4><Address>10.0.0.5</Address>"
    "<Address>10.0.0.6</Address></IPv4><IPv6><Address>fe80::1</Address></IPv6></IPAddress>"
    "<SubnetMask><Address>255.255.255.0</Address></SubnetMask><DefaultGateway><IPv4Gateways>"
    "<Gateway>10.0.0.1</Gateway></IPv4Gateways><IPv6Gateways><Gateway>fe80::fe</Gateway>"
    "</IPv6Gateways></DefaultGateway><DNSServer><IPv4DNSServers><Server>10.0.0.2</Server>"
    "<Server>10.0.0.3</Server></IPv4DNSServers><IPv6DNSServers></IPv6DNSServers></DNSServer>"
    "<WinsServer></WinsServer></NetworkAdapterInfo></NetworkAdapters><OpticalDrive>"
    "</OpticalDrive><Monitors><Monitor>DELL P2422H</Monitor></Monitors><Printers><PrinterInfo>"
    "<Name>Floor 2</Name><Location>Room 2.01</Location></PrinterInfo></Printers></HardwareInfo>";
// Licensed with a key; no publisher, size, version, date, key or status;
// a negative size and a status from the table; a status beyond it.
const std::string kSoftwareA =
    "<SoftwareInstalled><Software><Name>Office &amp; &lt;Tools&gt;</Name><Publisher>Microsoft"
    "</Publisher><Size>1.00 MB</Size><Version>16.0.1</Version><InstalledOn>11/03/2025"
    "</InstalledOn><ActKey>K2K2K</ActKey><LicenseStatus>Licensed</LicenseStatus>"
    "<LicenseStatusId>1</LicenseStatusId></Software><Software><Name>Tool</Name><Publisher>-"
    "</Publisher><Size>-</Size><Version>-</Version><InstalledOn>-</InstalledOn><ActKey>-"
    "</ActKey><LicenseStatus>-</LicenseStatus><LicenseStatusId>-1</LicenseStatusId></Software>"
    "<Software><Name>Grace</Name><Publisher>P</Publisher><Size>-</Size><Version>2</Version>"
    "<InstalledOn>01/01/2025</InstalledOn><ActKey>-</ActKey><LicenseStatus>NonGenuineGrace"
    "</LicenseStatus><LicenseStatusId>4</LicenseStatusId></Software><Software><Name>Odd</Name>"
    "<Publisher>P</Publisher><Size>1000 B </Size><Version>1.2.3.4</Version><InstalledOn>-"
    "</InstalledOn><ActKey>-</ActKey><LicenseStatus></LicenseStatus><LicenseStatusId>7"
    "</LicenseStatusId></Software></SoftwareInstalled>";
// The second update has "-" for its publisher and its date, and both pass through unchanged.
const std::string kUpdatesA =
    "<UpdatesInstalled><Update><Name>KB5034441</Name><Publisher>Microsoft Corporation"
    "</Publisher><InstalledOn>01/10/2026</InstalledOn></Update><Update><Name>KB1</Name>"
    "<Publisher>-</Publisher><InstalledOn>-</InstalledOn></Update></UpdatesInstalled>";
// An empty product key and no local accounts. The report prints these as "-" and "No data
// available".
const std::string kSystemC =
    "<SystemInfo><ComputerName>PC-C</ComputerName><Domain>WORKGROUP</Domain><OSDetails><Name>"
    "Windows 10 Pro</Name><Version>10.0.19045</Version><ServicePack>0</ServicePack><SystemType>"
    "x64-based PC</SystemType><Manufacturer>Microsoft Corporation</Manufacturer><ActKey>"
    "</ActKey></OSDetails><LocalUserAccounts></LocalUserAccounts><SysOnDate>-</SysOnDate>"
    "<LastSysOffDate>-</LastSysOffDate></SystemInfo>";

// The answer whenever no client row results, malformed or failed requests included. Only the first
// of the four lists holds rows.
const std::string kEmptyArray = "[[],[],[],[]]";
// The answer for a request that cannot be read and for a failed read. A client with nothing to
// show gets kNoAssets instead.
const std::string kAssetFalse = kXmlDecl + "<AssetDetails>FALSE</AssetDetails>";
// An empty document is the answer for a client without inventory and for an unknown GUID, which
// keeps "nothing there" apart from FALSE.
const std::string kNoAssets = kXmlDecl + "<AssetDetails></AssetDetails>";

// Each case pairs a request document with the exact answer that follows the short XML header.
TEST_F(AssetsTest, AssetDocumentHoldsTheSectionsReported) {
  struct Case {
    const char* name;
    std::string document, answer;
  };
  // The second case has an upper-case root and a lower-case child, and it is still answered, so
  // element names are matched regardless of case.
  const Case cases[] = {
      {"every_section", Guid("{A-1}"),
       kXmlDecl + "<AssetDetails>" + kSystemA + kHardwareA + kSoftwareA + kUpdatesA +
           "</AssetDetails>"},
      {"system_and_empty_programs_child_name_in_any_case", "<R><clientguid>{C-3}</clientguid></R>",
       kXmlDecl + "<AssetDetails>" + kSystemC + "<SoftwareInstalled></SoftwareInstalled>" +
           "</AssetDetails>"},
      {"client_without_inventory", Guid("{B'&lt;/script>}"), kNoAssets},
      {"no_such_client", Guid("{NOT-THERE}"), kNoAssets},
      {"not_a_document", "<r><ClientGUID>", kAssetFalse},
      {"root_without_children", "<r/>", kAssetFalse},
      // Cut to its field it would be another client's GUID: refused.
      {"guid_longer_than_its_field", Guid("{A-1}" + std::string(255, ' ')), kAssetFalse},
  };
  for (const Case& c : cases) {
    // The cases all run inside one test, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get("GetAssetDetails", c.document).BodyAfter(kShortXmlHeader), c.answer);
  }
}

// Appending keeps the table's other entries. Entry 126 replaces only the English label "Licensed",
// and after KeepOnlyDateSettings the English label returns.
TEST_F(AssetsTest, LicenceNamesFallBackToEnglish) {
  // The table's own names first, then the English ones without a table entry.
  std::ofstream(console_.root() + "uistrings.tsv", std::ios::app) << "126\tLicencie\n";
  // The appending stream has already closed when this request reads the table.
  std::string answer = Get("GetAssetDetails", Guid("{A-1}")).body;
  EXPECT_NE(answer.find("<LicenseStatus>Licencie</LicenseStatus>"), std::string::npos) << answer;
  KeepOnlyDateSettings();
  answer = Get("GetAssetDetails", Guid("{A-1}")).body;
  EXPECT_NE(answer.find("<LicenseStatus>Licensed</LicenseStatus>"), std::string::npos) << answer;
  // A status name that never had an entry of its own comes out in English here as well.
  EXPECT_NE(answer.find("<LicenseStatus>NonGenuineGrace</LicenseStatus>"), std::string::npos);
}

// Rows by group, then computer name. The root group shows as "ORB
// Console"; the names are in the entity form, the GUID and the address
// list-escaped.
const std::string kRowA =
    "['{A-1}','PC-A','ORB Console','CORP','Windows 11 Pro &lt;N&amp;S&gt;','10.0.0.5',"
    "'OptiPlex 7090']";
// The GUID is list-escaped: the quote is written as \' and the less-than sign as \x3C. The domain
// and model fields are empty.
const std::string kRowB =
    "['{B\\'\\x3C/script>}','PC-B','ORB Console','','macOS 14','192.168.1.9','']";
// {C-3} sits in the sub-group, so its group column reads "Sub".
const std::string kRowC = "['{C-3}','PC-C','Sub','WORKGROUP','Windows 10 Pro','10.0.0.7','']";

TEST_F(AssetsTest, ClientArrayOfAGroup) {
  struct Case {
    const char* name;
    std::string document, answer;
  };
  // Group 0 lists all three clients even with ShowSubGroups 0. Group 1 needs ShowSubGroups 1 to
  // add C. Unknown, out-of-range and malformed requests all give the empty array rather than a
  // failure.
  const Case cases[] = {
      {"root_always_with_sub_groups", Group(0, 0),
       "[[" + kRowA + "," + kRowB + "," + kRowC + "],[],[],[]]"},
      {"all_clients_group_alone", Group(1, 0), "[[" + kRowA + "," + kRowB + "],[],[],[]]"},
      {"all_clients_group_with_sub_groups", Group(1, 1),
       "[[" + kRowA + "," + kRowB + "," + kRowC + "],[],[],[]]"},
      {"sub_group", Group(2, 0), "[[" + kRowC + "],[],[],[]]"},
      {"group_without_clients", Group(3, 1), kEmptyArray},
      {"no_such_group", Group(99, 1), kEmptyArray},
      // 65537 would wrap onto group 1.
      {"group_id_beyond_16_bits", Group(65537, 1), kEmptyArray},
      {"negative_group_id", Group(-1, 1), kEmptyArray},
      {"not_a_document", "<r>", kEmptyArray},
      {"root_without_children", "<r/>", kEmptyArray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the part after the short XML header is compared, so each case's expected text starts at
    // the answer itself.
    EXPECT_EQ(Get("GetClientsForAssets", c.document).BodyAfter(kShortXmlHeader), c.answer);
  }
}

// Names the pages read in the entity form (the percent sign too), in both
// answers; in the list a backslash and line breaks are escaped again, so a
// name ending in a backslash cannot end its item. The GUID and the address
// stay list-escaped.
TEST_F(AssetsTest, OddNamesInTheEntityForm) {
  // The second import adds client {H-1}. It also changes what {C-3}'s group 2 is called, as the
  // expected first row of the list shows.
  const RunResult run =
      console_.Consolectl({"import", SourcePath("tests/data/console_assets_odd_names.json")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct Case {
    const char* name;
    std::string command, document, answer;
  };
  const std::string row =
      "['{H-1}','Ws &lt;b&gt; &apos;q&apos; 50&#37; \\\\','Odd &lt;A&amp;B&gt; &apos;x&apos; "
      "50&#37;','D\xC3\xBCsseldorf','Line 1\\nLine 2\\u2028end','10.0.0.9','']";
  // The asset document uses the entity form alone. Here the backslash, the line break and U+2028
  // stay as raw characters, while in the list they are escaped again.
  const Case cases[] = {
      {"client_list", "GetClientsForAssets", Group(2, 0),
       "[[['{C-3}','PC-C','Odd &lt;A&amp;B&gt; &apos;x&apos; 50&#37;','WORKGROUP','Windows 10 "
       "Pro','10.0.0.7','']," +
           row + "],[],[],[]]"},
      {"asset_document", "GetAssetDetails", Guid("{H-1}"),
       kXmlDecl +
           "<AssetDetails><SystemInfo><ComputerName>Ws &lt;b&gt; &apos;q&apos; 50&#37; \\"
           "</ComputerName><Domain>D\xC3\xBCsseldorf</Domain><OSDetails><Name>Line 1\nLine "
           "2\xE2\x80\xA8"
           "end</Name><Version>10.0.19045</Version><ServicePack>0</ServicePack><SystemType>x64-"
           "based PC</SystemType><Manufacturer>Microsoft Corporation</Manufacturer><ActKey>"
           "</ActKey></OSDetails><LocalUserAccounts><Accounts><UserName>x&#37;y\\</UserName>"
           "<Type>2</Type><LastLogon>-</LastLogon><Status>1</Status></Accounts>"
           "</LocalUserAccounts><SysOnDate>-</SysOnDate><LastSysOffDate>-</LastSysOffDate>"
           "</SystemInfo><SoftwareInstalled><Software><Name>50&#37; &amp; &lt;more&gt; "
           "&apos;q&apos; \\</Name><Publisher>-</Publisher><Size>-</Size><Version>-</Version>"
           "<InstalledOn>-</InstalledOn><ActKey>-</ActKey><LicenseStatus>-</LicenseStatus>"
           "<LicenseStatusId>-1</LicenseStatusId></Software></SoftwareInstalled>"
           "</AssetDetails>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both commands answer after the same short header, so one loop checks the list and the
    // document alike.
    EXPECT_EQ(Get(c.command, c.document).BodyAfter(kShortXmlHeader), c.answer);
  }
}

// Fields are separated by tabs and lines end in CRLF. The leading space of " Main Circuit Board"
// is part of the label.
const std::string kTableHeader =
    "Computer Name\tDomain\tIP Address\tGroup\tPolicy\tOperating System\tOS Product "
    "Key\tSystem Model\tSystem Manufacturer\t Main Circuit Board\tProcessor\tRAM\tTotal Hard "
    "Disk Size\tTotal Free Space\tSystem Turn ON Date and Time\tLast System Shutdown Date and "
    "Time\r\n";
const std::string kTableA =
    "PC-A\tCORP\t10.0.0.5\tAll Clients\tDefault Policy\tWindows 11 Pro "
    "<N&S>\tXXXXX-XXXXX-XXXXX-XXXXX-ABCDE\tOptiPlex 7090\tDell Inc.\t0K1234\tIntel(R) Core(TM) "
    "i5\t16.00 GB\t501.00 GB\t100.50 GB\t01/03/2026 (09:05:00 AM)\t-\t\r\n";
// Without hardware the sizes are not known: empty, not "0 B ".
const std::string kTableB =
    "PC-B\t\t192.168.1.9\tAll Clients\tDefault Policy\tmacOS 14\t-\t\t\t\t\t\t\t\t-\t-\t\r\n";
// An empty product key prints "-", and a client without hardware leaves every hardware field
// empty.
const std::string kTableC =
    "PC-C\tWORKGROUP\t10.0.0.7\tSub\tDefault Policy\tWindows 10 Pro\t-\t\t\t\t\t\t\t\t-\t-\t\r\n";

// This command reads ShowSubgroup, spelled differently from the ShowSubGroups element of Group().
std::string TableRequest(int group, int showSubgroup) {
  return "<r><GroupID>" + std::to_string(group) + "</GroupID><ShowSubgroup>" +
         std::to_string(showSubgroup) + "</ShowSubgroup></r>";
}

TEST_F(AssetsTest, ClientTableDownload) {
  // Each download's body starts after its own header, which names the file.
  const std::string header = DownloadHeader("Client_assets.csv");
  struct Case {
    const char* name;
    std::string document, rows;  // UTF-8 of what follows the byte-order mark
  };
  // A group without clients still gets the header line. An out-of-range group and a malformed
  // request get nothing after the byte-order mark.
  const Case cases[] = {
      {"whole_tree", TableRequest(1, 1), kTableHeader + kTableA + kTableB + kTableC},
      {"group_alone", TableRequest(1, 0), kTableHeader + kTableA + kTableB},
      {"group_without_clients_header_only", TableRequest(3, 0), kTableHeader},
      {"group_id_beyond_16_bits_nothing", TableRequest(65537, 1), ""},
      {"not_a_document_nothing", "<r>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = Get("DownloadAssetMgmtInCsv", c.document).BodyAfter(header);
    // The raw bytes are checked first, then decoded by a separate decoder, so a fault in Utf16Le
    // cannot hide one in the answer.
    EXPECT_EQ(body, kUtf16Bom + Utf16Le(c.rows));
    EXPECT_EQ(PythonDecoded(body), c.rows);
  }
}

TEST_F(AssetsTest, ClientTableLabelsFallBackToEnglish) {
  // With only the date settings left, every label falls back to English, and the first one then
  // reads "Endpoint Name" instead of "Computer Name".
  KeepOnlyDateSettings();
  const std::string body = Get("DownloadAssetMgmtInCsv", TableRequest(2, 0))
                               .BodyAfter(DownloadHeader("Client_assets.csv"));
  EXPECT_EQ(PythonDecoded(body),
            "Endpoint Name\tDomain\tIP Address\tGroup\tPolicy\tOperating System\tOS Product "
            "Key\tSystem Model\tSystem Manufacturer\t Main Circuit Board\tProcessor\tRAM\tTotal "
            "Hard Disk Size\tTotal Free Space\tSystem Turn ON Date and Time\tLast System Shutdown "
            "Date and Time\r\n" +
                kTableC);
}

// Each report section opens with CRLF, a banner of "=" lines around its title, and a blank line.
// Entities are decoded, and the key is masked as in the table.
const std::string kReportSystemA =
    "\r\n================\r\nSystem Information\r\n================\r\n\r\n"
    "Computer Name\r\nPC-A\r\n\r\nDomain/Workgroup\r\nCORP\r\n\r\n"
    "Operating System details\r\nName:\tWindows 11 Pro <N&S>\r\nVersion:\t10.0.22631\r\n"
    "Service Pack:\t1\r\nSystem Type:\tx64-based PC\r\nManufacturer:\tMicrosoft Corporation\r\n"
    "OS Product Key:\tXXXXX-XXXXX-XXXXX-XXXXX-ABCDE\r\n\r\n"
    "Local Users Accounts\r\nUser Name\tType\tLast logged on\tAccount Status\r\n"
    "Administrator\tAdministrator\t01/02/2026 (08:00:00 AM)\tEnabled\r\n"
    "Guest\tGuest\t-\tDisabled\r\nsvc<&>\t\t-\t\r\n\r\n"
    "System Turn ON Date and Time\r\n01/03/2026 (09:05:00 AM)\r\n\r\n"
    "Last System Shutdown Date and Time\r\n-\r\n\r\n";
// The slot name "DIMM 1:" gains the report's own colon and prints "DIMM 1::". Disk 1 has no
// volumes, so it prints "No data available". The flags 1 and 0 print as Yes, No and Disabled.
const std::string kReportHardwareA =
    "\r\n================\r\nHardware Information\r\n================\r\n\r\n"
    "System Manufacturer\r\nDell Inc.\r\n\r\nSystem Model\r\nOptiPlex 7090\r\n\r\n"
    " Main Circuit Board\r\nBoard:\t0K1234\r\nSerial Number:\t/CN123/\r\n\r\n"
    "Processor\r\nCount:\t1\r\nVendor:\tGenuineIntel\r\nName:\tIntel(R) Core(TM) i5\r\n"
    "Frequency:\t3.10 GHz\r\nVersion:\tFamily 6\r\n\r\n"
    "Memory\r\nPhysical:\t16.00 GB\r\nDIMM 0:\t8.00 GB\r\nDIMM 1::\t8.00 GB\r\n"
    "Virtual:\t20.00 GB\r\n\r\n"
    "Storage\r\nDisk Management\r\nDisk 0 (Local Disk)\r\n"
    "Volume\tFile System\tCapacity\tFree Space\r\nC:\tNTFS\t500.00 GB\t100.00 GB\r\n"
    "D:\tNTFS\t1.00 GB\t512.00 MB\r\n\r\n"
    "Disk 1 (Removable Disk)\r\nVolume\tFile System\tCapacity\tFree Space\r\n"
    "No data available\r\n\r\n"
    "BIOS Version/Date\r\nManufacturer:\tDell Inc.\r\nVersion:\t1.2.3\r\nDate:\t05/01/2024\r\n\r\n"
    "Video Adapter\r\nIntel UHD\r\n\r\nSound Adapter\r\n\r\n"
    "Network Adapter\r\nEthernet\r\nDescription:\tIntel I219\r\n"
    "Physical Address:\t00-11-22-33-44-55\r\nDHCP Enabled:\tYes\r\n"
    "Autoconfiguration Enabled:\tNo\r\nIPv4 Address:\r\n\t10.0.0.5\r\n\t10.0.0.6\r\n"
    "IPv6 Address:\r\n\tfe80::1\r\nSubnet Mask:\r\n\t255.255.255.0\r\n"
    "Default Gateway:\r\n\t10.0.0.1\r\n\tfe80::fe\r\nDNS Servers:\r\n\t10.0.0.2\r\n\t10.0.0.3\r\n"
    "WINS Servers:\r\nNetBIOS over Tcpip:\tDisabled\r\n\r\n"
    "Optical Drive\r\n\r\nMonitor\r\nDELL P2422H\r\n\r\n"
    "Printers\r\nName\tLocation\r\nFloor 2\tRoom 2.01\r\n\r\n";
// The report of {A-1} and the report of {C-3} share this programs header.
const std::string kProgramsHeader =
    "\r\n================\r\nPrograms\r\n================\r\n\r\n"
    "Name\tPublisher\tSize\tVersion\tProduct Key\tLicenseStatus\tInstalled On\r\n";
// "-" fields pass through unchanged. The key K2K2K is masked like the OS key, and the fourth
// program's empty status stays an empty field.
const std::string kReportProgramsA =
    kProgramsHeader +
    "Office & <Tools>\tMicrosoft\t1.00 MB\t16.0.1\tXXXXX-XXXXX-XXXXX-XXXXX-K2K2K\tLicensed\t"
    "11/03/2025\r\nTool\t-\t-\t-\t-\t-\t-\r\nGrace\tP\t-\t2\t-\tNonGenuineGrace\t01/01/2025\r\n"
    "Odd\tP\t1000 B \t1.2.3.4\t-\t\t-\r\n\r\n";
const std::string kReportUpdatesA =
    "\r\n================\r\nUpdates Installed\r\n================\r\n\r\n"
    "Name\tPublisher\tInstalled On\r\nKB5034441\tMicrosoft Corporation\t01/10/2026\r\n"
    "KB1\t-\t-\r\n\r\n";
// {C-3} has no hardware or updates, so those sections are left out entirely. Its empty programs
// list still prints the header followed by "No data available".
const std::string kReportC =
    "\r\n================\r\nSystem Information\r\n================\r\n\r\n"
    "Computer Name\r\nPC-C\r\n\r\nDomain/Workgroup\r\nWORKGROUP\r\n\r\n"
    "Operating System details\r\nName:\tWindows 10 Pro\r\nVersion:\t10.0.19045\r\n"
    "Service Pack:\t0\r\nSystem Type:\tx64-based PC\r\nManufacturer:\tMicrosoft Corporation\r\n"
    "OS Product Key:\t-\r\n\r\n"
    "Local Users Accounts\r\nUser Name\tType\tLast logged on\tAccount Status\r\n"
    "No data available\r\n\r\n"
    "System Turn ON Date and Time\r\n-\r\n\r\nLast System Shutdown Date and Time\r\n-\r\n\r\n" +
    kProgramsHeader + "No data available\r\n\r\n";

TEST_F(AssetsTest, ClientReportDownload) {
  const std::string header = DownloadHeader("Assets.csv");
  struct Case {
    const char* name;
    std::string document, report;
  };
  // A client without inventory gets only the byte-order mark, the same body as the failed and
  // malformed requests.
  const Case cases[] = {
      {"every_section", Guid("{A-1}"),
       kReportSystemA + kReportHardwareA + kReportProgramsA + kReportUpdatesA},
      {"no_programs_shows_no_data", Guid("{C-3}"), kReportC},
      {"client_without_inventory_empty", Guid("{B'&lt;/script>}"), ""},
      {"guid_longer_than_its_field_nothing", Guid("{C-3}" + std::string(255, ' ')), ""},
      {"not_a_document_nothing", "<r>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = Get("DownloadAssetDetailsInCsv", c.document).BodyAfter(header);
    EXPECT_EQ(body, kUtf16Bom + Utf16Le(c.report));
    EXPECT_EQ(PythonDecoded(body), c.report);
  }
}

// A store that fails to read the inventory: every command answers its
// failure, none a partial answer.
TEST_F(AssetsTest, FailedReadsAnswerTheirFailure) {
  // Dropping the programs table makes the read fail while the system rows are still readable. The
  // document is then FALSE and the report only the byte-order mark, never a partial answer.
  SqlRows("DROP TABLE asset_programs;");
  EXPECT_EQ(Get("GetAssetDetails", Guid("{A-1}")).BodyAfter(kShortXmlHeader), kAssetFalse);
  EXPECT_EQ(Get("DownloadAssetDetailsInCsv", Guid("{A-1}")).BodyAfter(DownloadHeader("Assets.csv")),
            kUtf16Bom);
  // With the systems table gone as well, the list falls back to the empty array and the table
  // download sends not even its header.
  SqlRows("DROP TABLE asset_systems;");
  EXPECT_EQ(Get("GetClientsForAssets", Group(0, 0)).BodyAfter(kShortXmlHeader), kEmptyArray);
  EXPECT_EQ(Get("DownloadAssetMgmtInCsv", TableRequest(1, 1))
                .BodyAfter(DownloadHeader("Client_assets.csv")),
            kUtf16Bom);
}

// The file is in export's own form: what was imported comes back the same,
// and importing it again replaces each inventory rather than adding to it.
TEST_F(AssetsTest, InventoryExportsAsImported) {
  // The file is imported a second time before export. An export equal to the file then shows that
  // the import replaced each inventory instead of doubling it.
  const RunResult again =
      console_.Consolectl({"import", SourcePath("tests/data/console_assets.json")});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string file = console_.root() + "out.json";
  ASSERT_EQ(console_.Consolectl({"export", file}).exitCode, 0);
  // The file is compared byte for byte against the source it was imported from.
  EXPECT_EQ(ReadFile(file), ReadFile(SourcePath("tests/data/console_assets.json")));
}

// The demo console's inventory looks like a real one: most clients with a
// system and hardware, the first ones with thousands of programs, every
// licence state, and the cases the pages print "-" for.
TEST_F(AssetsTest, DemoInventoryIsRealistic) {
  // A fixed seed, client count and time make the demo data the same on every run, so exact counts
  // can be checked.
  const RunResult demo = console_.Consolectl(
      {"demo", "--clients", "120", "--seed", "5", "--now", "2026-01-01 00:00:00"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  // More than 80 of the 120 clients have hardware rows.
  EXPECT_GT(SqlInteger("SELECT COUNT(*) FROM asset_hardware"), 80);
  // The largest per-client program count must be exactly 2000, and below, the largest update count
  // exactly 500.
  EXPECT_EQ(SqlInteger("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM asset_programs GROUP BY "
                       "guid) AS per_client"),
            2000);
  EXPECT_EQ(SqlInteger("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM asset_updates GROUP BY guid) "
                       "AS per_client"),
            500);
  // Statuses 0 to 6 appear, and so does 99999, beyond that range.
  EXPECT_EQ(
      SqlText(
          "SELECT DISTINCT license_status FROM asset_programs WHERE guid <> '{A-1}' ORDER BY 1"),
      "0\n1\n2\n3\n4\n5\n6\n99999\n");
  // These rows have no publisher, a size of 0 and no key, the cases the pages print "-" for.
  EXPECT_GT(SqlInteger("SELECT COUNT(*) FROM asset_programs WHERE publisher = '' AND "
                       "size_bytes = 0 AND product_key = ''"),
            0);
  EXPECT_GT(SqlInteger("SELECT COUNT(*) FROM asset_systems WHERE product_key = ''"), 0);
}

// A bad inventory entry is named by its path, and nothing of the file is
// stored: the inventory imported before stays as it was.
TEST_F(AssetsTest, BadInventoryIsRefusedWhole) {
  struct Case {
    const char* name;
    std::string inventory;  // the file's "inventory" list
    std::string error;      // after "consolectl: import: "
  };
  // A valid entry comes first, so a refusal that stored it would show up as a change in
  // asset_reports.
  const std::string good = R"({"guid": "{C-3}", "updates": []})";
  // Errors name the path with list indexes. An unknown client is reported by the store with its
  // error code rather than by the file check.
  const Case cases[] = {
      {"unknown_field", "[" + good + R"(, {"guid": "{A-1}", "sytem": {}}])",
       "inventory[1].sytem: unknown field"},
      {"bad_version", R"([{"guid": "{A-1}", "programs": [{"name": "x", "version": "1.x"}]}])",
       "inventory[0].programs[0].version: not a version of up to four dotted numbers"},
      {"bad_time", R"([{"guid": "{A-1}", "system": {"systemOn": "today"}}])",
       "inventory[0].system.systemOn: not a UTC time \"YYYY-MM-DD HH:MM:SS\" or null"},
      {"size_not_a_number", R"([{"guid": "{A-1}", "hardware": {"physicalMemory": "16 GB"}}])",
       "inventory[0].hardware.physicalMemory: not a whole number from "
       "-9223372036854775808 to 9223372036854775807"},
      {"text_too_long",
       R"([{"guid": "{A-1}", "hardware": {"monitors": [")" + std::string(1025, 'm') + R"("]}}])",
       "inventory[0].hardware.monitors[0]: not a text of at most 1024 bytes"},
      {"unknown_client", "[" + good + R"(, {"guid": "{NOT-A-CLIENT}", "updates": []}])",
       "inventory (inventory of {NOT-A-CLIENT}: no such client): failed (error 2)"},
  };
  // The snapshot is compared after every refused import, so no case may leave even part of its
  // file behind.
  const std::string before = SqlText("SELECT guid, sections FROM asset_reports ORDER BY guid");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = console_.root() + "bad.json";
    // Each case's list is wrapped as the "inventory" member of a new file, replacing the previous
    // case's file.
    std::ofstream(path, std::ios::trunc) << R"({"inventory": )" << c.inventory << "}";
    const RunResult run = console_.Consolectl({"import", path});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "consolectl: import: " + c.error + "\n");
    EXPECT_EQ(SqlText("SELECT guid, sections FROM asset_reports ORDER BY guid"), before);
  }
}

// A database that cannot be read (here the inventory's first table, spoilt
// on disk) is the unreachable reply of the asset document, not FALSE.
TEST_F(AssetsTest, UnreadableInventoryAnswersDatabaseUnreachable) {
  // The damage is done to the SQLite file itself, which a Postgres console does not have.
  if (console_.OnPostgres()) GTEST_SKIP() << "damages a page of the SQLite database file";
  const int64_t page = SqlInteger("PRAGMA page_size");
  // SQLite numbers pages from 1, so root page r starts at byte (r - 1) * page. For example, r = 5
  // with 4096-byte pages starts at offset 16384.
  const int64_t root =
      SqlInteger("SELECT rootpage FROM sqlite_master WHERE name = 'asset_reports'");
  // The checkpoint moves the write-ahead log into the database file, so the damaged page is the
  // one SQLite reads, not a newer copy in the log.
  SqlRows("PRAGMA wal_checkpoint(TRUNCATE);");
  {
    // The block closes the stream, so the 64 bytes of 0xFF are on disk before the request.
    std::fstream db(console_.DatabasePath(), std::ios::in | std::ios::out | std::ios::binary);
    db.seekp((root - 1) * page);
    db << std::string(64, '\xFF');
  }
  // A database that cannot be read answers the unreachable reply, not FALSE as for a dropped
  // table.
  EXPECT_EQ(Get("GetAssetDetails", Guid("{A-1}")).BodyAfter(kShortXmlHeader),
            kXmlDecl + "<Response>RPT_ERROR_COULD_NOT_CONNECT_TO_DB</Response>");
  // The report download answers a database that cannot be read with only the byte-order mark.
  EXPECT_EQ(Get("DownloadAssetDetailsInCsv", Guid("{A-1}")).BodyAfter(DownloadHeader("Assets.csv")),
            kUtf16Bom);
}

}  // namespace
}  // namespace testsupport
