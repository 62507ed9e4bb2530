// http_test.cpp: both programs served by lighttpd as deployed (deploy/serve
// and its configuration), asked over real HTTP: GET, URL-encoded and
// multipart POST, the request body limit, and what the server refuses.
// Each answer is compared whole: status line, the program's own headers as
// it wrote them (lighttpd's additions left out by name), exact body bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "common/url_encode.h"
#include "services/clientrows.h"
#include "tests/support/cgi_console.h"
#include "tests/support/http_server.h"

namespace testsupport {
namespace {

const std::string kOk = "HTTP/1.1 200 OK";
const std::string kTimeout = kStandardHeader + kTimeoutBody;
const std::string kAssetDownload = DownloadHeader("Client_assets.csv") + kUtf16Bom;

// A console with three sessions (live, expired, never issued) and a server
// started with whatever configuration the test writes first.
class HttpTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
    expired_ = std::to_string(console_.NewSession());
    SqlRows("UPDATE login_sessions SET expires_at = 0 WHERE session_id = " + expired_ + ";");
  }

  void Serve(const std::string& extraConfig = {}) {
    if (!extraConfig.empty())
      std::ofstream(console_.root() + "config/console.conf", std::ios::app) << extraConfig;
    ASSERT_TRUE(server_.Start());
  }

  std::string expired_;
  const std::string forged_ = "1";  // consolectl draws large random numbers
  HttpServer server_{console_};
};

struct Case {
  const char* name;
  HttpResponse response;
  std::string answer;  // the program's headers and body
};

void ExpectAnswers(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.error, "") << c.response.raw;
    EXPECT_EQ(c.response.statusLine, kOk);
    EXPECT_EQ(c.response.ProgramAnswer(), c.answer);
    EXPECT_EQ(c.response.Header("Server"), "lighttpd");
  }
}

TEST_F(HttpTest, GetRequestsToBothPrograms) {
  Serve();
  const std::string s = "&session=" + session_;
  const HttpServer& h = server_;
  ExpectAnswers({
      {"unknown_command_header_only", h.Get("hubdesk.cgi", "req=NoSuchCommand" + s),
       kStandardHeader},
      {"no_session", h.Get("hubdesk.cgi", "req=NoSuchCommand"), kTimeout},
      {"expired_session", h.Get("hubdesk.cgi", "req=NoSuchCommand&session=" + expired_), kTimeout},
      {"forged_session", h.Get("hubdesk.cgi", "req=NoSuchCommand&session=" + forged_), kTimeout},
      {"not_a_number_session", h.Get("hubdesk.cgi", "req=NoSuchCommand&session=x"), kTimeout},
      {"installpatch_without_session", h.Get("hubdesk.cgi", "req=installpatch"),
       kStandardHeader + kFalseAnswer},
      {"download_with_byte_order_mark", h.Get("hubdesk.cgi", "req=DownloadAssetMgmtInCsv" + s),
       kAssetDownload},
      {"fieldkit_getdomains_hand_over", h.Get("fieldkit.cgi", "req=1&type=getdomains" + s),
       kDeploymentXmlHeader + "<NETWORK></NETWORK>"},
      {"fieldkit_unknown_command", h.Get("fieldkit.cgi", "req=NoSuchCommand" + s), kStandardHeader},
      {"fieldkit_expired_session",
       h.Get("fieldkit.cgi", "req=1&type=getdomains&session=" + expired_), kTimeout},
      {"fieldkit_forged_session", h.Get("fieldkit.cgi", "req=getAllADC&session=" + forged_),
       kTimeout},
  });
}

