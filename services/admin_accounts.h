// admin_accounts.h: administrator accounts of the console and the check of
// a sign-in.
//
// Passwords are kept as Argon2id strings (libsodium's crypto_pwhash_str:
// algorithm, cost and a random salt in the text), never as a digest. Within
// the lock-out window a sign-in is refused without looking at the password
// - once an account name has had kSigninMaxFailures failed attempts from
//   one source (an IPv6 source counts per /64, the block one host gets);
//   a success clears that count;
// - once a source has had kSigninSourceMaxFailures failed attempts, whatever
//   the names (made-up names would otherwise each get a fresh count);
// - while an account slows down: after kSigninAccountMaxFailures failures
//   from all sources together, each further attempt must wait 1, 2, 4, ...
//   seconds after the account's latest failure, at most
//   kSigninAccountMaxDelaySeconds. Refused attempts add nothing, so an
//   outsider can keep the administrator out for that cap at most after each
//   guess that reached the password check.
// An unknown or disabled account costs the same hashing time as a known
// one, so the answer's time says nothing about which accounts exist.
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
inline constexpr std::string_view kSigninSourceMaxFailures = "signin_source_max_failures";
inline constexpr int64_t kDefaultSigninSourceMaxFailures = 20;
inline constexpr std::string_view kSigninAccountMaxFailures = "signin_account_max_failures";
inline constexpr int64_t kDefaultSigninAccountMaxFailures = 10;
inline constexpr std::string_view kSigninAccountMaxDelaySeconds =
    "signin_account_max_delay_seconds";
inline constexpr int64_t kDefaultSigninAccountMaxDelaySeconds = 60;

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
  int64_t sourceMaxFailures = kDefaultSigninSourceMaxFailures;
  int64_t accountMaxFailures = kDefaultSigninAccountMaxFailures;
  int64_t accountMaxDelaySeconds = kDefaultSigninAccountMaxDelaySeconds;
};
// The policy of config/console.conf, each value brought into a sane range.
LockoutPolicy ConfiguredLockout();

enum class SignInResult { kAccepted, kRefused, kLockedOut, kUnreachable };

// What a source address counts as: an IPv6 address as its /64
// ("2001:db8:1:2::/64"; an IPv4-mapped one as the IPv4 address), anything
// else as given, cut to 64 bytes.
std::string CountedSource(std::string_view source);

// Called after the lock-out checks, right before the password is hashed;
// false ends the attempt as refused without hashing (no hashing slot).
using BeforeHash = bool (*)(void* context);

// Checks `password` for account `name` from `source` (the request's
// address). A refusal is counted for the pair; an acceptance clears the
// count and gives the account's user type.
SignInResult CheckSignIn(std::string_view name, std::string_view password, std::string_view source,
                         const LockoutPolicy& policy, uint16_t* userType,
                         BeforeHash beforeHash = nullptr, void* context = nullptr);

}  // namespace accounts
