// tracer.cpp: formatting and appending trace lines.
#include "services/tracer.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "services/console_config.h"
#include "services/hostpaths.h"

namespace tracer {
namespace {

int Mask() {
  static const int mask = static_cast<int>(
      consoleconfig::Int(consoleconfig::kTraceMask, consoleconfig::kDefaultTraceMask));
  return mask;
}

const char* LevelName(int level) {
  switch (level) {
    case kError:
      return "ERROR";
    case kInfo:
      return "INFO ";
    case kWarning:
      return "WARN ";
    case kDetail:
      return "DEBUG";
    default:
      return "?    ";
  }
}

// One descriptor per process and module; modules other than the first are
// rare (consolectl), so a tiny cache suffices. Plain storage, no destructor:
// the request object traces from its own destructor at exit.
int LogFd(const char* module) {
  static char openModule[64];
  static int fd = -1;
  if (fd >= 0 && strncmp(openModule, module, sizeof openModule) == 0) return fd;
  if (fd >= 0) close(fd);
  snprintf(openModule, sizeof openModule, "%s", module);
  const std::string path = hostpaths::Dir(hostpaths::kLogDir) + module + ".log";
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  return fd;
}

}  // namespace

bool Enabled(int level) {
  return (Mask() & level) != 0;
}

}  // namespace tracer

void WriteTraceV(int level, const char* module, const char* function, const char* file, int line,
                 const char* format, va_list args) {
  if (!tracer::Enabled(level) || !module || !format) return;
  timeval now;
  gettimeofday(&now, nullptr);
  tm local;
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  std::string text(4096, '\0');
  int n =
      snprintf(text.data(), text.size(), "%s.%03ld [%d] %s %s %s (%s:%d) ", stamp,
               static_cast<long>(now.tv_usec / 1000), static_cast<int>(getpid()),
               tracer::LevelName(level), module, function ? function : "", file ? file : "", line);
  if (n < 0) return;
  size_t used = static_cast<size_t>(n) < text.size() ? static_cast<size_t>(n) : text.size() - 1;
  va_list copy;
  va_copy(copy, args);
  const int m = vsnprintf(text.data() + used, text.size() - used, format, copy);
  va_end(copy);
  if (m < 0) return;
  if (used + static_cast<size_t>(m) >= text.size()) {
    text.resize(used + static_cast<size_t>(m) + 1);
    vsnprintf(text.data() + used, text.size() - used, format, args);
  }
  used += static_cast<size_t>(m);
  text.resize(used);
  // A line is one line: embedded line breaks would let a traced value forge
  // further log lines.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  text.push_back('\n');

  const int fd = tracer::LogFd(module);
  if (fd < 0) return;
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
}

void WriteTrace(int level, const char* module, const char* function, const char* file, int line,
                const char* format, ...) {
  if (!tracer::Enabled(level)) return;
  va_list args;
  va_start(args, format);
  WriteTraceV(level, module, function, file, line, format, args);
  va_end(args);
}