// The remote-deployment commands, each once, as the page sends them; the
// install starts the real installer, which fails the unreachable machine.
TEST_F(HttpTest, RemoteDeploymentCommands) {
  Serve();
  const std::string s = "&session=" + session_;
  const HttpServer& h = server_;
  auto rm = [&](const std::string& type, const std::string& rest = {}) {
    return h.Get("fieldkit.cgi", "req=1&type=" + type + s + rest);
  };
  auto xml = [](const std::string& document) { return "&xml=" + UrlEncode(document); };
  auto exml = [&](const std::string& document) {
    return "&exml=" + EncryptedParam(document, Key());
  };
  const std::string install =
      "<I><S type='BY_IP'><G><Accounts><AccountInfo><UserName>u</UserName><Password>p</Password>"
      "</AccountInfo></Accounts><Machine><MachineName>127.0.0.9</MachineName>"
      "<SelectedGroupID>1</SelectedGroupID></Machine></G></S></I>";
  const std::string response0 = kXmlDecl + "<Response>0</Response>";
  ExpectAnswers({
      {"getdomains", rm("getdomains"), kDeploymentXmlHeader + "<NETWORK></NETWORK>"},
      {"getservers", rm("getservers", xml("<r><DomainName>WORKGROUP</DomainName></r>")),
       kDeploymentXmlHeader + "<NETWORK></NETWORK>"},
      {"isconnection", rm("isconnection", xml("<r><MachineName>127.0.0.9</MachineName></r>")),
       kDeploymentXmlHeader + response0},
      {"connect", rm("connect", exml("<c><MachineName>127.0.0.9</MachineName></c>")),
       kStandardHeader + kFalseAnswer},
      {"stop", rm("stop"), kStandardHeader + kFalseAnswer},
      {"install", rm("install", exml(install)), kStandardHeader + kTrueAnswer},
      {"getIPListFromRange",
       rm("getIPListFromRange", xml("<r><StartIP>10.0.0.255</StartIP><EndIP>10.0.1.0</EndIP></r>")),
       kStandardHeader + kXmlDecl + "<IPList><IP>10.0.0.255</IP><IP>10.0.1.0</IP></IPList>"},
  });
  // The installer fails the machine and ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SqlText("SELECT status, error_code FROM rm_install_tasks") != "16|53\n" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string notRunning = kXmlDecl + "<IsRmInstRunning>0</IsRmInstRunning>";
  for (int i = 0; i < 500 && rm("refresh").body != notRunning; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ExpectAnswers({
      {"refresh", rm("refresh"), kStandardHeader + notRunning},
      {"reInitiateInstall", rm("reInitiateInstall"), kStandardHeader + kTrueAnswer},
  });
  for (int i = 0; i < 500 && rm("refresh").body != notRunning; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ExpectAnswers({
      {"clear", rm("clear", xml("<Clear><Failed>1</Failed></Clear>")),
       kStandardHeader + kTrueAnswer},
  });
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_tasks"), 0);
}

// The session travels in the body here, so a program that did not get the
// body answers Timeout instead.
TEST_F(HttpTest, PostedBodiesReachThePrograms) {
  Serve();
  const HttpServer& h = server_;
  const std::string s = "session=" + session_;
  const std::string boundary = "----console-e2e-7Gq";
  const auto multipart = [&](const char* program,
                             std::vector<std::pair<std::string, std::string>> fields) {
    return h.PostMultipart(program, boundary,
                           MultipartBody(boundary, fields, "list.txt", "host1\r\nhost2"));
  };
  ExpectAnswers({
      {"form_unknown_command", h.PostForm("hubdesk.cgi", "", "req=NoSuchCommand&" + s),
       kStandardHeader},
      {"form_without_session", h.PostForm("hubdesk.cgi", "", "req=NoSuchCommand"), kTimeout},
      {"form_forged_session", h.PostForm("hubdesk.cgi", "", "req=NoSuchCommand&session=" + forged_),
       kTimeout},
      {"form_command_in_query_session_in_body",
       h.PostForm("hubdesk.cgi", "req=DownloadAssetMgmtInCsv", s), kAssetDownload},
      {"form_installpatch_without_session", h.PostForm("hubdesk.cgi", "", "req=installpatch"),
       kStandardHeader + kFalseAnswer},
      {"form_fieldkit_hand_over", h.PostForm("fieldkit.cgi", "", "req=1&type=getdomains&" + s),
       kDeploymentXmlHeader + "<NETWORK></NETWORK>"},
      {"multipart_unknown_command",
       multipart("hubdesk.cgi", {{"req", "NoSuchCommand"}, {"session", session_}}),
       kStandardHeader},
      {"multipart_without_session", multipart("hubdesk.cgi", {{"req", "NoSuchCommand"}}), kTimeout},
      {"multipart_download",
       multipart("hubdesk.cgi", {{"req", "DownloadAssetMgmtInCsv"}, {"session", session_}}),
       kAssetDownload},
      {"multipart_fieldkit_hand_over",
       multipart("fieldkit.cgi", {{"req", "1"}, {"type", "getdomains"}, {"session", session_}}),
       kDeploymentXmlHeader + "<NETWORK></NETWORK>"},
  });
}

// The settings pages and access codes over HTTP: each command's answer as
// the browser gets it, the saves shown back by the show pages, and
// installpatch (no session) ordered from the loopback source that lighttpd
// passes on, then refused once the console lists another source only.
TEST_F(HttpTest, SettingsPagesAndAccessCodes) {
  Serve();
  const HttpServer& h = server_;
  // The client that installpatch and the access code name.
  clientrows::ClientData client;
  client.guid = "{A}";
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClients({client}, &error));
  const auto encoded = [](const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
      if (isalnum(c) || c == '-' || c == '_' || c == '.')
        out += static_cast<char>(c);
      else
        (out += '%') += std::string{hex[c >> 4], hex[c & 15]};
    }
    return out;
  };
  const auto post = [&](const std::string& command, const std::string& xml) {
    return h.PostForm("hubdesk.cgi", "",
                      "req=" + command + "&session=" + session_ + "&xml=" + encoded(xml));
  };
  const std::string scanShown =
      kXmlDecl +
      "<ScanSettings><ScanType>2</ScanType><ScanPriority>1</ScanPriority><ScanMode "
      "scanFileType='3' scanPackedFile='0' scanMailBoxes='0' scanArchiveFiles='0' "
      "archiveScanLevel='0' actionForArchiveVirus='0' actionForVirus='0'>4</ScanMode>"
      "<AntimalwareScan actionForMalware='0'>0</AntimalwareScan><BootTimeScan "
      "bootTimeScanMode='1'>0</BootTimeScan></ScanSettings>";
  ExpectAnswers({
      {"scan_nothing_stored", post("GetScanSettings", "<r><t>0</t></r>"),
       kShortXmlHeader + kXmlDecl + "<ScanSettings>FALSE</ScanSettings>"},
      {"scan_save",
       post("SaveScanSettings",
            "<s><ScanType>2</ScanType><ScanPriority>1</ScanPriority>"
            "<ScanMode scanFileType='3'>4</ScanMode></s>"),
       kStandardHeader + kTrueAnswer},
      {"scan_show", post("GetScanSettings", "<r><t>0</t></r>"), kShortXmlHeader + scanShown},
      {"appctrl_save", post("SaveAppCtrlSettings", "<a><AppScanType>1</AppScanType></a>"),
       kStandardHeader + kTrueAnswer},
      {"appctrl_show", post("ShowAppCtrlSettings", ""),
       kStandardHeader + kXmlDecl +
           "<AppControlSettings><AppScanType>1</AppScanType><ScanPriority>0</ScanPriority>"
           "</AppControlSettings>"},
      {"tuneup_save", post("SaveTuneUpSettings", "<t><DefragAtNextBoot>1</DefragAtNextBoot></t>"),
       kStandardHeader + kTrueAnswer},
      {"tuneup_show", post("ShowTuneupSettings", ""),
       kStandardHeader + kXmlDecl +
           "<TuneupSettings><DiskCleanup>FALSE</DiskCleanup><RegistryCleanup>FALSE"
           "</RegistryCleanup><DefragAtNextBoot>TRUE</DefragAtNextBoot></TuneupSettings>"},
      {"vuln_save_refused", post("SaveVulnScanSettings", "<v><VendorType>0</VendorType></v>"),
       kStandardHeader + kFalseAnswer},
      {"vuln_save", post("SaveVulnScanSettings", "<v><VendorType>2</VendorType></v>"),
       kStandardHeader + kTrueAnswer},
      {"vuln_show", post("GetVulnScanSettings", ""),
       kStandardHeader + kXmlDecl +
           "<VulnScanSettings><VendorType>2</VendorType><ScanPriority>0</ScanPriority>"
           "</VulnScanSettings>"},
      {"patch_save", post("SavePatchScanSettings", "<p><ScanMode>3</ScanMode></p>"),
       kStandardHeader + kTrueAnswer},
      {"patch_show", post("GetPatchScanSettings", ""),
       kStandardHeader + kXmlDecl +
           "<PatchSettings><ScanMode>3</ScanMode><ScanPriority>2</ScanPriority></PatchSettings>"},
      {"rw_save", post("SaveRWSettings", "<w><v>2</v></w>"), kStandardHeader + kTrueAnswer},
      {"rw_show", post("ShowRWSettings", ""),
       kStandardHeader + kXmlDecl + "<RWSettings><RemovalType>2</RemovalType></RWSettings>"},
      {"dlp_save",
       post("SaveDlpScanSettings", "<d><Exclusions><e>C:\\a&amp;b</e></Exclusions></d>"),
       kStandardHeader + kTrueAnswer},
      {"dlp_show", post("GetDlpScanSettings", "<r><t>0</t></r>"),
       kStandardHeader + kXmlDecl +
           "<DlpSettings><ScanPriority>0</ScanPriority><ScanMode ScanType=\"1\"/><ScanPath>"
           "</ScanPath><FileTypes></FileTypes><Confdata></Confdata><UsrDict MtchWrd=\"0\" "
           "MtchCase=\"0\"></UsrDict><Exclusions><Exclusion>C:\\a&amp;b</Exclusion>"
           "</Exclusions></DlpSettings>"},
      {"patch_sync_no_server", post("PatchSyncStatus", ""), kStandardHeader + kFalseAnswer},
      {"installpatch_loopback_allowed",
       h.Get("hubdesk.cgi", "req=installpatch&xml=" + encoded("<r><l><c>{A}</c></l></r>")),
       kStandardHeader + kXmlDecl},
      {"tempapply_long_guid", post("tempapply", "<t><GUID>" + std::string(40, 'A') + "</GUID></t>"),
       kStandardHeader + kFalseAnswer},
      {"tempnotify", post("tempnotify", "<t><GUID>{A}</GUID><AccessCode>X1</AccessCode></t>"),
       kStandardHeader + kTrueAnswer},
  });
  EXPECT_EQ(OutboxText(OutboxForm::kTargets),
            "patch-install 0 [{A};] \nclient-override 22 [{A};] admin\n");

  const HttpResponse code =
      post("tempapply",
           "<t><GUID>{A}</GUID><AccessDuration>15</AccessDuration><AccessActDuration>15"
           "</AccessActDuration></t>");
  EXPECT_TRUE(std::regex_match(
      code.ProgramAnswer(),
      std::regex(kStandardHeader + "<\\?xml version='1.0' encoding='utf-8'\\?><tempapply>"
                                   "<AccessCode>[0-9A-Z]{10}</AccessCode><currenttime>"
                                   "[0-9/]+ \\[[0-9:]+ [AP]M\\]</currenttime></tempapply>")))
      << code.ProgramAnswer();

  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "installpatch_allow = 10.0.0.0/8\n";
  ExpectAnswers(
      {{"installpatch_loopback_not_listed",
        h.Get("hubdesk.cgi", "req=installpatch&xml=" + encoded("<r><l><c>{B}</c></l></r>")),
        kStandardHeader + kFalseAnswer}});
  EXPECT_EQ(Outbox().size(), 2u);
}

