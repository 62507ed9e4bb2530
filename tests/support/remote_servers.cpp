// remote_servers.cpp: smbd and sshd for the remote-deployment tests.
#include "tests/support/remote_servers.h"

#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/console_fixture.h"

namespace testsupport {
namespace {

constexpr std::chrono::seconds kStartTimeout{20};

bool Listening(const std::string& address, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  close(fd);
  return open;
}

// Starts `argv` in a process group of its own, output to `log`.
pid_t StartDaemon(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* const env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
  execve(argv[0], argv.data(), env);
  _exit(127);
}

void StopDaemon(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);  // what the daemon left in its group
}

// Waits until address:port accepts; false when the daemon died or the time
// ran out.
bool AwaitListening(pid_t pid, const std::string& address, uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Listening(address, port)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string CurrentUserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

}  // namespace

SambaServer::SambaServer(std::string address) : address_(std::move(address)) {
  port_ = FreeLoopbackPort();
  const std::string d = dir_.path();
  for (const char* sub : {"admin", "private", "lock", "state", "cache", "pid", "ncalrpc"})
    mkdir((d + sub).c_str(), 0700);
  const std::string conf = d + "smb.conf";
  WriteFile(conf,
            "[global]\n"
            "  workgroup = TESTGROUP\n"
            "  netbios name = TESTSRV\n"
            "  server role = standalone server\n"
            "  interfaces = " +
                address_ +
                "/8\n"
                "  bind interfaces only = yes\n"
                "  smb ports = " +
                std::to_string(port_) +
                "\n"
                "  disable netbios = yes\n"
                "  map to guest = never\n"
                "  passdb backend = tdbsam:" +
                d +
                "private/passdb.tdb\n"
                "  private dir = " +
                d +
                "private\n"
                "  lock directory = " +
                d +
                "lock\n"
                "  state directory = " +
                d +
                "state\n"
                "  cache directory = " +
                d +
                "cache\n"
                "  pid directory = " +
                d +
                "pid\n"
                "  ncalrpc dir = " +
                d +
                "ncalrpc\n"
                "  log file = " +
                d +
                "smbd.log\n"
                "  load printers = no\n"
                "  printing = bsd\n"
                "  printcap name = /dev/null\n"
                "  disable spoolss = yes\n"
                "  server min protocol = SMB2\n"
                "[ADMIN$]\n"
                "  path = " +
                d +
                "admin\n"
                "  read only = no\n"
                "  valid users = root\n");
  const std::string secret = std::string(kPassword) + "\n" + kPassword + "\n";
  const RunResult added =
      RunProgram("/usr/bin/smbpasswd", {"-c", conf, "-s", "-a", kUser}, {}, secret);
  if (added.exitCode != 0) {
    why_ = "smbpasswd: " + added.out + added.err;
    return;
  }
  pid_ = StartDaemon({"/usr/sbin/smbd", "--foreground", "--no-process-group", "--debug-stdout",
                      "--configfile=" + conf},
                     d + "smbd.out");
  if (!AwaitListening(pid_, address_, port_)) why_ = "smbd: " + ReadFile(d + "smbd.out");
}

SambaServer::~SambaServer() {
  StopDaemon(pid_);
  // smbd starts its RPC helpers (samba-dcerpcd and its workers) in a
  // session of their own; they are found by this server's configuration
  // file on their command line, and ended one by one.
  const std::string mark = dir_.path() + "smb.conf";
  for (int round = 0; round < 2; ++round) {
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
      const int pid = atoi(entry->d_name);
      if (pid <= 0) continue;
      std::string cmdline = ReadFile("/proc/" + std::string(entry->d_name) + "/cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find(mark) != std::string::npos) kill(pid, SIGKILL);
    }
    if (proc) closedir(proc);
  }
}

bool MakeSshKey(const std::string& path) {
  return RunProgram("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", path}, {})
             .exitCode == 0;
}

SshServer::SshServer(std::string address, const std::string& publicKeyFile)
    : address_(std::move(address)) {
  port_ = FreeLoopbackPort();
  const std::string d = dir_.path();
  mkdir((d + "work").c_str(), 0755);
  if (geteuid() == 0) mkdir("/run/sshd", 0755);  // sshd's privilege-separation directory
  if (!MakeSshKey(d + "host_key")) {
    why_ = "ssh-keygen failed";
    return;
  }
  WriteFile(d + "authorized_keys", ReadFile(publicKeyFile));
  chmod((d + "authorized_keys").c_str(), 0600);
  const std::string conf = d + "sshd_config";
  WriteFile(conf, "Port " + std::to_string(port_) +
                      "\n"
                      "ListenAddress " +
                      address_ +
                      "\n"
                      "HostKey " +
                      d +
                      "host_key\n"
                      "PidFile " +
                      d +
                      "sshd.pid\n"
                      "AuthorizedKeysFile " +
                      d +
                      "authorized_keys\n"
                      "PasswordAuthentication no\n"
                      "KbdInteractiveAuthentication no\n"
                      "PermitRootLogin prohibit-password\n"
                      "AllowUsers " +
                      CurrentUserName() +
                      "\n"
                      "StrictModes no\n"
                      "UsePAM no\n"
                      "Subsystem sftp /usr/lib/openssh/sftp-server\n");
  pid_ = StartDaemon({"/usr/sbin/sshd", "-D", "-e", "-f", conf}, d + "sshd.out");
  if (!AwaitListening(pid_, address_, port_)) why_ = "sshd: " + ReadFile(d + "sshd.out");
}

SshServer::~SshServer() {
  StopDaemon(pid_);
}

}  // namespace testsupport
