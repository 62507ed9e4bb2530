// tracer.cpp: formatting and appending trace lines.
#include "services/tracer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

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

// Longest message of one line (the text after the prefix), in bytes, like
// the fixed buffers the messages were written for; a longer one is cut and
// marked. One request's value can thus never make a log line of megabytes.
constexpr size_t kMaxMessageBytes = 1024;
constexpr std::string_view kCutMark = "...";

int64_t MaxLogBytes() {
  static const int64_t bytes = consoleconfig::ClampedInt(
      consoleconfig::kLogMaxBytes, consoleconfig::kDefaultLogMaxBytes, 64 * 1024, int64_t{1} << 40);
  return bytes;
}

// The open log: one descriptor per process and module; modules other than
// the first are rare (consolectl), so one slot suffices. Plain storage, no
// destructor: the request object traces from its own destructor at exit.
struct OpenLog {
  char module[64];
  std::string path;
  int fd = -1;
};

OpenLog& Log() {
  static OpenLog* log = new OpenLog();  // never destroyed, see above
  return *log;
}

int OpenFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves name.2 to name.3, name.1 to name.2 and name to name.1, under an
// exclusive lock on the log directory, so that of many processes finding
// the log full only one rotates it. The others find, under the same lock,
// that the path names another file than theirs and only reopen.
void Rotate(OpenLog& log, const struct stat& mine, size_t bytes) {
  const std::string dir = hostpaths::Dir(hostpaths::kLogDir);
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  if (flock(dirFd, LOCK_EX) == 0) {
    struct stat now;
    if (stat(log.path.c_str(), &now) == 0 && SameFile(now, mine) &&
        now.st_size + static_cast<int64_t>(bytes) > MaxLogBytes()) {
      for (int i = consoleconfig::kLogKeep - 1; i >= 1; --i)
        rename((log.path + "." + std::to_string(i)).c_str(),
               (log.path + "." + std::to_string(i + 1)).c_str());
      rename(log.path.c_str(), (log.path + ".1").c_str());
    }
    flock(dirFd, LOCK_UN);
  }
  close(dirFd);
}

// The descriptor to append `bytes` more to: reopened when the path names
// another file than the one open (another process rotated it), and after
// rotating a log that would grow past its size.
int LogFd(const char* module, size_t bytes) {
  OpenLog& log = Log();
  if (log.fd < 0 || strncmp(log.module, module, sizeof log.module) != 0) {
    if (log.fd >= 0) close(log.fd);
    snprintf(log.module, sizeof log.module, "%s", module);
    log.path = hostpaths::Dir(hostpaths::kLogDir) + log.module + ".log";
    log.fd = OpenFile(log.path);
    if (log.fd < 0) return -1;
  }
  struct stat mine, named;
  if (fstat(log.fd, &mine) != 0) return log.fd;
  const bool moved = stat(log.path.c_str(), &named) != 0 || !SameFile(mine, named);
  const bool full = mine.st_size > 0 && mine.st_size + static_cast<int64_t>(bytes) > MaxLogBytes();
  if (!moved && !full) return log.fd;
  if (!moved) Rotate(log, mine, bytes);
  close(log.fd);
  log.fd = OpenFile(log.path);
  return log.fd;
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

  // The prefix's parts are bounded one by one, the message as a whole.
  char prefix[320];
  const int n =
      snprintf(prefix, sizeof prefix, "%s.%03ld [%d] %s %.63s %.63s (%.127s:%d) ", stamp,
               static_cast<long>(now.tv_usec / 1000), static_cast<int>(getpid()),
               tracer::LevelName(level), module, function ? function : "", file ? file : "", line);
  if (n < 0) return;
  char message[tracer::kMaxMessageBytes + 1];
  const int m = vsnprintf(message, sizeof message, format, args);
  if (m < 0) return;
  size_t length = static_cast<size_t>(m);
  const bool cut = length > tracer::kMaxMessageBytes;
  if (cut) {
    length = tracer::kMaxMessageBytes - tracer::kCutMark.size();
    // Never half of a UTF-8 sequence: back up to the start of the one cut.
    while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80) --length;
  }
  std::string text;
  text.reserve(sizeof prefix + tracer::kMaxMessageBytes + 1);
  text.append(prefix, std::min(static_cast<size_t>(n), sizeof prefix - 1));
  text.append(message, length);
  if (cut) text.append(tracer::kCutMark);
  // A line is one line: embedded line breaks would let a traced value forge
  // further log lines.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  text.push_back('\n');

  const int fd = tracer::LogFd(module, text.size());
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
