// remote_targets.h: which machines remote deployment may reach, and how.
// Every network call of browsing, connecting and installing goes through
// these checks first, so a name from a request can never become a path, a
// URL part, an account or an option, and a console can be confined to a set
// of networks (a test console to loopback).
//
// Console settings (config/console.conf):
//   remote_install_allowed_networks  comma-separated IPv4 CIDR blocks the
//       targets must lie in ("127.0.0.0/8"); empty or absent allows any.
//       When set, host names are resolved through /etc/hosts only, so
//       checking a name sends no query anywhere.
//   remote_install_transport   "smb" (Windows endpoints, the default) or
//       "ssh" (Linux endpoints)
//   remote_install_smb_port    TCP port of the targets' file service (445)
//   remote_install_ssh_port    TCP port of the targets' SSH service (22)
//   remote_install_timeout_ms  bound of every connection attempt (3000)
//   remote_install_max_range   most addresses one range may list (65536)
//   remote_install_max_machines  most machines one install request may
//       queue (4096, as many as the page lets one choose)
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace remotetargets {

inline constexpr std::string_view kAllowedNetworks = "remote_install_allowed_networks";
inline constexpr std::string_view kTransport = "remote_install_transport";
inline constexpr std::string_view kSmbPort = "remote_install_smb_port";
inline constexpr std::string_view kSshPort = "remote_install_ssh_port";
inline constexpr std::string_view kTimeoutMs = "remote_install_timeout_ms";
inline constexpr std::string_view kMaxRange = "remote_install_max_range";
inline constexpr int64_t kDefaultMaxRange = 65536;
inline constexpr std::string_view kMaxMachines = "remote_install_max_machines";
inline constexpr int64_t kDefaultMaxMachines = 4096;

enum class Transport { kSmb, kSsh };
Transport ConfiguredTransport();
uint16_t SmbPort();
uint16_t SshPort();
// Milliseconds, 100 to 60000.
int TimeoutMs();
// Addresses, 1 to 2^32.
uint64_t MaxRange();
// Machines of one install request, 1 to 1,000,000.
size_t MaxMachines();

// A host name (letters, digits, '-', '.', '_'; labels of at most 63, 253 in
// all) or a dotted IPv4 address. Refused: empty, "/ \ @ : ? %", blanks,
// control characters, anything else outside those characters.
bool IsValidMachineName(std::string_view name);

// Why a target cannot be reached; the numbers are the ones the install
// status pages know.
enum : uint32_t {
  kReached = 0,
  kErrAccessDenied = 5,
  kErrBadNetPath = 53,  // no such machine, or it does not answer
  kErrBadNetName = 67,  // refused name, or a target outside the allowed networks
  kErrLogonFailure = 1326,
};

// The IPv4 address of a valid machine name that lies in the allowed
// networks; *error kErrBadNetName for a refused name or address,
// kErrBadNetPath when the name does not resolve.
bool ResolveTarget(std::string_view name, in_addr* address, uint32_t* error);

// Whether a TCP connection to address:port opens within the timeout.
bool ProbeTcp(const in_addr& address, uint16_t port, int timeoutMs);

// Dotted form of an address.
std::string DottedAddress(const in_addr& address);

}  // namespace remotetargets
