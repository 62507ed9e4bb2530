// console_files.cpp: checks on the names of files in the console root.
#include "clientmanager/console_files.h"

#include <sys/stat.h>

#include "platform/utf16.h"

namespace {
constexpr uint32_t kPathChars = 260;
}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::string DirectoryUtf8(bool (*lookUp)(char16_t*, uint32_t)) {
  char16_t dir[kPathChars] = {};
  if (!lookUp(dir, kPathChars * sizeof(char16_t))) return {};
  return platform::Utf16ToUtf8(dir);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
