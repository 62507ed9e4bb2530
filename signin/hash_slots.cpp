// hash_slots.cpp: taking one of the sign-in's hashing slots.
#include "signin/hash_slots.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace signin {

std::unique_ptr<platform::NamedMutex> TakeHashSlot(const std::string& runDir, int slots,
                                                   std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  if (slots < 1) slots = 1;
  const Clock::time_point deadline = Clock::now() + wait;
  // Waiters start at different slots, so a freed slot is not raced for by
  // all of them in the same order.
  const int first = static_cast<int>(getpid() % slots);
  for (;;) {
    for (int i = 0; i < slots; ++i) {
      const std::string name = "signin-hash-" + std::to_string((first + i) % slots);
      int error = 0;
      auto slot = platform::NamedMutex::Acquire(runDir, std::u16string(name.begin(), name.end()),
                                                std::chrono::milliseconds(0), &error);
      if (slot) return slot;
      if (error != EWOULDBLOCK) return nullptr;
    }
    if (Clock::now() >= deadline) return nullptr;
    // A check takes about 100 ms; a few polls per check keep the slots busy
    // without spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + getpid() % 10));
  }
}

}  // namespace signin
