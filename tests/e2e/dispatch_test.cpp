// dispatch_test.cpp: the two programs' request classes run as real
// processes: the session exemption, every response header, the req=1
// hand-over, and the request payload as the trace log shows it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

const std::string kTimeout = kStandardHeader + kTimeoutBody;

// A download's header and the byte-order mark that starts its body.
std::string Download(const std::string& fileName) {
  return DownloadHeader(fileName) + kUtf16Bom;
}

class DispatchTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
  }
};

TEST_F(DispatchTest, HubDeskHeadersAndSessionExemption) {
  struct Case {
    const char* name;
    std::string query;
    std::string answer;
    // The handler's own rows follow the header (compared in their own tests).
    bool bodyFollows = false;
  };
  const std::string s = "&session=" + session_;
  const Case cases[] = {
      // Without a document it orders nothing.
      {"installpatch_without_session", "req=installpatch", kStandardHeader + kFalseAnswer},
      {"other_case_not_exempt", "req=InstallPatch", kTimeout},
      {"other_case_with_session", "req=InstallPatch" + s, kStandardHeader},
      {"client_list_short_header", "req=GetClientListInXml" + s, kShortXmlHeader + "[[],[],[],[]]"},
      {"for_action_standard_header", "req=GetClientListInXmlForAction" + s,
       kStandardHeader + "[[],[],[],[]]"},
      {"scan_settings_short_header", "req=GetScanSettings" + s,
       kShortXmlHeader + kXmlDecl + "<ScanSettings>FALSE</ScanSettings>"},
      {"unknown_command", "req=NoSuchCommand" + s, kStandardHeader},
      {"end_marker", "req=End" + s, kStandardHeader},
      {"download_client_list", "req=DownloadClientListInCsvFile" + s, Download("Grpcllst.csv")},
      {"download_status_list", "req=DownloadClientStatusListInCsvFile" + s, Download("Clients.csv"),
       true},
      {"download_assets", "req=DownloadAssetDetailsInCsv" + s, Download("Assets.csv")},
      {"download_asset_clients", "req=DownloadAssetMgmtInCsv" + s, Download("Client_assets.csv")},
      {"download_install_status", "req=DownloadInstallStatusListInCsvFile" + s,
       Download("ClientRemoteInstallStatus.csv"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgiAnswer result = GetQuery("hubdesk.cgi", c.query);
    EXPECT_EQ(result.exitCode, 0);
    const std::string out = result.out();
    EXPECT_EQ(c.bodyFollows ? out.substr(0, c.answer.size()) : out, c.answer);
    if (c.bodyFollows) {
      EXPECT_GT(out.size(), c.answer.size());
    }
  }
}

TEST_F(DispatchTest, DownloadFileNameComesFromTheStringTable) {
  std::ofstream(console_.root() + "uistrings.tsv", std::ios::app) << "4183\tInventar.csv\n";
  EXPECT_EQ(GetQuery("hubdesk.cgi", "req=DownloadAssetMgmtInCsv&session=" + session_).out(),
            Download("Inventar.csv"));
  // A translated name is edited text: its line breaks never start header
  // lines of their own, and its quotes stay inside the quoted name.
  std::ofstream(console_.root() + "uistrings.tsv")
      << "4180\t\\\\x\\r\\nSet-Cookie: s=1 \"q\".csv\n";
  const std::string header = "Content-Type: text/plain; charset=utf-16\n" +
                             testsupport::kAnswerHeaderLines +
                             "Content-Disposition: attachment; "
                             "filename= \"\\\\x__Set-Cookie: s=1 \\\"q\\\".csv\"\n\n\xFF\xFE";
  EXPECT_EQ(GetQuery("hubdesk.cgi", "req=DownloadClientListInCsvFile&session=" + session_)
                .out()
                .substr(0, header.size()),
            header);
  // Without the string table the default name is used.
  ASSERT_EQ(std::remove((console_.root() + "uistrings.tsv").c_str()), 0);
  EXPECT_EQ(GetQuery("hubdesk.cgi", "req=DownloadAssetMgmtInCsv&session=" + session_).out(),
            Download("Client_assets.csv"));
}

TEST_F(DispatchTest, FieldKitHandsRemoteDeploymentRequestsOver) {
  struct Case {
    const char* name;
    std::string query;
    std::string answer;
  };
  const std::string s = "&session=" + session_;
  const Case cases[] = {
      {"getdomains_short_header", "req=1&type=getdomains" + s,
       kDeploymentXmlHeader + "<NETWORK></NETWORK>"},
      {"isconnection_short_header", "req=1&type=isconnection" + s,
       kDeploymentXmlHeader + kFalseAnswer},
      {"getservers_short_header", "req=1&type=getservers" + s, kDeploymentXmlHeader + kFalseAnswer},
      {"stop_standard_header", "req=1&type=stop" + s, kStandardHeader + kFalseAnswer},
      {"no_type", "req=1" + s, kStandardHeader},
      {"type_without_hand_over", "req=getdomains&type=getdomains" + s, kStandardHeader},
      {"session_checked_once_after_hand_over", "req=1&type=getdomains", kTimeout},
      {"fieldkit_command_case", "req=getAllADC" + s, kStandardHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgiAnswer result = GetQuery("fieldkit.cgi", c.query);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out(), c.answer);
  }
}

// The payload is read before any handler; with detail tracing on, the log
// shows what was decrypted, with credentials masked and no key material.
class PayloadTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    std::ofstream(console_.root() + "config/console.conf", std::ios::app) << "trace_mask = 15\n";
    key_ = Key();
  }

  std::string Log(const char* module) const {
    std::ifstream in(console_.root() + "logs/" + module + ".log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string key_;
};

TEST_F(PayloadTest, DecryptedDocumentReachesTheRequestMasked) {
  const std::string exml = EncryptedParam("<a><Password>hunter2</Password></a>", key_);
  const std::string ejson = EncryptedParam("{\"user\":\"bob\",\"pwd\":\"s3cret\"}", key_);
  GetQuery("hubdesk.cgi", "req=x&session=" + session_ + "&exml=" + exml + "&ejson=" + ejson);
  const std::string log = Log("hubdesk.cgi");
  EXPECT_NE(log.find("XML from web page(Decrypted): {\"user\":\"bob\",\"pwd\":\"***\"}"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);  // exml lost to ejson: not decrypted
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find(key_), std::string::npos);
}

// One request's value never makes a log line of its size, and a log that
// fills up is rotated with three old logs kept, while many processes write.
TEST_F(PayloadTest, TraceLinesAreBoundedAndLogsRotate) {
  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "log_max_bytes = 65536\n";
  const std::string body = "req=x&session=" + session_ + "&exml=" + std::string(20000, 'A');
  const auto post = [&] {
    console_.RunCgi(console_.root() + "hubdesk.cgi",
                    {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}},
                    body);
  };
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) post();
    });
  for (std::thread& writer : writers) writer.join();

  const std::string log = console_.root() + "logs/hubdesk.cgi.log";
  for (const std::string suffix : {"", ".1", ".2", ".3"}) {
    SCOPED_TRACE(suffix);
    std::ifstream in(log + suffix);
    ASSERT_TRUE(in);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Writers that found room at once may end a little past the size.
    EXPECT_LE(text.size(), 65536u + 16384u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 1400u);
      EXPECT_EQ(line.substr(0, 2), "20") << line.substr(0, 80);  // whole lines only
    }
    EXPECT_NE(text.find(std::string(100, 'A') + "..."), std::string::npos);
  }
  EXPECT_FALSE(std::ifstream(log + ".4"));
}

