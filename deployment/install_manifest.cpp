// install_manifest.cpp: see install_manifest.h.
#include "deployment/install_manifest.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/trace.h"
#include "platform/crc32.h"
#include "platform/md5.h"

namespace installmanifest {
namespace {

constexpr const char* kSection = "config";

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

bool UpdateAgentIniEntry(const platform::ProfileLock& lock, const std::string& dir) {
  const std::string manifest = dir + kManifestIni;
  const std::string file = dir + kAgentIni;
  if (file.size() > 259) return false;
  if (!platform::WriteProfileStringLocked(lock, manifest, kSection, "file", kAgentIni)) {
    TRACE_ERROR("Writing file to the manifest failed.");
    return false;
  }
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0xFFFFFFFFLL) {
    TRACE_ERROR("The agent configuration file cannot be measured.");
    return false;
  }
  if (!platform::WriteProfileStringLocked(lock, manifest, kSection, "filelength",
                                          Hex8(static_cast<uint32_t>(info.st_size))))
    return false;
  uint32_t crc = 0;
  if (!platform::Crc32OfFile(file, &crc)) {
    TRACE_ERROR("The CRC-32 of the agent configuration file cannot be computed.");
    return false;
  }
  if (!platform::WriteProfileStringLocked(lock, manifest, kSection, "checksum1", Hex8(crc)))
    return false;
  platform::Md5Digest digest;
  if (!platform::Md5OfFile(file, &digest)) {
    TRACE_ERROR("The MD5 digest of the agent configuration file cannot be computed.");
    return false;
  }
  return platform::WriteProfileStringLocked(lock, manifest, kSection, "checksum2",
                                            platform::Md5Hex(digest));
}

}  // namespace installmanifest
