// http_install_test.cpp: the install pages and the bandwidth settings of
// fieldkit.cgi as deployed (lighttpd through deploy/serve): the server name
// and port lighttpd sets from a real request, Host headers that are no host
// names, a configured public host name, and a bandwidth saved and shown.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/url_encode.h"
#include "tests/support/cgi_console.h"
#include "tests/support/http_server.h"

namespace testsupport {
namespace {

class HttpInstallTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
  }
  // The program's answer to a GET of `command` with `host` as Host header.
  std::string Page(const std::string& command, const std::string& host) const {
    return SendRawHttp(server_.port(), "GET /cgi-bin/fieldkit.cgi?req=" + command +
                                           "&session=" + session_ + " HTTP/1.1\r\nHost: " + host +
                                           "\r\nConnection: close\r\n\r\n")
        .ProgramAnswer();
  }
  HttpServer server_{console_};
};

TEST_F(HttpInstallTest, AddressesFromTheRequest) {
  ASSERT_TRUE(server_.Start());
  const std::string port = std::to_string(server_.port());
  const std::string h = kStandardHeader + kXmlDecl;
  EXPECT_EQ(Page("ShowRemoteInstallPage", "console1:" + port),
            h +
                "<RemoteInstall><ServerName>http://console1/cgi-bin/fieldkit.cgi?req=1"
                "</ServerName><PortNumber>" +
                port + "</PortNumber></RemoteInstall>");
  EXPECT_EQ(Page("ShowNotifyInstallPage", "console1:" + port),
            h + "<VxInstallLink>http://console1:" + port + "/cgi-bin/install.htm</VxInstallLink>");

  const std::string link = "/cgi-bin/install.htm</VxInstallLink>";
  const struct {
    std::string host;
    std::string answer;
  } hosts[] = {
      {"127.0.0.1:" + port, h + "<VxInstallLink>http://127.0.0.1:" + port + link},
      {"[::1]:" + port, h + "<VxInstallLink>http://[::1]:" + port + link},
      {"evil.example.", h + "<VxInstallLink>http://evil.example:" + port + link},
      // lighttpd passes a label longer than DNS allows; the page leaves it
      // out rather than hand it on.
      {std::string(64, 'a') + ".example", h + "<VxInstallLink>install.htm</VxInstallLink>"},
  };
  for (const auto& [host, answer] : hosts)
    EXPECT_EQ(Page("ShowNotifyInstallPage", host), answer) << host;
  // Markup, quotes and paths in Host never reach the program.
  for (const std::string host : {"a'b", "a<b>", "evil.example/x", "x_y.example"})
    EXPECT_EQ(
        SendRawHttp(server_.port(),
                    "GET /cgi-bin/fieldkit.cgi?req=ShowNotifyInstallPage"
                    "&session=" +
                        session_ + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")
            .statusLine,
        "HTTP/1.1 400 Bad Request")
        << host;

  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "\npublic_host_name = console.corp.example\n";
  EXPECT_EQ(Page("ShowNotifyInstallPage", std::string(64, 'a') + ".example"),
            h + "<VxInstallLink>http://console.corp.example:" + port +
                "/cgi-bin/install.htm</VxInstallLink>");
}

TEST_F(HttpInstallTest, BandwidthSavedAndShown) {
  ASSERT_TRUE(server_.Start());
  const std::string h = kStandardHeader + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string save =
      "<b><chkMngBandWidthVal>1</chkMngBandWidthVal><BandWidthVal>512</BandWidthVal></b>";
  EXPECT_EQ(
      server_
          .PostForm("fieldkit.cgi", "",
                    "req=setactivedirsettings&session=" + session_ + "&xml=" + UrlEncode(save))
          .ProgramAnswer(),
      h + "<Response>TRUE</Response>");
  std::ifstream agent(console_.root() + "clientbuild/clagnt.ini", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(agent), {}),
            "[SETTING]\r\nBANDWIDTH=512\r\n");
  EXPECT_EQ(server_
                .PostForm("fieldkit.cgi", "",
                          "req=getactivedirsettings&session=" + session_ +
                              "&exml=" + EncryptedParam("<r><ADSPath>x</ADSPath></r>", Key()))
                .ProgramAnswer(),
            h + "<Settings><chkMngBandWidthVal>1</chkMngBandWidthVal><BandWidthVal>512"
                "</BandWidthVal><IsInstClientAuto></IsInstClientAuto></Settings>");
}

}  // namespace
}  // namespace testsupport
