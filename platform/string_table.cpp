// string_table.cpp: loading `id<TAB>text` string modules.
#include "platform/string_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/utf16.h"

namespace platform {
namespace {

bool ReadWholeFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  const int saved = errno;
  close(fd);
  errno = saved;
  return n == 0;
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::unordered_map<uint32_t, std::u16string> ParseStringTable(std::string_view text) {
  std::unordered_map<uint32_t, std::u16string> table;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string_view::npos || tab == 0) continue;
    uint32_t id = 0;
    bool numeric = true;
    for (char c : line.substr(0, tab)) {
      if (c < '0' || c > '9')
        numeric = false;
      else
        id = id * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!numeric) continue;
    table[id] = Utf8ToUtf16(Unescape(line.substr(tab + 1)));
  }
  return table;
}

std::unique_ptr<StringTable> StringTable::Load(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return nullptr;
  auto table = std::unique_ptr<StringTable>(new StringTable);
  table->strings_ = ParseStringTable(text);
  return table;
}

const std::u16string* StringTable::Find(uint32_t id) const {
  const auto it = strings_.find(id);
  return it == strings_.end() ? nullptr : &it->second;
}

int StringTable::LoadString(uint32_t id, char16_t* buf, int size) const {
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  const std::u16string* text = Find(id);
  if (!text) return 0;
  U16Copy(buf, static_cast<size_t>(size), *text);
  return static_cast<int>(U16Len(buf));
}

int StringTable::LoadStringUtf8(uint32_t id, char* buf, int size) const {
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  const std::u16string* text = Find(id);
  if (!text) return 0;
  const std::string utf8 = Utf16ToUtf8(*text);
  const size_t n = utf8.size() < static_cast<size_t>(size) ? utf8.size() : size - 1;
  memcpy(buf, utf8.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

}  // namespace platform
