// docwalk_sessions.cpp: login sessions in the console database, and the
// standard response header.
#include <sys/random.h>

#include <cstdio>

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

// Reads a live session; false when absent, expired or unreachable.
bool FindLiveSession(int32_t session, LiveSession& out) {
  if (session <= 0) return false;
  store::Stmt stmt(store::Db(),
                   "SELECT user_name, user_type FROM login_sessions "
                   "WHERE session_id = ?1 AND expires_at > ?2");
  stmt.Bind(1, session).Bind(2, store::Now());
  if (stmt.Step() != SQLITE_ROW) return false;
  out.userName = stmt.Text(0);
  out.userType = static_cast<uint16_t>(stmt.Int(1));
  return true;
}

}  // namespace

void PrintStandardHttpHeader() {
  // Answers of an administration console hold what browsers and proxies
  // must not keep.
  fputs("Content-Type: text/xml\nCache-Control: no-store\n\n", stdout);
}

int CheckLoginSession(int32_t session) {
  if (session <= 0) return 0;
  sqlite3* db = store::Db();
  if (!db) return 0;
  const int64_t now = store::Now();
  // Slide the expiry only once a minute of it has been used, so a burst of
  // requests does not turn every read into a write.
  store::Stmt touch(db,
                    "UPDATE login_sessions SET expires_at = ?2 + ttl_seconds "
                    "WHERE session_id = ?1 AND expires_at > ?2 "
                    "AND expires_at < ?2 + ttl_seconds - 60");
  touch.Bind(1, session).Bind(2, now);
  touch.Run();
  LiveSession live;
  return FindLiveSession(session, live) ? 1 : 0;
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
  service::SetError(error, store::kOk);
  sqlite3* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  if (userName.empty() || ttlSeconds <= 0) return service::SetError(error, store::kErrFailed);
  // A huge idle time would overflow the expiry into the past and hand out a
  // session that is dead at once.
  if (ttlSeconds > consoleconfig::kMaxSessionTtl) ttlSeconds = consoleconfig::kMaxSessionTtl;
  const int64_t now = store::Now();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int32_t id = RandomSessionNumber();
    if (id == 0) break;
    store::Stmt insert(db,
                       "INSERT INTO login_sessions (session_id, user_name, user_type, "
                       "ttl_seconds, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, id).Bind(2, userName).Bind(3, userType).Bind(4, ttlSeconds).Bind(5, now);
    insert.Bind(6, now + ttlSeconds);
    const int rc = insert.Step();
    if (rc == SQLITE_DONE) {
      *session = id;
      return true;
    }
    if (rc != SQLITE_CONSTRAINT) break;  // a taken number: draw again
  }
  service::SetError(error, store::kErrFailed);
  return false;
}

bool EndLoginSession(int32_t session, uint32_t* error) {
  service::SetError(error, store::kOk);
  sqlite3* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt del(db, "DELETE FROM login_sessions WHERE session_id = ?1");
  del.Bind(1, session);
  if (!del.Run()) return service::SetError(error, store::kErrFailed);
  if (sqlite3_changes(db) == 0) return service::SetError(error, store::kErrNothingToDo);
  return true;
}

bool ListLoginSessions(std::vector<SessionInfo>& sessions, uint32_t* error) {
  service::SetError(error, store::kOk);
  sqlite3* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT session_id, user_name, user_type, ttl_seconds, created_at, expires_at "
                   "FROM login_sessions ORDER BY created_at, session_id");
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    sessions.push_back({static_cast<int32_t>(stmt.Int(0)), stmt.Text(1),
                        static_cast<uint16_t>(stmt.Int(2)), stmt.Int(3), stmt.Int(4), stmt.Int(5)});
  }
  if (rc != SQLITE_DONE) return service::SetError(error, store::kErrFailed);
  return true;
}

}  // namespace docwalk