// lighttpd's limit is max_request_body rounded up to whole KiB (4000 bytes:
// 4 KiB). Above it lighttpd answers 413 itself, on the announced length
// alone, and no program runs. In the rounding gap the program gets the body
// and, as its own limit says, leaves it unread: the request then has no
// session and the answer is Timeout.
TEST_F(HttpTest, BodyLimitOfTheServerAndThePrograms) {
  Serve("max_request_body = 4000\n");
  const auto body = [&](size_t size) {
    std::string text = "req=NoSuchCommand&session=" + session_ + "&pad=";
    return text + std::string(size - text.size(), 'x');
  };
  ExpectAnswers({
      {"at_the_programs_limit", server_.PostForm("hubdesk.cgi", "", body(4000)), kStandardHeader},
      {"in_the_rounding_gap", server_.PostForm("hubdesk.cgi", "", body(4001)), kTimeout},
      {"at_the_servers_limit", server_.PostForm("hubdesk.cgi", "", body(4096)), kTimeout},
  });

  const std::string boundary = "b0undary";
  struct Refused {
    const char* name;
    HttpResponse response;
  };
  const Refused refused[] = {
      {"form_over_the_servers_limit", server_.PostForm("hubdesk.cgi", "", body(4097))},
      {"fieldkit_form_over", server_.PostForm("fieldkit.cgi", "", body(64 * 1024))},
      {"multipart_over",
       server_.PostMultipart(
           "hubdesk.cgi", boundary,
           MultipartBody(boundary, {{"req", "NoSuchCommand"}, {"session", session_}}, "big.bin",
                         std::string(5000, 'z')))},
      // Only the header is sent: the length alone is refused.
      {"announced_length_only",
       SendRawHttp(server_.port(),
                   "POST /cgi-bin/hubdesk.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: 1000000000\r\n\r\n")},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.response.error, "") << r.response.raw;
    EXPECT_EQ(r.response.statusLine, "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(r.response.Header("Content-Type"), "text/html");  // lighttpd's page, no program's
    EXPECT_EQ(r.response.body.find("<Response>"), std::string::npos);
  }
}

