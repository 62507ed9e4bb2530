// admin_accounts.h: administrator accounts of the console and the check of
// a sign-in.
//
// Passwords are kept as Argon2id strings (libsodium's crypto_pwhash_str:
// algorithm, cost and a random salt in the text), never as a digest. A
// sign-in is refused without looking at the password once an account name
// has had kSigninMaxFailures failed attempts from one source address within
// the lock-out window; a success clears that count. An unknown or disabled
// account costs the same hashing time as a known one, so the answer's time
// says nothing about which accounts exist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace accounts {

// Configuration keys (config/console.conf) of the sign-in and their defaults.
inline constexpr std::string_view kSigninMaxFailures = "signin_max_failures";
inline constexpr int64_t kDefaultSigninMaxFailures = 5;
inline constexpr std::string_view kSigninLockoutSeconds = "signin_lockout_seconds";
inline constexpr int64_t kDefaultSigninLockoutSeconds = 900;
// Added to the answer of every failed sign-in, so guessing is slow even
// below the lock-out.
inline constexpr std::string_view kSigninFailureDelayMs = "signin_failure_delay_ms";
inline constexpr int64_t kDefaultSigninFailureDelayMs = 1000;

// Names: 1 to 64 characters of A-Z a-z 0-9 . _ @ -; passwords: 8 to 1024
// bytes (longer ones would only cost hashing time).
inline constexpr size_t kMaxUserName = 64;
inline constexpr size_t kMinPassword = 8;
inline constexpr size_t kMaxPassword = 1024;
bool ValidUserName(std::string_view name);

struct AccountInfo {
  std::string userName;
  uint16_t userType = 1;
  bool disabled = false;
  int64_t createdAt = 0;
  int64_t changedAt = 0;
};

// Each reports a service error number (service_errors.h): kErrNothingToDo
// for an account that does not exist (or, for AddAccount, one that does),
// kErrFailed for a name or password outside the rules above.
bool AddAccount(std::string_view name, std::string_view password, uint16_t userType,
                uint32_t* error);
bool SetPassword(std::string_view name, std::string_view password, uint32_t* error);
bool SetDisabled(std::string_view name, bool disabled, uint32_t* error);
bool ListAccounts(std::vector<AccountInfo>& accounts, uint32_t* error);

// The Argon2id string of `password`; empty when hashing failed (no memory).
std::string HashPassword(std::string_view password);

struct LockoutPolicy {
  int64_t maxFailures = kDefaultSigninMaxFailures;
  int64_t windowSeconds = kDefaultSigninLockoutSeconds;
};
// The policy of config/console.conf, each value brought into a sane range.
LockoutPolicy ConfiguredLockout();

enum class SignInResult { kAccepted, kRefused, kLockedOut, kUnreachable };

// Checks `password` for account `name` from `source` (the request's
// address). A refusal is counted for the pair; an acceptance clears the
// count and gives the account's user type.
SignInResult CheckSignIn(std::string_view name, std::string_view password, std::string_view source,
                         const LockoutPolicy& policy, uint16_t* userType);

}  // namespace accounts
