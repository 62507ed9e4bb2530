// named_objects_test.cpp: the named mutex and events across real processes:
// a mutex whose holder is killed with SIGKILL is free at once; an event set
// by one process wakes another; an event whose creator is gone cannot be
// opened or set; names are versioned and must be file names of their own.
#include "platform/named_objects.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "services/buildstamp.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::NamedEvent;
using platform::NamedEventHandle;
using platform::NamedMutex;
using platform::NamedObjectState;

// Runs `child` in a forked process that tells the parent it is ready by
// writing one byte to a pipe; returns the child's pid once that byte came
// (or -1 when it never did). The child ends with _exit(child()).
template <typename Child>
pid_t ForkReady(Child child) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int code = child([&] {
      const char byte = 1;
      (void)!write(fds[1], &byte, 1);
    });
    _exit(code);
  }
  close(fds[1]);
  char byte = 0;
  const bool ready = read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  return ready ? pid : -1;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class NamedObjectsTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path(); }
  testsupport::TempDir dir_;
};

TEST_F(NamedObjectsTest, MutexOfAKilledHolderIsFree) {
  const std::u16string name = u"RemoteInstallSingleInstanceMutex_5.2.1.0";
  EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kAbsent);  // no file yet

  const pid_t holder = ForkReady([&](auto ready) {
    const auto mutex = NamedMutex::Acquire(Dir(), name, 0ms);
    if (!mutex) return 1;
    ready();
    pause();
    return 0;
  });
  ASSERT_GT(holder, 0);
  EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kPresent);
  int error = 0;
  EXPECT_EQ(NamedMutex::Acquire(Dir(), name, 30ms, &error), nullptr);
  EXPECT_EQ(error, EWOULDBLOCK);
  // The probe did not take the mutex away from its holder.
  EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kPresent);

  kill(holder, SIGKILL);
  EXPECT_EQ(WaitExit(holder), 128 + SIGKILL);
  EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kAbsent);
  auto mine = NamedMutex::Acquire(Dir(), name, 0ms);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kPresent);
  mine->Release();
  EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kAbsent);
}

TEST_F(NamedObjectsTest, AcquireWaitsOutAHolderThatLetsGo) {
  const std::u16string name = u"M";
  const pid_t holder = ForkReady([&](auto ready) {
    const auto mutex = NamedMutex::Acquire(Dir(), name, 0ms);
    ready();
    usleep(100 * 1000);
    return mutex ? 0 : 1;
  });
  ASSERT_GT(holder, 0);
  EXPECT_NE(NamedMutex::Acquire(Dir(), name, 5000ms), nullptr);
  EXPECT_EQ(WaitExit(holder), 0);
}

TEST_F(NamedObjectsTest, EventSetByOneProcessWakesAnother) {
  const std::u16string name = u"RemoteInstallReloadDataEvent_5.2.1.0";
  // The waiter: exit 0 when woken, 1 on time-out, 2 when it cannot create.
  const pid_t waiter = ForkReady([&](auto ready) {
    const auto event = NamedEvent::Create(Dir(), name);
    if (!event) return 2;
    ready();
    return event->Wait(10s) == NamedEvent::WaitResult::kSignaled ? 0 : 1;
  });
  ASSERT_GT(waiter, 0);
  const auto start = std::chrono::steady_clock::now();
  const auto handle = NamedEventHandle::Open(Dir(), name);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->Set());
  EXPECT_EQ(WaitExit(waiter), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // The waiter is gone: the event cannot be opened, nor set through the
  // handle opened while it lived (and no SIGPIPE kills this process).
  int error = 0;
  EXPECT_EQ(NamedEventHandle::Open(Dir(), name, &error), nullptr);
  EXPECT_EQ(error, ENXIO);
  error = 0;
  EXPECT_FALSE(handle->Set(&error));
  EXPECT_EQ(error, EPIPE);
}

TEST_F(NamedObjectsTest, EventResetsAsItWakesAndTimesOut) {
  const auto event = NamedEvent::Create(Dir(), u"E");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Wait(20ms), NamedEvent::WaitResult::kTimeout);
  const auto handle = NamedEventHandle::Open(Dir(), u"E");
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->Set());
  EXPECT_TRUE(handle->Set());  // two sets before a wait count once
  EXPECT_EQ(event->Wait(0ms), NamedEvent::WaitResult::kSignaled);
  EXPECT_EQ(event->Wait(20ms), NamedEvent::WaitResult::kTimeout);
  // Never-created events are absent.
  int error = 0;
  EXPECT_EQ(NamedEventHandle::Open(Dir(), u"Other", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(NamedObjectsTest, NamesMustBeFileNamesOfTheirOwn) {
  const std::u16string kBad[] = {u"", u"a/b", u"../x", std::u16string(300, u'n')};
  for (const std::u16string& name : kBad) {
    SCOPED_TRACE(name.size());
    int error = 0;
    EXPECT_EQ(NamedMutex::Acquire(Dir(), name, 0ms, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(platform::OpenNamedMutex(Dir(), name), NamedObjectState::kError);
    EXPECT_EQ(NamedEvent::Create(Dir(), name, &error), nullptr);
    EXPECT_EQ(NamedEventHandle::Open(Dir(), name, &error), nullptr);
  }
  // A regular file where an event's FIFO should be is not written to.
  FILE* file = fopen((Dir() + "F.event").c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  int error = 0;
  EXPECT_EQ(NamedEventHandle::Open(Dir(), u"F", &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(NamedEvent::Create(Dir(), u"F", &error), nullptr);
  EXPECT_EQ(error, EEXIST);
}

TEST_F(NamedObjectsTest, VersionedNames) {
  char16_t out[64];
  EXPECT_TRUE(GetEventNameByVersionW(u"RemoteInstallStopEvent", out, 64));
  EXPECT_EQ(std::u16string(out), u"RemoteInstallStopEvent_5.2.1.0");
  // Exactly fitting, one short, and bad arguments.
  const std::u16string full = u"AB_5.2.1.0";
  EXPECT_TRUE(GetEventNameByVersionW(u"AB", out, static_cast<uint32_t>(full.size() + 1)));
  EXPECT_FALSE(GetEventNameByVersionW(u"AB", out, static_cast<uint32_t>(full.size())));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(GetEventNameByVersionW(u"", out, 64));
  EXPECT_FALSE(GetEventNameByVersionW(nullptr, out, 64));
  EXPECT_FALSE(GetEventNameByVersionW(u"AB", nullptr, 64));
}

}  // namespace