// What deploy/serve and lighttpd leave in the console root: the database
// for the serving user alone, logs for no one else, and an access log that
// holds no session numbers or request documents.
TEST_F(HttpTest, DeployedFilesKeepSecretsFromOthers) {
  Serve();
  const HttpResponse response = server_.Send(
      {"GET",
       "/cgi-bin/hubdesk.cgi?req=NoSuchCommand&session=" + session_ + "&xml=%3Csecret%2F%3E",
       {{"Referer", "http://127.0.0.1/console?session=" + session_}},
       {}});
  EXPECT_EQ(response.ProgramAnswer(), kStandardHeader);
  server_.Stop();  // lighttpd writes out its access log when it stops

  const std::string& root = console_.root();
  const std::string access = ReadFile(root + "logs/lighttpd-access.log");
  EXPECT_NE(access.find("\"GET /cgi-bin/hubdesk.cgi HTTP/1.1\" 200"), std::string::npos) << access;
  EXPECT_EQ(access.find(session_), std::string::npos) << access;
  EXPECT_EQ(access.find("secret"), std::string::npos) << access;

  struct stat data;
  ASSERT_EQ(stat((root + "data").c_str(), &data), 0);
  EXPECT_EQ(data.st_mode & 07777, 0700u);
  struct stat db;
  ASSERT_EQ(stat(console_.DatabasePath().c_str(), &db), 0);
  EXPECT_EQ(db.st_mode & 07777, 0600u);
  EXPECT_EQ(db.st_uid, data.st_uid);  // the serving user's, when lighttpd switched to one
  struct stat logs;
  ASSERT_EQ(stat((root + "logs").c_str(), &logs), 0);
  EXPECT_EQ(logs.st_mode & 07777, 0750u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    const std::string relative = path.substr(root.size());
    if (relative.rfind("data/", 0) == 0 || relative.rfind("logs/", 0) == 0) {
      EXPECT_EQ(st.st_mode & S_IRWXO, 0u);
    }
  }
}

