// transport.h: how the installer puts the client software on one machine.
// Windows endpoints by SMB: the package is copied to the machine's ADMIN$
// share with the stored account, then created and started as a service
// through the machine's service control manager (Samba's `net rpc
// service`). Linux endpoints by SSH: the package is copied with scp and its
// install command run with ssh, as the console's deployment key
// (config/remote_install_ssh_key). The console setting
// remote_install_transport chooses (remotetargets).
//
// A result is 0 for an installed machine, else the error code the status
// pages know (remotetargets' codes and the ones below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/ledger_rm_worker.h"

namespace pushsetup {

inline constexpr uint32_t kInstalled = 0;
inline constexpr uint32_t kErrFileNotFound = 2;          // no package in the client build directory
inline constexpr uint32_t kErrServiceNotStarted = 1053;  // the service could not be made or started
inline constexpr uint32_t kErrInstallFailed = 1603;      // the install command failed
inline constexpr uint32_t kErrTimeout = 1460;            // the machine took longer than allowed

// Console settings: the package file of each transport, below the client
// build directory, and the service name the SMB transport creates.
inline constexpr const char* kWindowsPackageKey = "remote_install_windows_package";
inline constexpr const char* kLinuxPackageKey = "remote_install_linux_package";
inline constexpr const char* kSshDirectoryKey = "remote_install_ssh_directory";
inline constexpr const char* kSshKeyFile = "config/remote_install_ssh_key";
inline constexpr const char* kKnownHostsFile = "config/remote_install_known_hosts";
inline constexpr const char* kServiceName = "ConsoleClientSetup";

// An account as the installer uses it: the password opened.
struct Account {
  std::string user;  // "user" or "DOMAIN\\user"
  std::string password;
};

uint32_t InstallBySmb(const ledger::RmInstallJob& job, const std::vector<Account>& accounts);
uint32_t InstallBySsh(const ledger::RmInstallJob& job, const std::vector<Account>& accounts);

// Runs a program (no shell) with `args`, the environment `env`, standard
// input from `input`, and collects its output and error; `secretFd`, when
// not -1, is handed on as descriptor 3 (a pipe holding a password). The
// exit status, or -1 when it could not run.
int RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env, int secretFd,
            std::string& output);

}  // namespace pushsetup
