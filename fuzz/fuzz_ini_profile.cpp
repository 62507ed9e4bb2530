// fuzz_ini_profile.cpp: one key written into an agent profile file, as the
// install settings write clagnt.ini, through the file writer itself (read,
// decode, set, encode, atomic replace). The input is the section, the key
// and the value, one a line, then the file's bytes (none: no file).
//
// Whatever the file held: a refused write leaves it as it was; an accepted
// one gives lines ended with CR LF holding the key with its value, and
// writing the same key again changes nothing.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/ini_profile.h"

namespace {

const std::string& Directory() {
  static const std::string directory = [] {
    // Memory-backed where there is /dev/shm, so the writer's fsync costs
    // nothing.
    char shm[] = "/dev/shm/fuzz_ini_profile.XXXXXX";
    if (mkdtemp(shm)) return std::string(shm);
    char tmp[] = "/tmp/fuzz_ini_profile.XXXXXX";
    FUZZ_REQUIRE(mkdtemp(tmp) != nullptr);
    return std::string(tmp);
  }();
  return directory;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  bytes = buffer.str();
  return true;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_REQUIRE(out.good());
}

std::string_view NextLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An 8-bit profile: CR LF after every line, and a line "key=value".
void Check8Bit(std::string_view text, std::string_view key, std::string_view value) {
  FUZZ_REQUIRE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
  bool entry = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    FUZZ_REQUIRE(end != std::string_view::npos && end > at && text[end - 1] == '\r');
    const std::string_view line = text.substr(at, end - 1 - at);
    entry = entry || (line.size() == key.size() + 1 + value.size() &&
                      SameName(line.substr(0, key.size()), key) && line[key.size()] == '=' &&
                      line.substr(key.size() + 1) == value);
    at = end + 1;
  }
  FUZZ_REQUIRE(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view section = NextLine(rest);
  const std::string_view key = NextLine(rest);
  const std::string_view value = NextLine(rest);
  const std::string path = Directory() + "/agent.ini";
  unlink(path.c_str());
  if (!rest.empty()) WriteFile(path, rest);

  const platform::ProfileLock lock(Directory());
  FUZZ_REQUIRE(lock.held());
  std::string first;
  if (!platform::WriteProfileStringLocked(lock, path, section, key, value)) {
    if (rest.empty())
      FUZZ_REQUIRE(access(path.c_str(), F_OK) != 0);
    else
      FUZZ_REQUIRE(ReadFile(path, first) && first == rest);
    return 0;
  }
  FUZZ_REQUIRE(ReadFile(path, first));
  const bool wide = first.size() >= 2 && first.compare(0, 2, "\xFF\xFE") == 0;
  if (!wide) Check8Bit(first, Trim(key), value);

  std::string second;
  FUZZ_REQUIRE(platform::WriteProfileStringLocked(lock, path, section, key, value));
  FUZZ_REQUIRE(ReadFile(path, second) && second == first);
  return 0;
}