// Nothing but the two programs: not the console root's files, not other
// paths to the programs, not the document root.
TEST_F(HttpTest, EverythingElseIsRefused) {
  Serve();
  const char* const targets[] = {
      "/",
      "/cgi-bin/",
      "/hubdesk.cgi",
      "/cgi-bin/hubdesk.cgi/extra",
      "/cgi-bin/hubdesk.cgi.tmp",
      "/cgi-bin/HUBDESK.CGI",
      "/data/console.db",
      "/config/console.conf",
      "/run/lighttpd.conf",
      "/cgi-bin/../data/console.db",
      "/cgi-bin/%2e%2e/config/console.conf",
      "/uistrings.tsv",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    const HttpResponse response = server_.Send({"GET", target, {}, {}});
    EXPECT_EQ(response.error, "") << response.raw;
    EXPECT_EQ(response.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(response.body.find("console"), std::string::npos);
  }
}

// Only what the pages are made of is published, and neither the pages nor
// the programs' answers may be kept by the browser or taken as another type.
TEST_F(HttpTest, PagesAlonePublishedAndNothingKept) {
  Serve();
  struct Target {
    const char* path;
    bool served;
  };
  const Target targets[] = {
      {"/console/", true},
      {"/console/signin.html", true},
      {"/console/kit/console.js", true},
      {"/console/kit/console.css", true},
      {"/console/README.md", false},
      {"/console/kit/", false},  // a folder without an index page
      {"/console/.git/config", false},
      {"/console/signin.html.orig", false},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.path);
    const HttpResponse response = server_.Send({"GET", t.path, {}, {}});
    EXPECT_EQ(response.error, "") << response.raw;
    if (!t.served) {
      EXPECT_NE(response.statusLine, kOk);
      continue;
    }
    EXPECT_EQ(response.statusLine, kOk);
    EXPECT_EQ(response.Header("Cache-Control"), "no-store");
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
  }
  const std::string s = "&session=" + session_;
  const std::pair<const char*, HttpResponse> answers[] = {
      {"standard", server_.Get("hubdesk.cgi", "req=NoSuchCommand" + s)},
      {"timeout", server_.Get("hubdesk.cgi", "req=NoSuchCommand")},
      {"short_xml", server_.Get("hubdesk.cgi", "req=GetClientListInXml" + s)},
      {"download", server_.Get("hubdesk.cgi", "req=DownloadAssetMgmtInCsv" + s)},
      {"hand_over", server_.Get("fieldkit.cgi", "req=1&type=getdomains" + s)},
      {"signin", server_.PostForm("signin.cgi", "", "req=signin&user=nobody&password=x")},
  };
  for (const auto& [name, response] : answers) {
    SCOPED_TRACE(name);
    EXPECT_EQ(response.statusLine, kOk) << response.raw;
    EXPECT_EQ(response.Header("Cache-Control"), "no-store");
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
  }
}

