// admin_accounts.cpp: administrator accounts and the sign-in check.
#include "services/admin_accounts.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "services/audit.h"
#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/service_errors.h"
#include "services/store/store.h"

namespace accounts {
namespace {

// libsodium's interactive cost: 2 passes over 64 MiB, about a tenth of a
// second per sign-in on a server core. A hash stored at another cost still
// verifies: the cost is part of the stored text.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ValidPassword(std::string_view password) {
  return password.size() >= kMinPassword && password.size() <= kMaxPassword &&
         password.find('\0') == std::string_view::npos;
}

// Whether the account exists; false with *error set when it cannot be read.
bool AccountExists(store::Connection* db, std::string_view name, bool* exists, uint32_t* error) {
  store::Stmt stmt(db, "SELECT 1 FROM admin_accounts WHERE user_name = ?1");
  stmt.Bind(1, name);
  const int rc = stmt.Step();
  if (rc != store::kRow && rc != store::kDone)
    return service::SetError(error, store::ErrorForCode(rc));
  *exists = rc == store::kRow;
  return true;
}

// Runs `sql` (?1 the name, ?2 the value, ?3 the time) on an existing account;
// with `endSessions`, the account's sessions end in the same transaction.
bool UpdateAccount(audit::Change& change, std::string_view name, const char* sql,
                   std::string_view text, int64_t number, bool useText, bool endSessions,
                   uint32_t* error) {
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  bool exists = false;
  if (!AccountExists(db, name, &exists, error)) return false;
  if (!exists) return service::SetError(error, store::kErrNothingToDo);
  store::Stmt update(db, sql);
  update.Bind(1, name);
  if (useText)
    update.Bind(2, text);
  else
    update.Bind(2, number);
  update.Bind(3, store::Now());
  if (!update.Run()) return service::SetError(error, store::ErrorForDb(db));
  if (endSessions && !docwalk::EndUserSessions(name, error)) return false;
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

}  // namespace

bool ValidUserName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '@' || c == '-';
  });
}

std::string HashPassword(std::string_view password) {
  if (!SodiumReady()) return {};
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
    return {};
  return hash;
}

namespace {

bool InsertAccount(audit::Change& change, std::string_view name, std::string_view password,
                   uint16_t userType, uint32_t* error) {
  if (!ValidUserName(name) || !ValidPassword(password))
    return service::SetError(error, store::kErrFailed);
  const std::string hash = HashPassword(password);
  if (hash.empty()) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  bool exists = false;
  if (!AccountExists(db, name, &exists, error)) return false;
  if (exists) return service::SetError(error, store::kErrNothingToDo);
  const int64_t now = store::Now();
  store::Stmt insert(db,
                     "INSERT INTO admin_accounts (user_name, password_hash, user_type, disabled, "
                     "created_at, changed_at) VALUES (?1, ?2, ?3, 0, ?4, ?4)");
  insert.Bind(1, name).Bind(2, hash).Bind(3, userType).Bind(4, now);
  if (!insert.Run()) return service::SetError(error, store::ErrorForDb(db));
  change.after.Add("user_type", int64_t{userType}).Add("disabled", int64_t{0}).Add("password", "");
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

}  // namespace

bool AddAccount(std::string_view name, std::string_view password, uint16_t userType,
                uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change("AddAccount");
  change.targets.Add("account", name);
  return audit::Run(change, error, [&](uint32_t* slot) {
    return InsertAccount(change, name, password, userType, slot);
  });
}

bool SetPassword(std::string_view name, std::string_view password, uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change("SetPassword");
  change.targets.Add("account", name);
  change.after.Add("password", "");
  return audit::Run(change, error, [&](uint32_t* slot) {
    if (!ValidPassword(password)) return service::SetError(slot, store::kErrFailed);
    const std::string hash = HashPassword(password);
    if (hash.empty()) return service::SetError(slot, store::kErrFailed);
    return UpdateAccount(change, name,
                         "UPDATE admin_accounts SET password_hash = ?2, changed_at = ?3 "
                         "WHERE user_name = ?1",
                         hash, 0, true, /*endSessions=*/true, slot);
  });
}

bool SetDisabled(std::string_view name, bool disabled, uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change(disabled ? "DisableAccount" : "EnableAccount");
  change.targets.Add("account", name);
  change.after.Add("disabled", int64_t{disabled ? 1 : 0});
  return audit::Run(change, error, [&](uint32_t* slot) {
    return UpdateAccount(change, name,
                         "UPDATE admin_accounts SET disabled = ?2, changed_at = ?3 "
                         "WHERE user_name = ?1",
                         {}, disabled ? 1 : 0, false, /*endSessions=*/disabled, slot);
  });
}

bool ListAccounts(std::vector<AccountInfo>& accounts, uint32_t* error) {
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT user_name, user_type, disabled, created_at, changed_at "
                   "FROM admin_accounts ORDER BY user_name");
  int rc;
  while ((rc = stmt.Step()) == store::kRow)
    accounts.push_back({stmt.Text(0), static_cast<uint16_t>(stmt.Int(1)), stmt.Int(2) != 0,
                        stmt.Int(3), stmt.Int(4)});
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  return true;
}

