// named_objects.h: the named mutex and events that the deployment program,
// the client manager and the installer process share, by a name that only
// processes of the same build use. A Linux-native stand-in for kernel
// objects that vanish with their last holder:
//
// - A mutex is a lock file <dir>/<name>.lock held with flock(LOCK_EX). The
//   kernel drops the lock when the holder's descriptor goes, so a holder
//   killed with SIGKILL frees the name at once. The file itself stays (it is
//   never removed: removing a lock file races with the next holder).
//   "Opening" the mutex asks whether a live process holds it: a shared
//   flock(LOCK_NB) that fails means held. The probe holds its shared lock
//   for a few microseconds only, so NamedMutex::Acquire waits a little
//   (its timeout) before it reports the name as taken.
// - An event is a FIFO <dir>/<name>.event. Its creator keeps the FIFO open
//   for reading (and for writing, so that it never reads end-of-file) and
//   waits with poll(); setting it writes one byte. A FIFO can be opened for
//   writing without blocking only while some process has it open for
//   reading, so an event whose creator has died cannot be opened
//   (ENXIO), exactly as a kernel event with no handle left is gone. Events
//   reset themselves: a wait that wakes drains every pending set, so sets
//   made before one wait count once. One waiting process per event.
//
// Descriptors are close-on-exec: a program the holder starts does not keep
// its mutex or event alive.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The versioned form of a base name, as both sides of a shared object form
// it: base, "_", version (e.g. "RemoteInstallSingleInstanceMutex_5.2.1.0").
// Writes it terminated into out[capacity] (characters). False, out empty
// when there is room for the terminator, for a null or empty base, a null
// out, or a name that does not fit.
bool VersionedObjectName(const char16_t* base, std::string_view version, char16_t* out,
                         size_t capacity);

// What opening a named object found.
enum class NamedObjectState {
  kAbsent,   // no live process holds (mutex) or waits on (event) the name
  kPresent,  // a live process does
  kError,    // it cannot be told (bad name, directory unreadable, ...; errno)
};

// A held mutex; released when the object goes (or by Release).
class NamedMutex {
 public:
  // Takes the mutex `name` in directory `dir` (ending with "/"), creating
  // its lock file when needed and waiting up to `timeout` while another
  // process holds it. Null on failure with *error (when given) the errno:
  // EWOULDBLOCK when still held after the timeout, EINVAL for a name that is
  // empty, holds "/" or NUL, or is too long for a file name, else the error
  // of open or flock.
  static std::unique_ptr<NamedMutex> Acquire(const std::string& dir, std::u16string_view name,
                                             std::chrono::milliseconds timeout,
                                             int* error = nullptr);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Releases the mutex now; later calls do nothing.
  void Release();

  // The held lock's descriptor, for handing the mutex on to a program this
  // process starts (the lock belongs to the open file, so the child holds it
  // for as long as it keeps the descriptor). -1 after Release.
  int Descriptor() const { return fd_; }
  // Takes over a descriptor handed on that way. Null unless `fd` is an open
  // file that this process's open file description holds locked (a probe
  // with a second lock attempt on the same description always succeeds, so
  // only the file type is checked: a regular file).
  static std::unique_ptr<NamedMutex> Adopt(int fd);
  // After handing the mutex on: closes this process's descriptor without
  // unlocking (an unlock would free the mutex for the child too, since the
  // lock belongs to the open file they share).
  void HandedOn();

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_;
};

// Whether a live process holds the mutex `name` in `dir`, without taking it
// for longer than a probe. A missing lock file is kAbsent.
NamedObjectState OpenNamedMutex(const std::string& dir, std::u16string_view name);

// An event created by this process, which waits on it.
class NamedEvent {
 public:
  enum class WaitResult { kSignaled, kTimeout, kFailed };

  // Creates the event `name` in `dir` (a FIFO; an existing FIFO of a dead
  // creator is taken over). Null on failure with *error the errno: EINVAL as
  // for NamedMutex, EEXIST when the path is something other than a FIFO,
  // else the error of mkfifo or open.
  static std::unique_ptr<NamedEvent> Create(const std::string& dir, std::u16string_view name,
                                            int* error = nullptr);
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  ~NamedEvent();

  // Waits until the event is set or `timeout` passes (a negative timeout
  // waits for ever), then resets it. kFailed when poll or read fails.
  WaitResult Wait(std::chrono::milliseconds timeout);

  // The two descriptors, for handing the event on to a program this process
  // starts, and their take-over there (null unless both are FIFOs).
  int ReadDescriptor() const { return readFd_; }
  int WriteDescriptor() const { return writeFd_; }
  static std::unique_ptr<NamedEvent> Adopt(int readFd, int writeFd);

 private:
  NamedEvent(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}
  int readFd_;
  int writeFd_;
};

// An opened event of another process, to set it.
class NamedEventHandle {
 public:
  // Opens the event `name` in `dir`. Null when no live process has created
  // it (*error ENXIO or ENOENT), or on another failure (EINVAL as above,
  // EEXIST when the path is not a FIFO, else the error of open).
  static std::unique_ptr<NamedEventHandle> Open(const std::string& dir, std::u16string_view name,
                                                int* error = nullptr);
  NamedEventHandle(const NamedEventHandle&) = delete;
  NamedEventHandle& operator=(const NamedEventHandle&) = delete;
  ~NamedEventHandle();

  // Sets the event: its waiter wakes (or the next wait returns at once).
  // False, *error EPIPE, when the waiter has gone since the event was opened.
  // Never raises SIGPIPE.
  bool Set(int* error = nullptr);

 private:
  explicit NamedEventHandle(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