// The asset pages and downloads over HTTP answer exactly what the program
// answers when run directly (whose bytes the asset tests compare whole).
TEST_F(HttpTest, AssetCommandsAnswerAsTheProgramDoes) {
  const RunResult imported =
      console_.Consolectl({"import", SourcePath("tests/data/console_assets.json")});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  Serve();
  const std::string guid = "xml=%3Cr%3E%3CClientGUID%3E%7BA-1%7D%3C%2FClientGUID%3E%3C%2Fr%3E";
  const std::string group =
      "xml=%3Cr%3E%3CGroupID%3E0%3C%2FGroupID%3E%3CShowSubgroup%3E1%3C%2F"
      "ShowSubgroup%3E%3CShowSubGroups%3E1%3C%2FShowSubGroups%3E%3C%2Fr%3E";
  const std::string queries[] = {
      "req=GetAssetDetails&" + guid,
      "req=GetClientsForAssets&" + group,
      "req=DownloadAssetDetailsInCsv&" + guid,
      "req=DownloadAssetMgmtInCsv&" + group,
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const std::string full = query + "&session=" + session_;
    const std::string direct = GetQuery("hubdesk.cgi", full).out();
    ASSERT_GT(direct.size(), 200u);  // a real answer, not a failure reply
    const HttpResponse response = server_.Get("hubdesk.cgi", full);
    EXPECT_EQ(response.error, "") << response.raw;
    EXPECT_EQ(response.statusLine, kOk);
    EXPECT_EQ(response.ProgramAnswer(), direct);
  }
}

}  // namespace
}  // namespace testsupport
