// worker.cpp: the installer's loop and the installation of one machine.
#include "installer/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/trace.h"
#include "installer/transport.h"
#include "services/console_config.h"
#include "services/installer_objects.h"
#include "services/ledger_rm_worker.h"
#include "services/remote_targets.h"
#include "services/secret_box.h"
#include "services/service_errors.h"

namespace pushsetup {
namespace {

namespace Status = RemoteInstallStatus;

// How long one machine may take, all accounts together (setting
// remote_install_machine_seconds).
int MachineSeconds() {
  return static_cast<int>(
      consoleconfig::ClampedInt("remote_install_machine_seconds", 600, 1, 86400));
}

// Opens the stored passwords; a password that cannot be opened (another
// console's key, a changed byte) leaves that account out.
std::vector<Account> OpenAccounts(const ledger::RmInstallJob& job) {
  std::vector<Account> accounts;
  for (const RemoteInstallAccount& stored : job.accounts) {
    Account account{stored.strUserName, {}};
    if (secretbox::IsSealed(stored.strPassword)) {
      std::string why;
      if (!secretbox::Open(stored.strPassword, account.password, &why)) {
        TRACE_ERROR("A stored password of task %lld cannot be opened.",
                    static_cast<long long>(job.taskId));
        continue;
      }
    } else {
      account.password = stored.strPassword;
    }
    accounts.push_back(std::move(account));
  }
  return accounts;
}

// The child: installs and writes its result to `fd`.
[[noreturn]] void InstallInChild(const ledger::RmInstallJob& job, int fd) {
  setpgid(0, 0);
  std::vector<Account> accounts = OpenAccounts(job);
  const uint32_t result = remotetargets::ConfiguredTransport() == remotetargets::Transport::kSsh
                              ? InstallBySsh(job, accounts)
                              : InstallBySmb(job, accounts);
  for (Account& account : accounts) secretbox::ClearSecret(account.password);
  const ssize_t written = write(fd, &result, sizeof result);
  _exit(written == sizeof result ? 0 : 1);
}

enum class Outcome { kDone, kStopped };

// Installs one machine in a child process; *result its error code.
Outcome InstallOne(const ledger::RmInstallJob& job, platform::NamedEvent& stop, uint32_t* result) {
  *result = remotetargets::kErrBadNetPath;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return Outcome::kDone;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    InstallInChild(job, channel[1]);
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return Outcome::kDone;
  }
  setpgid(child, child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(MachineSeconds());
  Outcome outcome = Outcome::kDone;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (stop.Wait(std::chrono::milliseconds(50)) == platform::NamedEvent::WaitResult::kSignaled) {
      outcome = Outcome::kStopped;
      kill(-child, SIGKILL);
    } else if (std::chrono::steady_clock::now() > deadline) {
      *result = kErrTimeout;
      kill(-child, SIGKILL);
    } else {
      continue;
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    break;
  }
  uint32_t value = 0;
  if (outcome == Outcome::kDone && *result != kErrTimeout &&
      read(channel[0], &value, sizeof value) == sizeof value)
    *result = value;
  close(channel[0]);
  return outcome;
}

void Finish(const ledger::RmInstallJob& job, uint32_t status, uint32_t code) {
  uint32_t error = 0;
  if (!ledger::FinishRmInstallJob(job.taskId, status, code, &error))
    TRACE_ERROR("FinishRmInstallJob(%lld) failed. Error (%u).", static_cast<long long>(job.taskId),
                error);
}

// Under the queue gate: whether nothing is pending, so the installer may
// end. It lets go of its mutex and events before the gate, so a request
// that comes after finds no installer and starts one.
bool EndIfIdle(Objects& objects) {
  auto gate = installer::TakeQueueGate(std::chrono::seconds(30));
  if (!gate) return false;
  uint32_t error = 0;
  const int64_t pending = ledger::CountPendingRmInstall(&error);
  if (pending != 0) return false;
  objects.reload.reset();
  objects.stop.reset();
  objects.mutex.reset();
  return true;
}

}  // namespace

int RunWorker(Objects objects) {
  TRACE_INFO("Start..");
  for (;;) {
    if (objects.stop->Wait(std::chrono::milliseconds(0)) ==
        platform::NamedEvent::WaitResult::kSignaled) {
      TRACE_INFO("Stopped.");
      return 0;
    }
    // Sets of the reload event made while the queue is read anyway.
    objects.reload->Wait(std::chrono::milliseconds(0));
    ledger::RmInstallJob job;
    uint32_t error = 0;
    if (!ledger::TakeNextRmInstallJob(&job, &error)) {
      if (error == service::kErrNothingToDo && EndIfIdle(objects)) {
        TRACE_INFO("End.");
        return 0;
      }
      if (error != service::kErrNothingToDo) {
        TRACE_ERROR("TakeNextRmInstallJob failed. Error (%u).", error);
        // The database may come back; wait for it or for a stop.
        objects.stop->Wait(std::chrono::seconds(1));
        if (error == service::kErrUnreachable) return 1;
      }
      continue;
    }
    uint32_t result = 0;
    const Outcome outcome = InstallOne(job, *objects.stop, &result);
    for (RemoteInstallAccount& account : job.accounts) secretbox::ClearSecret(account.strPassword);
    if (outcome == Outcome::kStopped) {
      Finish(job, Status::kStopped, 0);
      TRACE_INFO("Stopped.");
      return 0;
    }
    Finish(job, result == kInstalled ? Status::kSuccess : Status::kFailed, result);
  }
}

}  // namespace pushsetup
