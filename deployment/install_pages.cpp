// install_pages.cpp: the remote-install and install-notification pages,
// which need addresses only the web server knows: where the remote
// deployment requests go, and where users download the client installer.
//
// The host in those addresses is the configured public host name when set;
// otherwise the name the request came to (from the client's Host header),
// used only when it is a plain host name or address, so a crafted Host
// cannot put a foreign address or markup into a page's links.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/fieldkit_cgi.h"
#include "services/console_config.h"
#include "services/hostpaths.h"

using pagekit::XmlAnswer;

namespace {

// The pages' address buffer holds 260 characters with its terminator.
constexpr size_t kMaxAddress = 259;

bool IsHostLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A DNS host name or IPv4 address (dot-separated labels of letters, digits
// and hyphens), or a bracketed IPv6 address.
bool IsHostSyntax(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    if (host.size() < 4 || host.back() != ']') return false;
    for (const char c : host.substr(1, host.size() - 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
            c == ':' || c == '.'))
        return false;
    return true;
  }
  size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (IsHostLetter(c) && ++label <= 63) {
      continue;
    } else {
      return false;
    }
  }
  return label > 0 && host.front() != '-';
}

// A whole decimal port number from 1 to 65535.
bool ReadPort(std::string_view text, long* port) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

enum class AddressKind { kRemoteDeployment = 1, kConsoleBase = 3 };

// The address of `kind` built from the CGI environment; empty (traced) when
// it cannot be.
std::string CgiPath(AddressKind kind) {
  const char* serverName = std::getenv("SERVER_NAME");
  const char* serverPort = std::getenv("SERVER_PORT");
  const char* scriptName = std::getenv("SCRIPT_NAME");
  if (!serverName || !serverPort || !scriptName) {
    TRACE_ERROR("Cannot retrieve input data.");
    return {};
  }
  const std::string configured = consoleconfig::String(consoleconfig::kPublicHostName, "");
  const std::string host = configured.empty() ? serverName : configured;
  if (!IsHostSyntax(host)) {
    TRACE_ERROR("The server name is not a host name or address.");
    return {};
  }
  long port = 0;
  if (!ReadPort(serverPort, &port)) {
    TRACE_ERROR("The server port is not a port number.");
    return {};
  }
  const std::string_view script(scriptName);
  const size_t slash = script.rfind('/');
  if (script.empty() || script.front() != '/' || slash == std::string_view::npos) {
    TRACE_ERROR("The script name is not a path.");
    return {};
  }
  const std::string dir(script.substr(0, slash + 1));
  const std::string scheme = IsConsoleHttps() == 1 ? "https://" : "http://";
  const std::string address = kind == AddressKind::kRemoteDeployment
                                  ? scheme + host + dir + "fieldkit.cgi?req=1"
                                  : scheme + host + ":" + std::to_string(port) + dir;
  if (address.size() > kMaxAddress) {
    TRACE_ERROR("The address is longer than the pages take.");
    return {};
  }
  return address;
}

}  // namespace

int CFieldKitCgi::ShowRemoteInstallPage() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  const char* port = std::getenv("SERVER_PORT");
  answer << "<RemoteInstall><ServerName>" << pagekit::Utf8(CgiPath(AddressKind::kRemoteDeployment))
         << "</ServerName><PortNumber>" << (port ? pagekit::AtoiText(port) : 0)
         << "</PortNumber></RemoteInstall>";
  return 1;
}

int CFieldKitCgi::ShowNotifyInstallPage() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  std::string base = CgiPath(AddressKind::kConsoleBase);
  const size_t slash = base.rfind('/');
  base.resize(slash == std::string::npos ? 0 : slash + 1);
  answer << "<VxInstallLink>" << pagekit::Utf8(base) << "install.htm</VxInstallLink>";
  return 1;
}
