// named_objects.cpp: named mutexes (flock()ed lock files) and events (FIFOs)
// shared between processes; the mechanism is described in the header.
#include "platform/named_objects.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "platform/utf16.h"

namespace platform {
namespace {

constexpr const char* kMutexSuffix = ".lock";
constexpr const char* kEventSuffix = ".event";
constexpr mode_t kObjectMode = 0660;
// How often a waiting Acquire tries the lock again.
constexpr std::chrono::milliseconds kAcquireRetry{2};

int SetError(int* error, int value) {
  if (error) *error = value;
  return value;
}

// The object's path, or empty (errno EINVAL) for a name that cannot be a
// file name of its own.
std::string ObjectPath(const std::string& dir, std::u16string_view name, const char* suffix) {
  const std::string file = Utf16ToUtf8(name) + suffix;
  if (name.empty() || file.find('/') != std::string::npos || file.find('\0') != std::string::npos ||
      file.size() > NAME_MAX) {
    errno = EINVAL;
    return {};
  }
  return dir + file;
}

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  if (fd >= 0) close(fd);
  errno = saved;
}

bool IsFifo(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

bool VersionedObjectName(const char16_t* base, std::string_view version, char16_t* out,
                         size_t capacity) {
  if (out && capacity > 0) out[0] = 0;
  if (!base || !base[0] || !out) return false;
  std::u16string name(base);
  name += u'_';
  name += Utf8ToUtf16(version);
  if (name.size() + 1 > capacity) return false;
  return U16Copy(out, capacity, name);
}

// ---------------------------------------------------------------------------
// Mutex
// ---------------------------------------------------------------------------

std::unique_ptr<NamedMutex> NamedMutex::Acquire(const std::string& dir, std::u16string_view name,
                                                std::chrono::milliseconds timeout, int* error) {
  const std::string path = ObjectPath(dir, name, kMutexSuffix);
  if (path.empty()) return SetError(error, errno), nullptr;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kObjectMode);
  if (fd < 0) return SetError(error, errno), nullptr;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
    const int failure = errno;
    if (failure == EINTR) continue;
    if (failure != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      SetError(error, failure);
      return nullptr;
    }
    std::this_thread::sleep_for(kAcquireRetry);
  }
}

NamedMutex::~NamedMutex() {
  Release();
}

void NamedMutex::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

std::unique_ptr<NamedMutex> NamedMutex::Adopt(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

void NamedMutex::HandedOn() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

NamedObjectState OpenNamedMutex(const std::string& dir, std::u16string_view name) {
  const std::string path = ObjectPath(dir, name, kMutexSuffix);
  if (path.empty()) return NamedObjectState::kError;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? NamedObjectState::kAbsent : NamedObjectState::kError;
  int rc;
  while ((rc = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  NamedObjectState state = NamedObjectState::kAbsent;
  if (rc != 0) state = errno == EWOULDBLOCK ? NamedObjectState::kPresent : NamedObjectState::kError;
  CloseKeepingErrno(fd);  // also drops the probe's shared lock
  return state;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& dir, std::u16string_view name,
                                               int* error) {
  const std::string path = ObjectPath(dir, name, kEventSuffix);
  if (path.empty()) return SetError(error, errno), nullptr;
  if (mkfifo(path.c_str(), kObjectMode) != 0 && errno != EEXIST)
    return SetError(error, errno), nullptr;
  // An existing path is taken over only when it is a FIFO (checked on the
  // descriptor, so a path swapped in between cannot fool the check).
  const int readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (readFd < 0) return SetError(error, errno), nullptr;
  if (!IsFifo(readFd)) {
    close(readFd);
    return SetError(error, EEXIST), nullptr;
  }
  // Our own writer keeps poll() from reporting a hang-up after every setter
  // that closes its end.
  const int writeFd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (writeFd < 0) {
    SetError(error, errno);
    close(readFd);
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(readFd, writeFd));
}

std::unique_ptr<NamedEvent> NamedEvent::Adopt(int readFd, int writeFd) {
  if (readFd < 0 || writeFd < 0 || !IsFifo(readFd) || !IsFifo(writeFd)) return nullptr;
  for (int fd : {readFd, writeFd}) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(readFd, writeFd));
}

NamedEvent::~NamedEvent() {
  close(readFd_);
  close(writeFd_);
}

NamedEvent::WaitResult NamedEvent::Wait(std::chrono::milliseconds timeout) {
  const bool forever = timeout.count() < 0;
  const auto deadline = std::chrono::steady_clock::now() + (forever ? timeout.zero() : timeout);
  for (;;) {
    int waitMs = -1;
    if (!forever) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      waitMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), INT_MAX)));
    }
    pollfd pfd = {readFd_, POLLIN, 0};
    const int rc = poll(&pfd, 1, waitMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return WaitResult::kFailed;
    if (rc == 0) return WaitResult::kTimeout;
    // Drain every pending set: the event resets as it wakes its waiter.
    char bytes[256];
    bool any = false;
    for (;;) {
      const ssize_t n = read(readFd_, bytes, sizeof bytes);
      if (n > 0) {
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return WaitResult::kFailed;
      break;
    }
    if (any) return WaitResult::kSignaled;
  }
}

std::unique_ptr<NamedEventHandle> NamedEventHandle::Open(const std::string& dir,
                                                         std::u16string_view name, int* error) {
  const std::string path = ObjectPath(dir, name, kEventSuffix);
  if (path.empty()) return SetError(error, errno), nullptr;
  // Without a reader (the creator gone) this fails with ENXIO.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return SetError(error, errno), nullptr;
  if (!IsFifo(fd)) {
    close(fd);
    return SetError(error, EEXIST), nullptr;
  }
  return std::unique_ptr<NamedEventHandle>(new NamedEventHandle(fd));
}

NamedEventHandle::~NamedEventHandle() {
  close(fd_);
}

bool NamedEventHandle::Set(int* error) {
  // A waiter that dies between Open and Set makes the write fail with EPIPE
  // and raise SIGPIPE; block it for the write and take it back if it came.
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const char byte = 1;
  ssize_t n;
  while ((n = write(fd_, &byte, 1)) < 0 && errno == EINTR) {
  }
  const int failure = n == 1 ? 0 : errno;
  if (failure == EPIPE && !wasPending) {
    const timespec zero = {0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // A full FIFO holds sets its waiter has not taken yet: the event is set.
  if (failure == 0 || failure == EAGAIN) return true;
  SetError(error, failure);
  return false;
}

}  // namespace platform