LockoutPolicy ConfiguredLockout() {
  LockoutPolicy policy;
  policy.maxFailures =
      consoleconfig::ClampedInt(kSigninMaxFailures, kDefaultSigninMaxFailures, 1, 1000);
  policy.windowSeconds = consoleconfig::ClampedInt(
      kSigninLockoutSeconds, kDefaultSigninLockoutSeconds, 1, int64_t{30} * 24 * 3600);
  policy.sourceMaxFailures = consoleconfig::ClampedInt(kSigninSourceMaxFailures,
                                                       kDefaultSigninSourceMaxFailures, 1, 100000);
  policy.accountMaxFailures = consoleconfig::ClampedInt(
      kSigninAccountMaxFailures, kDefaultSigninAccountMaxFailures, 1, 100000);
  policy.accountMaxDelaySeconds = consoleconfig::ClampedInt(
      kSigninAccountMaxDelaySeconds, kDefaultSigninAccountMaxDelaySeconds, 1, 3600);
  return policy;
}

std::string CountedSource(std::string_view source) {
  source = source.substr(0, 64);
  in6_addr address;
  if (source.find(':') == std::string_view::npos ||
      inet_pton(AF_INET6, std::string(source).c_str(), &address) != 1)
    return std::string(source);
  char text[INET6_ADDRSTRLEN + 4] = {};
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    if (!inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text)) return std::string(source);
    return text;
  }
  // One host is given a whole /64: its other addresses are the same source.
  memset(&address.s6_addr[8], 0, 8);
  if (!inet_ntop(AF_INET6, &address, text, INET6_ADDRSTRLEN)) return std::string(source);
  return std::string(text) + "/64";
}

namespace {

// How long the account's next attempt must wait after its latest failure,
// given `failures` from all sources within the window: 0 below the
// threshold, then 1, 2, 4, ... seconds up to the cap.
int64_t AccountDelay(const LockoutPolicy& policy, int64_t failures) {
  if (failures < policy.accountMaxFailures) return 0;
  const int64_t doublings = std::min<int64_t>(failures - policy.accountMaxFailures, 30);
  return std::min<int64_t>(int64_t{1} << doublings, policy.accountMaxDelaySeconds);
}

}  // namespace

SignInResult CheckSignIn(std::string_view name, std::string_view password, std::string_view source,
                         const LockoutPolicy& policy, uint16_t* userType, BeforeHash beforeHash,
                         void* context) {
  if (!SodiumReady()) return SignInResult::kUnreachable;
  store::Connection* db = store::Db();
  if (!db) return SignInResult::kUnreachable;
  // What is counted is bounded whatever was typed.
  const std::string_view countedName = name.substr(0, kMaxUserName);
  const std::string countedSource = CountedSource(source);
  const int64_t now = store::Now();
  std::string hash;
  bool disabled = true;
  {
    store::Transaction tx(db);
    if (!tx.ok()) return SignInResult::kUnreachable;
    store::Stmt prune(db, "DELETE FROM signin_failures WHERE failed_at <= ?1");
    prune.Bind(1, now - policy.windowSeconds);
    if (!prune.Run()) return SignInResult::kUnreachable;
    store::Stmt count(db,
                      "SELECT COUNT(*) FROM signin_failures "
                      "WHERE user_name = ?1 AND source_addr = ?2");
    count.Bind(1, countedName).Bind(2, countedSource);
    if (count.Step() != store::kRow) return SignInResult::kUnreachable;
    if (count.Int(0) >= policy.maxFailures) return SignInResult::kLockedOut;
    store::Stmt fromSource(db, "SELECT COUNT(*) FROM signin_failures WHERE source_addr = ?1");
    fromSource.Bind(1, countedSource);
    if (fromSource.Step() != store::kRow) return SignInResult::kUnreachable;
    if (fromSource.Int(0) >= policy.sourceMaxFailures) return SignInResult::kLockedOut;
    store::Stmt ofAccount(db,
                          "SELECT COUNT(*), MAX(failed_at) FROM signin_failures "
                          "WHERE user_name = ?1");
    ofAccount.Bind(1, countedName);
    if (ofAccount.Step() != store::kRow) return SignInResult::kUnreachable;
    const int64_t delay = AccountDelay(policy, ofAccount.Int(0));
    if (delay > 0 && now < ofAccount.Int(1) + delay) return SignInResult::kLockedOut;
    // The attempt counts as failed until it has passed, so attempts sent
    // at once cannot all slip in below the limit.
    store::Stmt attempt(db,
                        "INSERT INTO signin_failures (user_name, source_addr, failed_at) "
                        "VALUES (?1, ?2, ?3)");
    attempt.Bind(1, countedName).Bind(2, countedSource).Bind(3, now);
    if (!attempt.Run()) return SignInResult::kUnreachable;
    store::Stmt account(db,
                        "SELECT password_hash, user_type, disabled FROM admin_accounts "
                        "WHERE user_name = ?1");
    account.Bind(1, name);
    const int rc = account.Step();
    if (rc == store::kRow) {
      hash = account.Text(0);
      if (userType) *userType = static_cast<uint16_t>(account.Int(1));
      disabled = account.Int(2) != 0;
    } else if (rc != store::kDone) {
      return SignInResult::kUnreachable;
    }
    if (!tx.Commit()) return SignInResult::kUnreachable;
  }
  // The attempt stays counted as failed when it gets no turn to hash.
  if (beforeHash && !beforeHash(context)) return SignInResult::kRefused;
  bool passed = false;
  if (hash.empty() || password.size() > kMaxPassword) {
    // The same work as a real check, so the time does not tell.
    HashPassword(password.substr(0, kMaxPassword));
  } else {
    passed = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  }
  if (!passed || disabled) return SignInResult::kRefused;
  store::Stmt clear(db, "DELETE FROM signin_failures WHERE user_name = ?1 AND source_addr = ?2");
  clear.Bind(1, countedName).Bind(2, countedSource);
  clear.Run();
  return SignInResult::kAccepted;
}

}  // namespace accounts
