// docwalk_sessions.cpp: login sessions in the console database, and the
// standard response header.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/utf16.h"
#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/store/store.h"

namespace {

// A random positive 31-bit number, so session numbers cannot be guessed from
// one another.
int32_t RandomSessionNumber() {
  uint32_t value = 0;
  while (value == 0) {
    if (getrandom(&value, sizeof value, 0) != sizeof value) return 0;
    value &= 0x7FFFFFFF;
  }
  return static_cast<int32_t>(value);
}

struct LiveSession {
  std::string userName;
  uint16_t userType = 0;
};

// SHA-256 of a session secret; empty on failure.
std::string SecretHash(std::string_view secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// Whether a session whose stored hash is `stored` (empty: none) admits
// `secret`.
bool SecretMatches(std::string_view stored, std::string_view secret) {
  if (stored.empty()) return true;
  if (secret.size() != docwalk::kSessionSecretChars) return false;
  const std::string hash = SecretHash(secret);
  return hash.size() == stored.size() &&
         CRYPTO_memcmp(hash.data(), stored.data(), hash.size()) == 0;
}

bool InsertSession(const std::string& userName, uint16_t userType, int64_t ttlSeconds,
                   std::string_view secretHash, int32_t* session, uint32_t* error) {
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  if (userName.empty() || ttlSeconds <= 0) return service::SetError(error, store::kErrFailed);
  // A huge idle time would overflow the expiry into the past and hand out a
  // session that is dead at once.
  if (ttlSeconds > consoleconfig::kMaxSessionTtl) ttlSeconds = consoleconfig::kMaxSessionTtl;
  const int64_t now = store::Now();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int32_t id = RandomSessionNumber();
    if (id == 0) break;
    store::Transaction tx(db);
    if (!tx.ok()) break;
    store::Stmt insert(db,
                       "INSERT INTO login_sessions (session_id, user_name, user_type, "
                       "ttl_seconds, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, id).Bind(2, userName).Bind(3, userType).Bind(4, ttlSeconds).Bind(5, now);
    insert.Bind(6, now + ttlSeconds);
    const int rc = insert.Step();
    if (rc == store::kConstraint) continue;  // a taken number: draw again
    if (rc != store::kDone) break;
    // A secret left by an ended session of the same number goes with it.
    store::Stmt stale(db, "DELETE FROM session_secrets WHERE session_id = ?1");
    stale.Bind(1, id);
    if (!stale.Run()) break;
    if (!secretHash.empty()) {
      store::Stmt secret(db,
                         "INSERT INTO session_secrets (session_id, secret_hash) VALUES (?1, ?2)");
      secret.Bind(1, id).BindBlob(2, secretHash.data(), secretHash.size());
      if (!secret.Run()) break;
    }
    if (!tx.Commit()) break;
    *session = id;
    return true;
  }
  service::SetError(error, store::kErrFailed);
  return false;
}

// Reads a live session; false when absent, expired or unreachable.
bool FindLiveSession(int32_t session, LiveSession& out) {
  if (session <= 0) return false;
  store::Stmt stmt(store::Db(),
                   "SELECT user_name, user_type FROM login_sessions "
                   "WHERE session_id = ?1 AND expires_at > ?2");
  stmt.Bind(1, session).Bind(2, store::Now());
  if (stmt.Step() != store::kRow) return false;
  out.userName = stmt.Text(0);
  out.userType = static_cast<uint16_t>(stmt.Int(1));
  return true;
}

// The longest a signed-in session lives, however busy (seconds).
int64_t MaxLifetime() {
  return consoleconfig::ClampedInt(consoleconfig::kSessionMaxLifetime,
                                   consoleconfig::kDefaultSessionMaxLifetime, 60,
                                   consoleconfig::kMaxSessionTtl);
}

// A live session as the check reads it, in one statement.
struct SessionState {
  std::string stored;  // the secret's hash; empty when it has none
  int64_t expiresAt = 0;
  int64_t ttlSeconds = 0;
};

// Reads a live session: false when absent, idle past its expiry, a signed-in
// session past its absolute lifetime, or unreachable.
bool ReadLiveSession(store::Connection* db, int32_t session, int64_t now, SessionState& state) {
  store::Stmt find(db,
                   "SELECT s.secret_hash, l.expires_at, l.ttl_seconds, l.created_at "
                   "FROM login_sessions l "
                   "LEFT JOIN session_secrets s ON s.session_id = l.session_id "
                   "WHERE l.session_id = ?1 AND l.expires_at > ?2");
  find.Bind(1, session).Bind(2, now);
  if (find.Step() != store::kRow) return false;
  state.stored.clear();
  if (!find.IsNull(0)) {
    state.stored.assign(static_cast<const char*>(find.Blob(0)), find.Bytes(0));
    // A secret that was stored but reads back empty must not open the session.
    if (state.stored.empty()) state.stored.assign(1, '\0');
    // Sessions for scripts live by their idle time alone. A creation time
    // ahead of now (the clock ran ahead at sign-in) counts from now.
    if (std::min(find.Int(3), now) + MaxLifetime() <= now) return false;
  }
  state.expiresAt = find.Int(1);
  state.ttlSeconds = find.Int(2);
  return true;
}

// Whether the expiry is due to slide: once a tenth of the idle time (at
// least a minute) has been used since the last slide. Until then a check
// only reads, so a burst of requests never queues on the write lock.
bool SlideDue(const SessionState& state, int64_t now) {
  const int64_t step = std::max<int64_t>(60, state.ttlSeconds / 10);
  // An expiry beyond now + the idle time was written while the clock ran
  // ahead: it is brought back to now + the idle time at once, or the
  // session would outlive its idle time by the clock's error.
  return state.expiresAt - now < state.ttlSeconds - step ||
         state.expiresAt - now > state.ttlSeconds;
}

}  // namespace

int CheckLoginSession(int32_t session, std::string_view secret) {
  if (session <= 0) return 0;
  store::Connection* db = store::Db();
  if (!db) return 0;
  const int64_t now = store::Now();
  SessionState state;
  if (!ReadLiveSession(db, session, now, state)) return 0;
  if (!SecretMatches(state.stored, secret)) return 0;
  if (!SlideDue(state, now)) return 1;
  // The condition again, so two requests that both found it due write once.
  store::Stmt touch(db,
                    "UPDATE login_sessions SET expires_at = ?2 + ttl_seconds "
                    "WHERE session_id = ?1 AND expires_at > ?2 AND expires_at = ?3");
  touch.Bind(1, session).Bind(2, now).Bind(3, state.expiresAt);
  touch.Run();
  return 1;
}

bool GetUserType(int32_t session, uint16_t* userType) {
  LiveSession live;
  if (!userType || !FindLiveSession(session, live)) return false;
  *userType = live.userType;
  return true;
}

bool GetLoginUserName(int32_t session, char16_t* buffer, uint32_t size) {
  LiveSession live;
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  if (!FindLiveSession(session, live)) return false;
  platform::U16Copy(buffer, size < 260 ? size : 260, platform::Utf8ToUtf16(live.userName));
  return true;
}

namespace docwalk {

bool NewLoginSession(const std::string& userName, uint16_t userType, int64_t ttlSeconds,
                     int32_t* session, uint32_t* error) {
  return InsertSession(userName, userType, ttlSeconds, {}, session, error);
}

bool NewCookieSession(const std::string& userName, uint16_t userType, int64_t ttlSeconds,
                      int32_t* session, std::string* secret, uint32_t* error) {
  unsigned char bytes[kSessionSecretChars / 2];
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
    return service::SetError(error, store::kErrFailed);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  explicit_bzero(bytes, sizeof bytes);
  const std::string hash = SecretHash(text);
  if (hash.empty()) return service::SetError(error, store::kErrFailed);
  if (!InsertSession(userName, userType, ttlSeconds, hash, session, error)) return false;
  *secret = std::move(text);
  return true;
}

bool SessionHasSecret(int32_t session) {
  store::Connection* db = store::Db();
  if (!db || session <= 0) return false;
  SessionState state;
  return ReadLiveSession(db, session, store::Now(), state) && !state.stored.empty();
}

std::string CookieValue(std::string_view header, std::string_view name) {
  // A Cookie header is "a=1; b=2"; a browser sends nothing longer than a
  // few kilobytes, and only the first cookie of a name counts.
  header = header.substr(0, 8192);
  while (!header.empty()) {
    const size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string_view value = pair.substr(eq + 1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return std::string(value);
  }
  return {};
}

bool EndLoginSession(int32_t session, uint32_t* error) {
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt secret(db, "DELETE FROM session_secrets WHERE session_id = ?1");
  secret.Bind(1, session);
  secret.Run();
  store::Stmt del(db, "DELETE FROM login_sessions WHERE session_id = ?1");
  del.Bind(1, session);
  if (!del.Run()) return service::SetError(error, store::kErrFailed);
  if (store::Changes(db) == 0) return service::SetError(error, store::kErrNothingToDo);
  return true;
}

bool EndUserSessions(std::string_view userName, uint32_t* error) {
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt secrets(db,
                      "DELETE FROM session_secrets WHERE session_id IN "
                      "(SELECT session_id FROM login_sessions WHERE user_name = ?1)");
  secrets.Bind(1, userName);
  if (!secrets.Run()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt sessions(db, "DELETE FROM login_sessions WHERE user_name = ?1");
  sessions.Bind(1, userName);
  if (!sessions.Run()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

bool ListLoginSessions(std::vector<SessionInfo>& sessions, uint32_t* error) {
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT session_id, user_name, user_type, ttl_seconds, created_at, expires_at "
                   "FROM login_sessions ORDER BY created_at, session_id");
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    sessions.push_back({static_cast<int32_t>(stmt.Int(0)), stmt.Text(1),
                        static_cast<uint16_t>(stmt.Int(2)), stmt.Int(3), stmt.Int(4), stmt.Int(5)});
  }
  if (rc != store::kDone) return service::SetError(error, store::kErrFailed);
  return true;
}

}  // namespace docwalk
