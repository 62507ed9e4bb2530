// buildstamp.h: the build's version numbers, in one place. Names shared with
// the installer process are versioned with these, so two installed builds
// never share a lock or an event by accident.
#pragma once

#include <cstdint>

#include "platform/named_objects.h"

namespace buildstamp {
inline constexpr uint32_t kMajor = 5;
inline constexpr uint32_t kMinor = 2;
inline constexpr uint32_t kBuild = 1;
inline constexpr uint32_t kRevision = 0;
inline constexpr const char* kVersionText = "5.2.1.0";
}  // namespace buildstamp

// The name under which this build shares the object `baseName` with the
// installer process (platform::VersionedObjectName with this build's
// version), written into destination[capacity] characters. False, and the
// destination empty, when an argument is null or the name does not fit.
inline bool GetEventNameByVersionW(const char16_t* baseName, char16_t* destination,
                                   uint32_t capacity) {
  return platform::VersionedObjectName(baseName, buildstamp::kVersionText, destination, capacity);
}
