// remote_installer_test.cpp: the installer pushsetup as fieldkit.cgi starts
// it, against real servers on loopback: a Samba server (connection probe,
// IPC$ credential check, package to ADMIN$, service through the remote
// service control manager) and an sshd (package copied and run). Stop,
// SIGKILL of the installer with the repair of its statuses, and eight
// concurrent install requests that start one installer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/remote_deploy_console.h"
#include "tests/support/remote_servers.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// A TCP port that takes connections into its backlog and never answers:
// a machine that hangs an installation until a stop or the timeout.
// The account sshd lets in: the one it runs as.
std::string CurrentUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

class SilentListener {
 public:
  explicit SilentListener(const std::string& address) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    socklen_t size = sizeof at;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 64) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      port_ = ntohs(at.sin_port);
  }
  ~SilentListener() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class RemoteInstallerTest : public RemoteDeployTest {
 protected:
  // Waits (bounded) until `sql` gives `expected`.
  bool AwaitSql(const std::string& sql, const std::string& expected) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SqlText(sql) != expected)
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  std::string Statuses() const {
    return SqlText(
        "SELECT machine_name, status, error_code FROM rm_install_tasks ORDER BY task_id");
  }
  size_t WorkerStarts() const {
    const std::string log = ReadFile(console_.root() + "logs/pushsetup.log");
    size_t starts = 0;
    for (size_t at = 0; (at = log.find("RunWorker (", at)) != std::string::npos; ++at)
      if (log.compare(log.find(')', at) + 2, 7, "Start..") == 0) ++starts;
    return starts;
  }
};

TEST_F(RemoteInstallerTest, WindowsEndpointOverSamba) {
  if (geteuid() != 0) GTEST_SKIP() << "smbd serves its accounts as root only";
  SambaServer smb("127.0.0.5");
  ASSERT_TRUE(smb.ok()) << smb.why();
  Configure("remote_install_smb_port = " + std::to_string(smb.port()) + "\ntrace_mask = 15\n");
  const std::string right = SambaServer::kPassword;
  EXPECT_EQ(Rm("isconnection", "<r><MachineName>127.0.0.5</MachineName></r>")
                .BodyAfter(kDeploymentXmlHeader),
            kXmlDecl + "<Response>1</Response>");
  struct ConnectCase {
    const char* name;
    std::string machine, user, password;
    std::string answer;
  };
  const ConnectCase connects[] = {
      {"right_password", "127.0.0.5", "root", right, kTrueAnswer},
      {"domain_and_user", "127.0.0.5", "TESTSRV\\root", right, kTrueAnswer},
      {"wrong_password", "127.0.0.5", "root", "wrong", kFalseAnswer},
      {"empty_password", "127.0.0.5", "root", "", kFalseAnswer},
      {"unknown_user", "127.0.0.5", "nobody-here", right, kFalseAnswer},
      {"closed_port", "127.0.0.9", "root", right, kFalseAnswer},
  };
  for (const ConnectCase& c : connects) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RmBody("connect",
                     "<c><MachineName>" + c.machine + "</MachineName><UserName>" + c.user +
                         "</UserName><Password>" + c.password + "</Password></c>",
                     Via::kPayload),
              c.answer);
  }
  const std::string package = "MZ fake client package\n";
  ASSERT_TRUE(WriteFile(console_.root() + "clientbuild/ClientSetup.exe", package));
  const std::string xml =
      "<I><S type='BY_IP'>"
      "<G><Accounts><AccountInfo><UserName>root</UserName><Password>wrong</Password>"
      "</AccountInfo></Accounts><Machine><MachineName>127.0.0.5</MachineName></Machine></G>"
      "<G><Accounts><AccountInfo><UserName>root</UserName><Password></Password></AccountInfo>"
      "</Accounts><Machine><MachineName>127.0.0.5</MachineName></Machine></G>"
      "<G><Accounts><AccountInfo><UserName>root</UserName><Password>" +
      right +
      "</Password></AccountInfo></Accounts><Machine><MachineName>127.0.0.5</MachineName>"
      "</Machine><Machine><MachineName>127.0.0.9</MachineName></Machine>"
      "<Machine><MachineName>10.9.9.9</MachineName></Machine></G></S></I>";
  ASSERT_EQ(RmBody("install", xml, Via::kPayload), kTrueAnswer);
  ASSERT_TRUE(AwaitInstallerEnd());
  EXPECT_EQ(ReadFile(smb.AdminShareDir() + "ClientSetup.exe"), package);
  // Samba's service control manager makes no services: the copy is the
  // last step that can succeed on this machine.
  EXPECT_EQ(Statuses(),
            "127.0.0.5|16|1326\n127.0.0.5|16|1326\n127.0.0.5|16|1053\n127.0.0.9|16|53\n"
            "10.9.9.9|16|67\n");
  // The password is in no trace, no stored text and no export.
  for (const std::string& text :
       {ReadFile(console_.root() + "logs/fieldkit.cgi.log"),
        ReadFile(console_.root() + "logs/pushsetup.log"), ReadFile(console_.DatabasePath()),
        ReadFile(console_.DatabasePath() + "-wal"), console_.Consolectl({"export"}).out})
    EXPECT_EQ(text.find(right), std::string::npos);
}

