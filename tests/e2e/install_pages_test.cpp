// install_pages_test.cpp: the remote-install and install-notification pages
// of fieldkit.cgi run as the web server would, with the CGI environment of
// each case: the addresses they build for plain HTTP and HTTPS, a
// configured public host name, and server names that are not host names
// (which the Host header of any client can set), missing variables and
// over-long addresses, which leave the address empty.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

struct PagesCase {
  const char* why;
  Environment env;
  const char* config;  // appended to console.conf
  std::string remote;  // ServerName, PortNumber
  std::string notify;  // the link
};

std::string Remote(const std::string& server, const std::string& port) {
  return kXmlDecl + "<RemoteInstall><ServerName>" + server + "</ServerName><PortNumber>" + port +
         "</PortNumber></RemoteInstall>";
}
std::string Notify(const std::string& link) {
  return kXmlDecl + "<VxInstallLink>" + link + "</VxInstallLink>";
}

Environment Cgi(const std::string& name, const std::string& port, const std::string& script) {
  return {{"SERVER_NAME", name}, {"SERVER_PORT", port}, {"SCRIPT_NAME", script}};
}

class InstallPagesTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
  }
  std::string Page(const std::string& command, const Environment& env) const {
    CgiRequest request(command);
    request.program = "fieldkit.cgi";
    request.env = env;
    return Run(request).BodyAfter(kStandardHeader);
  }
};

TEST_F(InstallPagesTest, AddressesFromTheCgiEnvironment) {
  const std::string longDir = "/" + std::string(250, 'd') + "/";
  const std::vector<PagesCase> cases = {
      {"plain HTTP on 8080", Cgi("server", "8080", "/console/cgi/fieldkit.cgi"), "",
       Remote("http://server/console/cgi/fieldkit.cgi?req=1", "8080"),
       Notify("http://server:8080/console/cgi/install.htm")},
      {"HTTPS: the port is printed as it is", Cgi("console1", "443", "/cgi-bin/fieldkit.cgi"),
       "https = 1\n", Remote("https://console1/cgi-bin/fieldkit.cgi?req=1", "443"),
       Notify("https://console1:443/cgi-bin/install.htm")},
      {"an IPv4 and an IPv6 address", Cgi("10.0.0.5", "80", "/cgi-bin/fieldkit.cgi"), "",
       Remote("http://10.0.0.5/cgi-bin/fieldkit.cgi?req=1", "80"),
       Notify("http://10.0.0.5:80/cgi-bin/install.htm")},
      {"bracketed IPv6", Cgi("[::1]", "80", "/cgi-bin/fieldkit.cgi"), "",
       Remote("http://[::1]/cgi-bin/fieldkit.cgi?req=1", "80"),
       Notify("http://[::1]:80/cgi-bin/install.htm")},
      {"the configured public name wins over the request's",
       Cgi("evil.example\"><x>", "8443", "/cgi-bin/fieldkit.cgi"),
       "public_host_name = console.corp.example\n",
       Remote("http://console.corp.example/cgi-bin/fieldkit.cgi?req=1", "8443"),
       Notify("http://console.corp.example:8443/cgi-bin/install.htm")},
      {"markup in the server name", Cgi("a<b>&c", "80", "/cgi-bin/fieldkit.cgi"), "",
       Remote("", "80"), Notify("install.htm")},
      {"a path or user part in the server name",
       Cgi("evil.example/x?", "80", "/cgi-bin/fieldkit.cgi"), "", Remote("", "80"),
       Notify("install.htm")},
      {"user@host", Cgi("user@evil.example", "80", "/cgi-bin/fieldkit.cgi"), "", Remote("", "80"),
       Notify("install.htm")},
      {"no server name",
       {{"SERVER_PORT", "80"}, {"SCRIPT_NAME", "/cgi-bin/fieldkit.cgi"}},
       "",
       Remote("", "80"),
       Notify("install.htm")},
      {"no port",
       {{"SERVER_NAME", "server"}, {"SCRIPT_NAME", "/cgi-bin/fieldkit.cgi"}},
       "",
       Remote("", "0"),
       Notify("install.htm")},
      {"no script name",
       {{"SERVER_NAME", "server"}, {"SERVER_PORT", "80"}},
       "",
       Remote("", "80"),
       Notify("install.htm")},
      {"an address longer than the pages take", Cgi("server", "80", longDir + "fieldkit.cgi"), "",
       Remote("", "80"), Notify("install.htm")},
  };
  const std::string conf = console_.root() + "config/console.conf";
  std::string original;
  {
    std::ifstream in(conf);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const PagesCase& c : cases) {
    std::ofstream(conf, std::ios::trunc) << original << "\n" << c.config;
    EXPECT_EQ(Page("ShowRemoteInstallPage", c.env), c.remote) << c.why;
    EXPECT_EQ(Page("ShowNotifyInstallPage", c.env), c.notify) << c.why;
  }
}

}  // namespace
}  // namespace testsupport
