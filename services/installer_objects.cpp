// installer_objects.cpp: versioned names and the queue gate.
#include "services/installer_objects.h"

#include "services/buildstamp.h"
#include "services/hostpaths.h"

namespace installer {

std::string ObjectDir() {
  return hostpaths::Dir(hostpaths::kRunDir);
}

std::u16string VersionedName(const char16_t* base) {
  char16_t name[150] = {};
  if (!GetEventNameByVersionW(base, name, 150)) return {};
  return name;
}

std::unique_ptr<platform::NamedMutex> TakeQueueGate(std::chrono::milliseconds timeout) {
  const std::u16string name = VersionedName(kQueueGateBase);
  if (name.empty()) return nullptr;
  return platform::NamedMutex::Acquire(ObjectDir(), name, timeout);
}

}  // namespace installer
