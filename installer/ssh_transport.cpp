// ssh_transport.cpp: installing a Linux endpoint with the OpenSSH client:
// scp the package to the account's home, then run it with sh. The console's
// deployment key authenticates (batch mode: no prompt can hang the
// installer); host keys are learnt on first contact into the console's own
// known-hosts file.
#include <unistd.h>

#include <string>

#include "installer/transport.h"
#include "services/console_config.h"
#include "services/hostpaths.h"
#include "services/remote_targets.h"

namespace pushsetup {
namespace {

// A login name: letters, digits, '.', '_', '-', not starting with '-'.
bool IsValidUser(const std::string& user) {
  if (user.empty() || user.size() > 32 || user[0] == '-') return false;
  for (const char c : user)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-'))
      return false;
  return true;
}

std::vector<std::string> CommonOptions(bool forScp) {
  const std::string root = hostpaths::RootDir();
  return {forScp ? "-P" : "-p",
          std::to_string(remotetargets::SshPort()),
          "-F",
          "/dev/null",
          "-i",
          root + kSshKeyFile,
          "-o",
          "BatchMode=yes",
          "-o",
          "IdentitiesOnly=yes",
          "-o",
          "StrictHostKeyChecking=accept-new",
          "-o",
          "UserKnownHostsFile=" + root + kKnownHostsFile,
          "-o",
          "ConnectTimeout=" + std::to_string((remotetargets::TimeoutMs() + 999) / 1000)};
}

// Where the package goes on the target (setting
// remote_install_ssh_directory, the account's home by default): a plain
// absolute or relative path, never an option or a shell word.
bool TargetDirectory(std::string& dir) {
  dir = consoleconfig::String(kSshDirectoryKey, ".");
  if (dir.empty() || dir[0] == '-' || dir.size() > 255) return false;
  for (const char c : dir)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-' || c == '/'))
      return false;
  return true;
}

uint32_t ErrorOfSsh(const std::string& output) {
  if (output.find("Permission denied") != std::string::npos) return remotetargets::kErrLogonFailure;
  return remotetargets::kErrBadNetPath;
}

}  // namespace

uint32_t InstallBySsh(const ledger::RmInstallJob& job, const std::vector<Account>& accounts) {
  in_addr target;
  uint32_t error = 0;
  if (!remotetargets::ResolveTarget(job.machineName, &target, &error)) return error;
  if (!remotetargets::ProbeTcp(target, remotetargets::SshPort(), remotetargets::TimeoutMs()))
    return remotetargets::kErrBadNetPath;
  const std::string packageName = consoleconfig::String(kLinuxPackageKey, "clientsetup.sh");
  if (!remotetargets::IsValidMachineName(packageName)) return kErrFileNotFound;
  const std::string package = hostpaths::Dir(hostpaths::kClientBuildDir) + packageName;
  if (access(package.c_str(), R_OK) != 0) return kErrFileNotFound;
  std::string dir;
  if (!TargetDirectory(dir)) return remotetargets::kErrBadNetName;
  const std::string remotePath = dir + "/" + packageName;
  const std::string address = remotetargets::DottedAddress(target);
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  uint32_t result = remotetargets::kErrLogonFailure;
  for (const Account& account : accounts) {
    if (!IsValidUser(account.user)) continue;
    std::vector<std::string> scp = {"scp", "-B"};
    for (const std::string& o : CommonOptions(true)) scp.push_back(o);
    scp.insert(scp.end(), {"--", package, account.user + "@" + address + ":" + remotePath});
    std::string output;
    if (RunTool(scp, env, -1, output) != 0) {
      result = ErrorOfSsh(output);
      if (result == remotetargets::kErrLogonFailure) continue;
      return result;
    }
    std::vector<std::string> ssh = {"ssh", "-T"};
    for (const std::string& o : CommonOptions(false)) ssh.push_back(o);
    ssh.insert(ssh.end(), {"-l", account.user, "--", address, "sh", remotePath, "--silent"});
    const int rc = RunTool(ssh, env, -1, output);
    if (rc == 0) return kInstalled;
    return rc == 255 ? ErrorOfSsh(output) : kErrInstallFailed;
  }
  return result;
}

}  // namespace pushsetup
