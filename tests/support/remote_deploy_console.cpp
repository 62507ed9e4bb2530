// remote_deploy_console.cpp: the remote-deployment fixture.
#include "tests/support/remote_deploy_console.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/named_objects.h"
#include "services/buildstamp.h"
#include "services/secret_box.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

void RemoteDeployTest::SetUp() {
  CgiConsoleTest::SetUp();
  session_ = std::to_string(console_.NewSession());
  Configure("remote_install_timeout_ms = 1000\n");
  secretbox::UseKeyFile(console_.root() + "config/secret.key");
}

void RemoteDeployTest::TearDown() {
  for (int pid : InstallerPids()) kill(pid, SIGKILL);
  secretbox::UseKeyFile("");
  CgiConsoleTest::TearDown();
}

void RemoteDeployTest::Configure(const std::string& lines) const {
  const std::string path = console_.root() + "config/console.conf";
  ASSERT_TRUE(WriteFile(path, ReadFile(path) + lines));
}

CgiAnswer RemoteDeployTest::Rm(const std::string& type, const std::string& document,
                               Via via) const {
  CgiRequest request("1", document);
  request.program = "fieldkit.cgi";
  request.via = via;
  request.params = {{"type", type}};
  return Run(request);
}

std::string RemoteDeployTest::RmBody(const std::string& type, const std::string& document,
                                     Via via) const {
  return Rm(type, document, via).BodyAfter(kStandardHeader);
}

bool RemoteDeployTest::InstallerRunning() const {
  char16_t name[150] = {};
  EXPECT_TRUE(GetEventNameByVersionW(u"RemoteInstallSingleInstanceMutex", name, 150));
  return platform::OpenNamedMutex(console_.root() + "run/", name) !=
         platform::NamedObjectState::kAbsent;
}

bool RemoteDeployTest::AwaitInstallerEnd(std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Its mutex is freed before the process has quite gone (a sanitizer
  // build's exit checks take a while): the end is both.
  while (InstallerRunning() || !InstallerPids().empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<int> RemoteDeployTest::InstallerPids() const {
  std::vector<int> pids;
  const std::string program = console_.root() + "pushsetup";
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    char target[4096];
    const std::string link = "/proc/" + std::string(entry->d_name) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == program) pids.push_back(pid);
  }
  if (proc) closedir(proc);
  return pids;
}

std::string RemoteDeployTest::QueueText() const {
  return SqlText(
      "SELECT machine_name, domain_name, group_id, group_name, status, error_code "
      "FROM rm_install_tasks ORDER BY task_id");
}

std::string RemoteDeployTest::ByAddress(const std::vector<std::string>& machines,
                                        const std::string& user, const std::string& password,
                                        int groupId) {
  std::string xml = "<Install><Set type=\"BY_IP\"><Group><Accounts><AccountInfo><UserName>" + user +
                    "</UserName><Password>" + password + "</Password></AccountInfo></Accounts>";
  for (const std::string& m : machines)
    xml += "<Machine><MachineName>" + m + "</MachineName><SelectedGroupID>" +
           std::to_string(groupId) + "</SelectedGroupID></Machine>";
  return xml + "</Group></Set></Install>";
}

}  // namespace testsupport
