// console_config.cpp: reading config/console.conf.
#include "services/console_config.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/console_root.h"

namespace consoleconfig {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

const std::map<std::string, std::string, std::less<>>& Values() {
  static const auto values = [] {
    std::map<std::string, std::string, std::less<>> map;
    std::ifstream in(platform::ConsoleRoot() + "config/console.conf");
    std::string line;
    while (std::getline(in, line)) {
      std::string_view view = line;
      if (const size_t hash = view.find('#'); hash != std::string_view::npos)
        view = view.substr(0, hash);
      const size_t eq = view.find('=');
      if (eq == std::string_view::npos) continue;
      map[std::string(Trim(view.substr(0, eq)))] = std::string(Trim(view.substr(eq + 1)));
    }
    return map;
  }();
  return values;
}

}  // namespace

std::string String(std::string_view key, std::string_view fallback) {
  const auto& values = Values();
  const auto it = values.find(key);
  return it == values.end() ? std::string(fallback) : it->second;
}

int64_t Int(std::string_view key, int64_t fallback) {
  const std::string text = String(key, "");
  if (text.empty()) return fallback;
  size_t used = 0;
  try {
    const long long value = std::stoll(text, &used, 0);
    return used == text.size() ? value : fallback;
  } catch (...) {
    return fallback;
  }
}

int64_t ClampedInt(std::string_view key, int64_t fallback, int64_t low, int64_t high) {
  const int64_t value = Int(key, fallback);
  return value < low ? low : value > high ? high : value;
}

std::string DefaultFileText() {
  std::ostringstream out;
  out << "# Console configuration. Lines are `key = value`; '#' starts a comment.\n"
      << "# Largest request body the programs read, in bytes.\n"
      << kMaxRequestBody << " = " << kDefaultMaxRequestBody << "\n"
      << "# Largest request document (XML or JSON) a program parses, in bytes.\n"
      << kMaxRequestDocument << " = " << kDefaultMaxRequestDocument << "\n"
      << "# CPU seconds one request may use before it is ended.\n"
      << kCpuLimit << " = " << kDefaultCpuLimit << "\n"
      << "# Size in bytes at which a trace log in logs/ is rotated (" << kLogKeep
      << " old logs are kept).\n"
      << kLogMaxBytes << " = " << kDefaultLogMaxBytes << "\n"
      << "# Trace levels written to logs/: 1 error, 2 information, 4 warning, 8 detail.\n"
      << kTraceMask << " = " << kDefaultTraceMask << "\n"
      << "# 1 when the console is served over HTTPS.\n"
      << kHttps << " = 0\n"
      << "# Idle time after which a login session ends, in seconds.\n"
      << kSessionTtl << " = " << kDefaultSessionTtl << "\n"
      << "# Antivirus type and display setting shown on the status pages.\n"
      << kAvType << " = 1\n"
      << kDisplaySetting << " = 0\n"
      << "# Addresses or CIDR ranges (e.g. 127.0.0.1, 10.0.0.0/8, ::1) that may order patch\n"
      << "# installations without a login session; empty allows loopback alone\n"
      << "# (0.0.0.0/0, ::/0 allows every address). Most clients one order may name.\n"
      << kInstallPatchAllow << " =\n"
      << kInstallPatchMaxTargets << " = " << kDefaultInstallPatchMaxTargets << "\n"
      << "# The directory server of directory synchronisation: ldap://host:port (with\n"
      << "# StartTLS unless " << kDirectoryTls << " = none) or ldaps://host:port; the server's\n"
      << "# certificate must chain to the CA file. The domain controllers the pages\n"
      << "# list (comma-separated; default: the server's host). Seconds to wait.\n"
      << "# " << kDirectoryUri << " = ldaps://dc1.example.com:636\n"
      << "# " << kDirectoryTls << " = starttls\n"
      << "# " << kDirectoryCaFile << " = /etc/ssl/certs/ca-certificates.crt\n"
      << "# " << kDirectoryControllers << " = dc1.example.com\n"
      << kDirectoryTimeout << " = " << kDefaultDirectoryTimeout << "\n"
      << "# The host name the install pages put in their links (default: the name the\n"
      << "# request came to, when it is a plain host name or address).\n"
      << "# " << kPublicHostName << " = console.example.com\n";
  return out.str();
}

}  // namespace consoleconfig
