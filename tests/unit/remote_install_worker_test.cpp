// remote_install_worker_test.cpp: what the installer relies on below its
// loop: machine names that may reach the network, the hand-over of the
// single-instance mutex to a started process (the lock must survive the
// starter), and the installer's queue calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/named_objects.h"
#include "services/ledger.h"
#include "services/ledger_rm_worker.h"
#include "services/remote_targets.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(RemoteTargets, MachineNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"pc1", true},
      {"host-3.example.org", true},
      {"10.0.0.1", true},
      {"WIN_SRV01", true},
      {std::string(63, 'a') + ".b", true},
      {std::string(64, 'a'), false},  // a label of 64
      {std::string(254, 'a'), false},
      {"", false},
      {"a/b", false},
      {"a\\b", false},
      {"u@pc", false},
      {"pc:445", false},
      {"pc?x", false},
      {"pc%2f", false},
      {"pc\n", false},
      {std::string("p\0c", 3), false},
      {"p c", false},
      {"-oProxyCommand=x", false},
      {".hidden", false},
      {"a..b", false},
      {"\xC3\xA9t\xC3\xA9", false},  // non-ASCII
  };
  for (const Case& c : cases)
    EXPECT_EQ(remotetargets::IsValidMachineName(c.name), c.valid) << c.name;
}

// The starter takes the mutex, a child keeps its descriptor, the starter
// lets go of its own: the mutex stays held until the child ends. Releasing
// instead would unlock the shared open file, freeing it under the child.
TEST(InstallerHandOver, MutexOutlivesTheStarter) {
  testsupport::TempDir dir;
  for (const bool handedOn : {true, false}) {
    SCOPED_TRACE(handedOn ? "handed_on" : "released");
    auto mutex = platform::NamedMutex::Acquire(dir.path(), u"M", 0ms);
    ASSERT_TRUE(mutex);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte;
      (void)!read(go[0], &byte, 1);  // until the parent says so
      _exit(0);
    }
    close(go[0]);
    if (handedOn)
      mutex->HandedOn();
    else
      mutex->Release();
    EXPECT_EQ(
        platform::OpenNamedMutex(dir.path(), u"M"),
        handedOn ? platform::NamedObjectState::kPresent : platform::NamedObjectState::kAbsent);
    close(go[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(platform::OpenNamedMutex(dir.path(), u"M"), platform::NamedObjectState::kAbsent);
  }
}

TEST(InstallerHandOver, AdoptRefusesWhatIsNotTheObject) {
  testsupport::TempDir dir;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(platform::NamedMutex::Adopt(-1));
  EXPECT_FALSE(platform::NamedMutex::Adopt(pipeFds[0]));         // not a lock file
  EXPECT_FALSE(platform::NamedEvent::Adopt(pipeFds[0], 12345));  // not open
  close(pipeFds[0]);
  close(pipeFds[1]);
}

class InstallerQueueTest : public testsupport::FreshDatabaseTest {
 protected:
  void Queue(const std::vector<std::string>& machines) {
    std::vector<RemoteInstallClient> list;
    for (const std::string& m : machines) {
      RemoteInstallClient c;
      c.strMachineName = m;
      c.wGroupId = 1;
      c.vtAccounts = {{"a", "sealed-a"}, {"b", "sealed-b"}};
      list.push_back(c);
    }
    uint32_t error = 0;
    ASSERT_TRUE(DBAddClientListToRmInstall(&list, &error)) << error;
  }
};

TEST_F(InstallerQueueTest, TakeFinishAndCount) {
  Queue({"m1", "m2"});
  uint32_t error = 0;
  EXPECT_EQ(ledger::CountPendingRmInstall(&error), 2);
  ledger::RmInstallJob job;
  ASSERT_TRUE(ledger::TakeNextRmInstallJob(&job, &error));
  EXPECT_EQ(job.machineName, "m1");
  ASSERT_EQ(job.accounts.size(), 2u);
  EXPECT_EQ(job.accounts[1].strUserName, "b");
  EXPECT_EQ(job.accounts[1].strPassword, "sealed-b");
  EXPECT_EQ(ledger::CountPendingRmInstall(&error), 1);
  // Only an entry in progress can be finished, and only as an end status.
  EXPECT_FALSE(ledger::FinishRmInstallJob(job.taskId, RemoteInstallStatus::kInProgress, 0, &error));
  EXPECT_EQ(error, 2u);
  ASSERT_TRUE(ledger::FinishRmInstallJob(job.taskId, RemoteInstallStatus::kFailed, 1326, &error));
  EXPECT_FALSE(ledger::FinishRmInstallJob(job.taskId, RemoteInstallStatus::kSuccess, 0, &error));
  EXPECT_EQ(error, 11u);
  ledger::RmInstallJob second;
  ASSERT_TRUE(ledger::TakeNextRmInstallJob(&second, &error));
  EXPECT_EQ(second.machineName, "m2");
  // Cleared while in progress: the end is not recorded over nothing.
  const uint32_t inProgress = RemoteInstallStatus::kInProgress;
  ASSERT_TRUE(DBDeleteRmInstallData(kRmInstallByStatusMask, &inProgress, nullptr, &error));
  EXPECT_FALSE(ledger::FinishRmInstallJob(second.taskId, RemoteInstallStatus::kSuccess, 0, &error));
  EXPECT_EQ(error, 11u);
  EXPECT_FALSE(ledger::TakeNextRmInstallJob(&job, &error));
  EXPECT_EQ(error, 11u);
  EXPECT_EQ(ledger::CountPendingRmInstall(&error), 0);
  std::vector<RemoteInstallTaskRecord>* list = nullptr;
  ASSERT_TRUE(DBGetClientListForRmInstall(&list, &error));
  RmInstallList owned(list);
  ASSERT_EQ(owned->size(), 1u);
  EXPECT_EQ(owned->at(0).dwStatus, RemoteInstallStatus::kFailed);
  EXPECT_EQ(owned->at(0).dwErrorCode, 1326u);
}

}  // namespace
