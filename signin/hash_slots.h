// hash_slots.h: the console-wide bound on password checks running at once.
// Each Argon2id check holds 64 MiB for about a tenth of a second, and every
// sign-in attempt is a process of its own: unbounded, a burst of attempts
// would hold gigabytes. A check first takes one of `slots` lock files
// run/signin-hash-N.lock (flock, so a killed holder frees its slot at
// once), waiting up to a deadline; an attempt that gets none is answered as
// a failed sign-in without hashing.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/named_objects.h"

namespace signin {

// Configuration keys (config/console.conf) and their defaults.
inline constexpr std::string_view kSigninHashSlots = "signin_hash_slots";
inline constexpr int64_t kDefaultSigninHashSlots = 4;
inline constexpr std::string_view kSigninHashWaitMs = "signin_hash_wait_ms";
inline constexpr int64_t kDefaultSigninHashWaitMs = 5000;

// A held slot in `runDir` (ending with "/"), or null once `wait` has passed
// with every slot taken (or the lock files cannot be made).
std::unique_ptr<platform::NamedMutex> TakeHashSlot(const std::string& runDir, int slots,
                                                   std::chrono::milliseconds wait);

}  // namespace signin
