// console_root.cpp: the console root directory of this process.
#include "platform/console_root.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? std::string("./") : dir.substr(0, slash + 1);
}

const std::string& ConsoleRoot() {
  static const std::string root = [] {
    const char* env = std::getenv("CONSOLE_ROOT");
    std::string dir = env && *env ? std::string(env) : ProgramDir();
    if (dir.back() != '/') dir.push_back('/');
    return dir;
  }();
  return root;
}

}  // namespace platform
