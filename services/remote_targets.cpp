// remote_targets.cpp: machine-name rules, allowed networks, resolution and
// the TCP probe of remote deployment.
#include "services/remote_targets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "services/console_config.h"

namespace remotetargets {
namespace {

struct Network {
  uint32_t base = 0;  // host order
  uint32_t mask = 0;
};

bool ParseCidr(std::string text, Network& network) {
  const size_t b = text.find_first_not_of(" \t");
  const size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  text = text.substr(b, e - b + 1);
  int bits = 32;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    const std::string digits = text.substr(slash + 1);
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    bits = std::stoi(digits);
    if (bits > 32) return false;
    text.resize(slash);
  }
  in_addr address;
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  network.mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  network.base = ntohl(address.s_addr) & network.mask;
  return true;
}

// The configured networks; false when the setting is absent (anything
// goes). A setting that holds no valid block allows nothing.
bool AllowedNetworks(std::vector<Network>& networks) {
  const std::string text = consoleconfig::String(kAllowedNetworks, "");
  if (text.empty()) return false;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    Network network;
    if (ParseCidr(item, network)) networks.push_back(network);
  }
  return true;
}

bool InNetworks(const std::vector<Network>& networks, const in_addr& address) {
  const uint32_t host = ntohl(address.s_addr);
  for (const Network& n : networks)
    if ((host & n.mask) == n.base) return true;
  return false;
}

bool IsDottedQuad(std::string_view name, in_addr* address) {
  const std::string text(name);
  return inet_pton(AF_INET, text.c_str(), address) == 1;
}

// The name's first IPv4 address in /etc/hosts (names compared without
// regard to case).
bool FromHostsFile(std::string_view name, in_addr* address) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    line = line.substr(0, line.find('#'));
    std::stringstream words(line);
    std::string addressText, alias;
    if (!(words >> addressText)) continue;
    in_addr candidate;
    if (inet_pton(AF_INET, addressText.c_str(), &candidate) != 1) continue;
    while (words >> alias)
      if (strncasecmp(alias.c_str(), name.data(), name.size()) == 0 &&
          alias.size() == name.size()) {
        *address = candidate;
        return true;
      }
  }
  return false;
}

bool FromResolver(std::string_view name, in_addr* address) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string text(name);
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

Transport ConfiguredTransport() {
  return consoleconfig::String(kTransport, "smb") == "ssh" ? Transport::kSsh : Transport::kSmb;
}

uint16_t SmbPort() {
  return static_cast<uint16_t>(consoleconfig::ClampedInt(kSmbPort, 445, 1, 65535));
}

uint16_t SshPort() {
  return static_cast<uint16_t>(consoleconfig::ClampedInt(kSshPort, 22, 1, 65535));
}

int TimeoutMs() {
  return static_cast<int>(consoleconfig::ClampedInt(kTimeoutMs, 3000, 100, 60000));
}

uint64_t MaxRange() {
  return static_cast<uint64_t>(
      consoleconfig::ClampedInt(kMaxRange, kDefaultMaxRange, 1, int64_t{1} << 32));
}

size_t MaxMachines() {
  return static_cast<size_t>(
      consoleconfig::ClampedInt(kMaxMachines, kDefaultMaxMachines, 1, 1000000));
}

bool IsValidMachineName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t label = 0;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
    label = c == '.' ? 0 : label + 1;
    if (label > 63) return false;
  }
  // No empty label and no option-like start ("-p", "..").
  return name.front() != '-' && name.front() != '.' && name.find("..") == std::string_view::npos;
}

bool ResolveTarget(std::string_view name, in_addr* address, uint32_t* error) {
  *error = kErrBadNetName;
  if (!IsValidMachineName(name)) return false;
  std::vector<Network> networks;
  const bool confined = AllowedNetworks(networks);
  if (!IsDottedQuad(name, address)) {
    const bool found = confined ? FromHostsFile(name, address) : FromResolver(name, address);
    if (!found) {
      *error = kErrBadNetPath;
      return false;
    }
  }
  if (confined && !InNetworks(networks, *address)) return false;
  *error = kReached;
  return true;
}

bool ProbeTcp(const in_addr& address, uint16_t port, int timeoutMs) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr = address;
  bool open = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  if (!open && errno == EINPROGRESS) {
    pollfd pfd = {fd, POLLOUT, 0};
    int rc;
    while ((rc = poll(&pfd, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    open = rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
  }
  close(fd);
  return open;
}

std::string DottedAddress(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace remotetargets
