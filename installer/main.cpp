// main.cpp: pushsetup, the remote installer. Started by the deployment
// program ("/silent /spawn_by=CGI") with its single-instance mutex and its
// reload and stop events handed on as descriptors 3 to 7
// (services/installer_objects.h); started by hand, it takes them itself and
// ends at once when another installer runs.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "common/trace.h"
#include "installer/worker.h"
#include "services/hostpaths.h"
#include "services/installer_objects.h"

const char* g_traceModule = "pushsetup";

namespace {

// The request that started this process ran under a CPU limit; the
// installer lives longer. Lifted as far as the hard limit allows (the
// installations themselves run in child processes, each with its own
// count).
void LiftCpuLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(RLIMIT_CPU, &unlimited) == 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_CPU, &limit);
}

bool Adopt(pushsetup::Objects& objects) {
  objects.mutex = platform::NamedMutex::Adopt(installer::kMutexFd);
  objects.reload = platform::NamedEvent::Adopt(installer::kReloadReadFd, installer::kReloadWriteFd);
  objects.stop = platform::NamedEvent::Adopt(installer::kStopReadFd, installer::kStopWriteFd);
  return objects.mutex && objects.reload && objects.stop;
}

bool Take(pushsetup::Objects& objects) {
  const std::string dir = installer::ObjectDir();
  auto gate = installer::TakeQueueGate(std::chrono::seconds(10));
  if (!gate) return false;
  objects.mutex = platform::NamedMutex::Acquire(
      dir, installer::VersionedName(installer::kMutexBase), std::chrono::milliseconds(0));
  if (!objects.mutex) return false;
  objects.reload =
      platform::NamedEvent::Create(dir, installer::VersionedName(installer::kReloadEventBase));
  objects.stop =
      platform::NamedEvent::Create(dir, installer::VersionedName(installer::kStopEventBase));
  return objects.reload && objects.stop;
}

}  // namespace

int main(int argc, char** argv) {
  InitHostPaths();
  LiftCpuLimit();
  signal(SIGPIPE, SIG_IGN);
  bool spawned = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], installer::kSpawnedByCgi) == 0) spawned = true;
  pushsetup::Objects objects;
  if (!(spawned ? Adopt(objects) : Take(objects))) {
    TRACE_ERROR("The installer's mutex and events cannot be had; another installer runs.");
    return 1;
  }
  return pushsetup::RunWorker(std::move(objects));
}