TEST_F(PayloadTest, RemoteDeploymentTracesTheKeyByLengthOnly) {
  const std::string exml = EncryptedParam("<m><Password>hunter2</Password></m>", key_);
  GetQuery("fieldkit.cgi", "req=1&type=install&session=" + session_ + "&exml=" + exml);
  const std::string log = Log("fieldkit.cgi");
  EXPECT_NE(log.find("Decryption Key from DB: (" + std::to_string(key_.size()) + " characters)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<Password>***</Password>"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_EQ(log.find(key_), std::string::npos);
}

TEST_F(PayloadTest, BadPayloadsFailQuietlyBeforeTheHandler) {
  struct Case {
    const char* name;
    std::string exml;
    // Whether decryption must fail. Under a wrong key the last byte of the
    // plaintext is random, so it passes the padding check 8 times in 256
    // (the page then gets garbage it refuses): only the answer is checked.
    bool mustFail;
  };
  const Case cases[] = {
      {"wrong_key", EncryptedParam("<a/>", "another key"), false},
      {"truncated", EncryptedParam("<a>some document</a>", key_).substr(0, 10), true},
      {"not_base64", "%21%21%21%21", true},
  };
  const auto failures = [this] {
    const std::string log = Log("hubdesk.cgi");
    size_t count = 0;
    for (size_t at = log.find("DecryptData failed."); at != std::string::npos;
         at = log.find("DecryptData failed.", at + 1))
      ++count;
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = failures();
    const CgiAnswer result =
        GetQuery("hubdesk.cgi", "req=x&session=" + session_ + "&exml=" + c.exml);
    EXPECT_EQ(result.out(), kStandardHeader);  // the header; no handler, no crash
    if (c.mustFail) {
      EXPECT_GT(failures(), before);
    }
  }
}

TEST_F(PayloadTest, MissingKeyLeavesTheEncryptedText) {
  SqlRows("DELETE FROM orb_keys;");
  GetQuery("hubdesk.cgi", "req=x&session=" + session_ + "&exml=" + EncryptedParam("<a/>", key_));
  EXPECT_NE(Log("hubdesk.cgi").find("DBGetORBKeyValue failed, Error: 11"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
