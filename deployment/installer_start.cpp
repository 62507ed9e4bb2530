// installer_start.cpp: checks for, wakes and starts the installer process.
// The installer is started without a shell, in a session of its own, with
// /dev/null as its standard streams (never the request's output), a clean
// environment, and no descriptor but the mutex and its two events.
#include "deployment/installer_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/console_root.h"
#include "services/installer_objects.h"

namespace {

// How long a request waits for the queue gate: the installer holds it only
// for a count of the queue, other requests for their own few steps.
constexpr std::chrono::milliseconds kGateWait{10000};

// A copy of `fd` above the hand-over's numbers, closed on exec, so that
// dup2 onto 3..7 always makes a new, inheritable descriptor.
int HighCopy(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, 64);
}

}  // namespace

bool InstallerStart::Check(std::string& why) {
  gate_ = installer::TakeQueueGate(kGateWait);
  if (!gate_) {
    why = "The installer's queue gate cannot be taken.";
    return false;
  }
  const std::u16string name = installer::VersionedName(installer::kMutexBase);
  if (name.empty()) {
    why = "GetEventNameByVersionW failed.";
    return false;
  }
  int error = 0;
  mutex_ = platform::NamedMutex::Acquire(installer::ObjectDir(), name, std::chrono::milliseconds(0),
                                         &error);
  if (!mutex_ && error != EWOULDBLOCK) {
    why = std::string("The installer's mutex cannot be tried: ") + std::strerror(error);
    return false;
  }
  return true;
}

bool InstallerStart::StartOrWake(std::string& why) {
  return mutex_ ? Start(why) : Wake(why);
}

bool InstallerStart::Wake(std::string& why) {
  const std::u16string name = installer::VersionedName(installer::kReloadEventBase);
  int error = 0;
  auto event = name.empty()
                   ? nullptr
                   : platform::NamedEventHandle::Open(installer::ObjectDir(), name, &error);
  if (!event || !event->Set(&error)) {
    why = std::string("The installer's reload event cannot be set: ") + std::strerror(error);
    return false;
  }
  return true;
}

bool InstallerStart::Start(std::string& why) {
  const std::u16string reloadName = installer::VersionedName(installer::kReloadEventBase);
  const std::u16string stopName = installer::VersionedName(installer::kStopEventBase);
  int error = 0;
  auto reload = platform::NamedEvent::Create(installer::ObjectDir(), reloadName, &error);
  auto stop =
      reload ? platform::NamedEvent::Create(installer::ObjectDir(), stopName, &error) : nullptr;
  if (!reload || !stop) {
    why = std::string("The installer's events cannot be made: ") + std::strerror(error);
    return false;
  }
  const int handed[] = {HighCopy(mutex_->Descriptor()), HighCopy(reload->ReadDescriptor()),
                        HighCopy(reload->WriteDescriptor()), HighCopy(stop->ReadDescriptor()),
                        HighCopy(stop->WriteDescriptor())};
  bool ok = true;
  for (int fd : handed) ok = ok && fd >= 0;
  const std::string program = platform::ProgramDir() + installer::kProgram;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  for (int target = 0; target < 3; ++target)
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target ? O_WRONLY : O_RDONLY,
                                     0);
  for (int i = 0; i < 5; ++i) posix_spawn_file_actions_adddup2(&actions, handed[i], 3 + i);
  posix_spawn_file_actions_addclosefrom_np(&actions, 8);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/silent"),
                        const_cast<char*>(installer::kSpawnedByCgi), nullptr};
  std::string rootVar = "CONSOLE_ROOT=" + platform::ConsoleRoot();
  char* const envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), rootVar.data(),
                        nullptr};
  pid_t pid = 0;
  if (ok) error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int fd : handed)
    if (fd >= 0) close(fd);
  if (!ok || error != 0) {
    why = std::string("The installer cannot be started: ") + std::strerror(ok ? error : errno);
    return false;
  }
  mutex_->HandedOn();
  // Not waited for: the installer outlives the request. Its exit status is
  // collected by whoever inherits it when this process ends.
  return true;
}
