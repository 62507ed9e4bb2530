// ini_profile.cpp: see ini_profile.h.
#include "platform/ini_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/utf16.h"

namespace platform {
namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool Clean(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The section a header line names, or false for any other line.
bool SectionOf(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  const size_t close = line.find(']');
  name = Trim(line.substr(0, close));
  return true;
}

// The key an entry line names, or false for a comment or any other line.
bool KeyOf(std::string_view line, std::string_view& key) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return false;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  key = Trim(line.substr(0, equals));
  return true;
}

// True when `text` survives the trip through UTF-16 unchanged: well-formed
// UTF-8, which a UTF-16 profile can hold.
bool RoundTrips(std::string_view text) {
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool ReadWhole(const std::string& path, std::string& bytes, bool& exists) {
  bytes.clear();
  exists = access(path.c_str(), F_OK) == 0;
  if (!exists) return errno == ENOENT;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  bytes = buffer.str();
  return true;
}

bool ReplaceAtomically(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += static_cast<size_t>(wrote);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace

ProfileLock::ProfileLock(const std::string& directory) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += ".profile.lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    close(fd_);
    fd_ = -1;
    return;
  }
}

ProfileLock::~ProfileLock() {
  if (fd_ >= 0) close(fd_);
}

std::string SetProfileKey(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const std::string entry = std::string(key) + "=" + std::string(value);
  std::vector<std::string> out(lines.begin(), lines.end());

  // The first section of that name; within it the first entry of the key,
  // or the place after its last non-blank line.
  bool inSection = false, found = false;
  size_t insertAt = std::string::npos;
  for (size_t i = 0; i < lines.size() && !found; ++i) {
    std::string_view name, lineKey;
    if (SectionOf(lines[i], name)) {
      if (inSection) break;
      inSection = SameName(name, section);
      if (inSection) insertAt = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (KeyOf(lines[i], lineKey) && SameName(lineKey, key)) {
      out[i] = std::string(lineKey) + "=" + std::string(value);
      found = true;
    } else if (!Trim(lines[i]).empty()) {
      insertAt = i + 1;
    }
  }
  if (!found) {
    if (insertAt == std::string::npos) {
      out.push_back("[" + std::string(section) + "]");
      out.push_back(entry);
    } else {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }
  }
  std::string result;
  for (const std::string& line : out) result += line + "\r\n";
  return result;
}

bool WriteProfileStringsLocked(const ProfileLock& lock, const std::string& path,
                               std::string_view section, const std::vector<ProfileEntry>& entries) {
  if (!lock.held() || !Clean(section)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  // Names are compared trimmed, as they are read from the file: an
  // untrimmed section would never find its own header again.
  section = Trim(section);
  for (const ProfileEntry& entry : entries) {
    const std::string_view key = Trim(entry.key);
    if (!Clean(entry.key) || !Clean(entry.value) || key.empty() ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
        key.front() == '#')
      return false;
  }
  std::string bytes;
  bool exists = false;
  if (!ReadWhole(path, bytes, exists)) return false;
  const bool wide = bytes.size() >= 2 && std::string_view(bytes).substr(0, 2) == kUtf16Bom;
  std::string text;
  if (wide) {
    const std::string_view body = std::string_view(bytes).substr(2);
    std::u16string units(body.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<uint8_t>(body[2 * i]) |
                                       static_cast<uint8_t>(body[2 * i + 1]) << 8);
    text = Utf16ToUtf8(units);
    // A UTF-16 file is rewritten from its decoded text: a stray byte, an
    // unpaired surrogate or a name that is not UTF-8 would come back
    // changed (and a key written that way would never be found again), so
    // such a write is refused and the file kept as it is.
    if (body.size() % 2 != 0 || Utf8ToUtf16(text) != units || !RoundTrips(section)) return false;
    for (const ProfileEntry& entry : entries)
      if (!RoundTrips(entry.key) || !RoundTrips(entry.value)) return false;
  } else {
    text = bytes;
  }
  for (const ProfileEntry& entry : entries)
    text = SetProfileKey(text, section, Trim(entry.key), entry.value);
  std::string encoded;
  if (wide) {
    encoded = std::string(kUtf16Bom);
    for (const char16_t unit : Utf8ToUtf16(text)) {
      encoded += static_cast<char>(unit & 0xFF);
      encoded += static_cast<char>(unit >> 8);
    }
  } else {
    encoded = text;
  }
  return ReplaceAtomically(path, encoded);
}

bool WriteProfileStringLocked(const ProfileLock& lock, const std::string& path,
                              std::string_view section, std::string_view key,
                              std::string_view value) {
  return WriteProfileStringsLocked(lock, path, section, {{key, value}});
}

bool SaveProfileFile(const ProfileLock& lock, const std::string& path, SavedProfileFile* saved) {
  if (!lock.held() || !saved) return false;
  saved->path = path;
  return ReadWhole(path, saved->bytes, saved->existed);
}

bool RestoreProfileFile(const ProfileLock& lock, const SavedProfileFile& saved) {
  if (!lock.held()) return false;
  if (saved.existed) return ReplaceAtomically(saved.path, saved.bytes);
  return std::remove(saved.path.c_str()) == 0 || errno == ENOENT;
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  const ProfileLock lock(DirectoryOf(path));
  return WriteProfileStringLocked(lock, path, section, key, value);
}

}  // namespace platform