TEST_F(RemoteInstallerTest, LinuxEndpointOverSsh) {
  const std::string key = console_.root() + "config/remote_install_ssh_key";
  ASSERT_TRUE(MakeSshKey(key));
  SshServer ssh("127.0.0.6", key + ".pub");
  ASSERT_TRUE(ssh.ok()) << ssh.why();
  Configure(
      "remote_install_transport = ssh\nremote_install_ssh_port = " + std::to_string(ssh.port()) +
      "\nremote_install_ssh_directory = " + ssh.WorkDir() + "\n");
  ASSERT_TRUE(WriteFile(console_.root() + "clientbuild/clientsetup.sh",
                        "echo \"installed $1\" > \"$(dirname \"$0\")/installed.txt\"\n"));
  const std::string xml =
      "<I><S type='BY_HOSTNAME'><Ms>"
      "<M><MachineName>127.0.0.6</MachineName><UserName>nosuchuser</UserName>"
      "<Password>x</Password></M>"
      "<M><MachineName>127.0.0.6</MachineName><UserName>" +
      CurrentUser() +
      "</UserName></M>"
      "<M><MachineName>127.0.0.9</MachineName></M>"
      "<M><MachineName>no-such-host</MachineName></M>"
      "<M><MachineName>10.9.9.9</MachineName></M></Ms></S></I>";
  ASSERT_EQ(RmBody("install", xml, Via::kPayload), kTrueAnswer);
  ASSERT_TRUE(AwaitInstallerEnd());
  EXPECT_EQ(Statuses(),
            "127.0.0.6|16|1326\n127.0.0.6|2|0\n127.0.0.9|16|53\nno-such-host|16|53\n"
            "10.9.9.9|16|67\n");
  EXPECT_EQ(ReadFile(ssh.WorkDir() + "installed.txt"), "installed --silent\n");
  EXPECT_EQ(RmBody("refresh"), kXmlDecl + "<IsRmInstRunning>0</IsRmInstRunning>");
}

