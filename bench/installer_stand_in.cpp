// installer_stand_in.cpp: holds a console's installer mutex and events as a
// running installer would, and works through nothing, so that benchmarks of
// "install" measure the request (queue and wake-up) alone. Runs until it is
// ended; prints "ready" once it holds them.
//
//   installer_stand_in CONSOLE_ROOT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/installer_objects.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: installer_stand_in CONSOLE_ROOT\n");
    return 2;
  }
  setenv("CONSOLE_ROOT", argv[1], 1);
  const std::string dir = installer::ObjectDir();
  auto mutex = platform::NamedMutex::Acquire(dir, installer::VersionedName(installer::kMutexBase),
                                             std::chrono::milliseconds(0));
  auto reload =
      platform::NamedEvent::Create(dir, installer::VersionedName(installer::kReloadEventBase));
  auto stop =
      platform::NamedEvent::Create(dir, installer::VersionedName(installer::kStopEventBase));
  if (!mutex || !reload || !stop) {
    fprintf(stderr, "installer_stand_in: the installer's objects are taken\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) reload->Wait(std::chrono::milliseconds(-1));
}
