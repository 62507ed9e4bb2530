// worker.h: the installer's loop: take the next pending machine, install it
// in a child process of its own (bounded in time; a stop ends it at once),
// record how it ended, and end when nothing is pending.
#pragma once

#include <memory>

#include "platform/named_objects.h"

namespace pushsetup {

struct Objects {
  std::unique_ptr<platform::NamedMutex> mutex;
  std::unique_ptr<platform::NamedEvent> reload;
  std::unique_ptr<platform::NamedEvent> stop;
};

// Works through the queue; returns the process exit code.
int RunWorker(Objects objects);

}  // namespace pushsetup