TEST_F(RemoteInstallerTest, StopAndKill) {
  SilentListener silent("127.0.0.8");
  ASSERT_NE(silent.port(), 0);
  Configure("remote_install_smb_port = " + std::to_string(silent.port()) +
            "\nremote_install_timeout_ms = 60000\n");
  ASSERT_TRUE(WriteFile(console_.root() + "clientbuild/ClientSetup.exe", "MZ"));
  const std::string three = ByAddress({"127.0.0.8", "127.0.0.8", "127.0.0.8"}, "root", "pw");
  ASSERT_EQ(RmBody("install", three, Via::kPayload), kTrueAnswer);
  ASSERT_TRUE(AwaitSql("SELECT status FROM rm_install_tasks ORDER BY task_id", "4\n1\n1\n"));
  EXPECT_EQ(RmBody("refresh"), kXmlDecl + "<IsRmInstRunning>1</IsRmInstRunning>");
  EXPECT_EQ(RmBody("stop"), kTrueAnswer);
  ASSERT_TRUE(AwaitInstallerEnd(std::chrono::seconds(10)));
  EXPECT_EQ(SqlText("SELECT status FROM rm_install_tasks ORDER BY task_id"), "8\n8\n8\n");
  EXPECT_TRUE(InstallerPids().empty());

  // Killed outright, the installer frees its mutex at once; the status page
  // then closes what it left pending or in progress.
  SqlRows("DELETE FROM rm_install_tasks");
  ASSERT_EQ(RmBody("install", three, Via::kPayload), kTrueAnswer);
  ASSERT_TRUE(AwaitSql("SELECT status FROM rm_install_tasks ORDER BY task_id", "4\n1\n1\n"));
  for (int pid : InstallerPids()) kill(pid, SIGKILL);
  ASSERT_TRUE(AwaitInstallerEnd(std::chrono::seconds(10)));
  EXPECT_EQ(RmBody("refresh"), kXmlDecl + "<IsRmInstRunning>0</IsRmInstRunning>");
  CgiRequest status("GetRmInstStatus");
  ASSERT_EQ(Run(status).exitCode, 0);
  EXPECT_EQ(SqlText("SELECT status FROM rm_install_tasks ORDER BY task_id"), "16\n16\n16\n");
  // And the next request starts a new installer.
  ASSERT_EQ(RmBody("install", ByAddress({"127.0.0.9"}, "root", "pw"), Via::kPayload), kTrueAnswer);
  ASSERT_TRUE(AwaitInstallerEnd());
  EXPECT_EQ(
      SqlText("SELECT status, error_code FROM rm_install_tasks ORDER BY task_id DESC LIMIT 1"),
      "16|53\n");
}

TEST_F(RemoteInstallerTest, EightConcurrentInstallsStartOneInstaller) {
  SilentListener silent("127.0.0.8");
  ASSERT_NE(silent.port(), 0);
  Configure("remote_install_smb_port = " + std::to_string(silent.port()) +
            "\nremote_install_timeout_ms = 60000\n");
  ASSERT_TRUE(WriteFile(console_.root() + "clientbuild/ClientSetup.exe", "MZ"));
  const std::string key = Key();  // read once, before the threads
  std::vector<std::string> answers(8);
  std::vector<std::thread> requests;
  for (size_t i = 0; i < answers.size(); ++i)
    requests.emplace_back([&, i] {
      answers[i] =
          RmBody("install", ByAddress({"127.0.0.8", "127.0.0.8"}, "u", "p"), Via::kPayload);
    });
  for (std::thread& t : requests) t.join();
  for (const std::string& a : answers) EXPECT_EQ(a, kTrueAnswer);
  // The first request queues its two entries for the machine; the others
  // find it waiting and queue nothing again (none took the first's tasks
  // for an ended run's leftovers either).
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_tasks WHERE status IN (1, 4)"), 2);
  // The installer is at work on one machine, and is the only one started.
  ASSERT_TRUE(AwaitSql("SELECT COUNT(*) FROM rm_install_tasks WHERE status = 4", "1\n"));
  EXPECT_EQ(WorkerStarts(), 1u) << ReadFile(console_.root() + "logs/pushsetup.log");
  EXPECT_EQ(RmBody("stop"), kTrueAnswer);
  ASSERT_TRUE(AwaitInstallerEnd(std::chrono::seconds(10)));
}

TEST_F(RemoteInstallerTest, BrowsingTheNeighbourhood) {
  GTEST_SKIP() << "Browsing needs a NetBIOS browse master (nmbd) answering broadcasts; a test "
                  "console is confined to loopback, where no broadcast domain exists, and a "
                  "network namespace with one was not built. The empty answers are tested in "
                  "RemoteDeployPagesTest.BrowsingAndProbesWithoutServers.";
}

}  // namespace
}  // namespace testsupport
