// buildstamp.h: the build's version numbers, in one place. Names shared with
// the installer process are versioned with these, so two installed builds
// never share a lock or an event by accident.
#pragma once

#include <cstdint>

namespace buildstamp {
inline constexpr uint32_t kMajor = 5;
inline constexpr uint32_t kMinor = 2;
inline constexpr uint32_t kBuild = 1;
inline constexpr uint32_t kRevision = 0;
inline constexpr const char* kVersionText = "5.2.1.0";
}  // namespace buildstamp
