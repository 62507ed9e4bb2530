// installer_start.h: the request side of starting or waking the installer
// process, as one step with the check whether it runs (installer_objects.h
// says how the lock is handed on).
#pragma once

#include <memory>
#include <string>

#include "platform/named_objects.h"

class InstallerStart {
 public:
  // Takes the queue gate and tries the installer's mutex. False (why set)
  // when the gate or the mutex cannot be tried.
  bool Check(std::string& why);
  // Whether an installer runs (the mutex is held by another process).
  bool Running() const { return !mutex_; }
  // Wakes the running installer (its reload event), or starts one that
  // takes over the mutex held by this request. False (why set) when
  // neither worked.
  bool StartOrWake(std::string& why);

 private:
  bool Start(std::string& why);
  bool Wake(std::string& why);
  std::unique_ptr<platform::NamedMutex> gate_;
  std::unique_ptr<platform::NamedMutex> mutex_;
};
