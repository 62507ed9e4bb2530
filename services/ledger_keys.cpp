// ledger_keys.cpp: the console's numbered cipher keys in the database (table
// orb_keys): reading one for a request, storing and drawing one for
// consolectl.
#include "services/ledger.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services/audit.h"
#include "services/store/store.h"

bool DBGetORBKeyValue(uint32_t keyNumber, char** keyText, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (!keyText) return service::SetError(error, store::kErrFailed);
  *keyText = nullptr;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, "SELECT key_value FROM orb_keys WHERE key_number = ?1");
  stmt.Bind(1, static_cast<int64_t>(keyNumber));
  const int rc = stmt.Step();
  if (rc == store::kDone) return service::SetError(error, store::kErrNothingToDo);
  // A statement that cannot run here (busy past the timeout, I/O, a damaged
  // file) is the database being out of reach, not a missing key.
  if (rc != store::kRow) return service::SetError(error, store::kErrUnreachable);
  const std::string_view value = stmt.TextView(0);
  if (value.empty() || value.find('\0') != std::string_view::npos)
    return service::SetError(error, store::kErrFailed);
  char* copy = static_cast<char*>(std::malloc(value.size() + 1));
  if (!copy) return service::SetError(error, store::kErrFailed);
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  *keyText = copy;
  return true;
}

void DBFreeORBKeyValue(char* keyText) {
  if (!keyText) return;
  // explicit_bzero: a plain memset before free may be optimised away.
  explicit_bzero(keyText, std::strlen(keyText));
  std::free(keyText);
}

namespace ledger {

namespace {

// Replaces key `keyNumber` with its audit row; the service error number.
uint32_t StoreOrbKey(audit::Change& change, uint32_t keyNumber, std::string_view text) {
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  // Delete and insert rather than an upsert clause, so the SQL stays plain.
  store::Transaction tx(db);
  if (!tx.ok()) return store::kErrUnreachable;
  store::Stmt del(db, "DELETE FROM orb_keys WHERE key_number = ?1");
  del.Bind(1, static_cast<int64_t>(keyNumber));
  store::Stmt insert(db,
                     "INSERT INTO orb_keys (key_number, key_value, created_at) "
                     "VALUES (?1, ?2, ?3)");
  insert.Bind(1, static_cast<int64_t>(keyNumber)).Bind(2, text).Bind(3, store::Now());
  if (!del.Run() || !insert.Run()) return store::kErrFailed;
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::kErrFailed;
  return store::kOk;
}

}  // namespace

bool SetOrbKey(uint32_t keyNumber, std::string_view text, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (text.empty() || text.find('\0') != std::string_view::npos)
    return service::SetError(error, store::kErrFailed);
  // The trail says that the key changed, never what it is.
  audit::Change change("SetOrbKey");
  change.targets.Add("key_number", int64_t{keyNumber});
  change.after.Add("key", "");
  return service::SetError(error, change.Result(StoreOrbKey(change, keyNumber, text)));
}

std::string NewRandomOrbKey() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;  // 62
  // Bytes at or above the largest multiple of 62 are dropped, so every
  // character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
  std::string key;
  unsigned char pool[64];
  while (key.size() < kRandomOrbKeyLength) {
    const ssize_t n = getrandom(pool, sizeof pool, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      explicit_bzero(key.data(), key.size());
      return {};
    }
    for (ssize_t i = 0; i < n && key.size() < kRandomOrbKeyLength; ++i)
      if (pool[i] < kLimit) key.push_back(kAlphabet[pool[i] % kAlphabetSize]);
  }
  explicit_bzero(pool, sizeof pool);
  return key;
}

}  // namespace ledger
