// install_manifest.h: the agents' upgrade manifest caupg.ini, which records
// the length and two checksums of the agent configuration file clagnt.ini
// beside it, so agents know when to fetch it again.
#pragma once

#include <string>

#include "platform/ini_profile.h"

namespace installmanifest {

inline constexpr const char* kAgentIni = "clagnt.ini";
inline constexpr const char* kManifestIni = "caupg.ini";

// Records clagnt.ini of `dir` (ending with "/") in its caupg.ini: section
// "config", keys "file", "filelength" and "checksum1" (CRC-32) as eight
// lower-case hex digits, "checksum2" (MD5) as 32. All four are computed
// first and the manifest is replaced once; false, and the manifest as it
// was, when any step fails. `lock` is the caller's lock on `dir`.
bool UpdateAgentIniEntry(const platform::ProfileLock& lock, const std::string& dir);

}  // namespace installmanifest
