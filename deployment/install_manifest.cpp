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
  // Every value is computed before the manifest is touched, and the
  // manifest is replaced once: an agent reads the old stamps or the new
  // ones, never a new length with old checksums.
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0xFFFFFFFFLL) {
    TRACE_ERROR("The agent configuration file cannot be measured.");
    return false;
  }
  uint32_t crc = 0;
  if (!platform::Crc32OfFile(file, &crc)) {
    TRACE_ERROR("The CRC-32 of the agent configuration file cannot be computed.");
    return false;
  }
  platform::Md5Digest digest;
  if (!platform::Md5OfFile(file, &digest)) {
    TRACE_ERROR("The MD5 digest of the agent configuration file cannot be computed.");
    return false;
  }
  const std::string length = Hex8(static_cast<uint32_t>(info.st_size));
  const std::string checksum1 = Hex8(crc);
  const std::string checksum2 = platform::Md5Hex(digest);
  if (!platform::WriteProfileStringsLocked(lock, manifest, kSection,
                                           {{"file", kAgentIni},
                                            {"filelength", length},
                                            {"checksum1", checksum1},
                                            {"checksum2", checksum2}})) {
    TRACE_ERROR("The upgrade manifest cannot be written.");
    return false;
  }
  return true;
}

}  // namespace installmanifest
