// installer_objects.h: the named objects that the deployment program and
// the installer process `pushsetup` share, by their versioned names, and
// the hand-over of the installer lock.
//
// Starting the installer is one step with its check: a request takes the
// single-instance mutex itself, and when it gets it (no installer runs)
// creates the reload and stop events and starts `pushsetup` with all three
// handed on as descriptors 3 (mutex), 4 and 5 (reload event), 6 and 7 (stop
// event). So the mutex is never free while a request starts an installer,
// and the events exist before any other request can find the mutex held.
//
// A second, short-held mutex, the queue gate, orders what requests and the
// installer do with the queue: a request holds it from its check of the
// installer to its wake-up or start of it; the installer holds it while it
// decides to end (nothing pending) and lets go of its mutex and events.
// So a request that finds the installer running always reaches it, and
// machines queued while an installer ends are never taken for an earlier
// run's leftovers.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/named_objects.h"

namespace installer {

inline constexpr const char16_t* kMutexBase = u"RemoteInstallSingleInstanceMutex";
inline constexpr const char16_t* kReloadEventBase = u"RemoteInstallReloadDataEvent";
inline constexpr const char16_t* kStopEventBase = u"RemoteInstallStopEvent";
inline constexpr const char16_t* kQueueGateBase = u"RemoteInstallQueueGateMutex";

// Descriptors of the hand-over.
inline constexpr int kMutexFd = 3;
inline constexpr int kReloadReadFd = 4;
inline constexpr int kReloadWriteFd = 5;
inline constexpr int kStopReadFd = 6;
inline constexpr int kStopWriteFd = 7;

// The installer program in the console root and its spawn argument.
inline constexpr const char* kProgram = "pushsetup";
inline constexpr const char* kSpawnedByCgi = "/spawn_by=CGI";

// Where the objects live (the console root's run/ directory).
std::string ObjectDir();

// The versioned name of `base` as a UTF-16 string; empty when it cannot be
// formed.
std::u16string VersionedName(const char16_t* base);

// The queue gate, waited for up to `timeout`; null when it cannot be had.
std::unique_ptr<platform::NamedMutex> TakeQueueGate(std::chrono::milliseconds timeout);

}  // namespace installer
