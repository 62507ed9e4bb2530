// schema_accounts.cpp: administrator accounts, failed sign-ins, and the
// cookie secret of a login session opened by signing in.
#include "services/store/schema.h"

namespace store {

// password_hash: the encoded Argon2id string (algorithm, cost and salt in
// it). signin_failures keeps one row per failed attempt, by account name
// (as typed) and source address, so a lock-out counts only recent ones.
// session_secrets: SHA-256 of the 256-bit cookie secret of a session opened
// by signing in; a session opened by consolectl has no row and needs no
// cookie. A table of its own leaves login_sessions as scripts know it.
const char* const kAccountsSchema = R"sql(
CREATE TABLE admin_accounts (
  user_name      TEXT    NOT NULL PRIMARY KEY,
  password_hash  TEXT    NOT NULL,
  user_type      INTEGER NOT NULL,
  disabled       INTEGER NOT NULL,
  created_at     INTEGER NOT NULL,
  changed_at     INTEGER NOT NULL
);
CREATE TABLE signin_failures (
  user_name    TEXT    NOT NULL,
  source_addr  TEXT    NOT NULL,
  failed_at    INTEGER NOT NULL
);
CREATE INDEX signin_failures_by_source ON signin_failures (user_name, source_addr, failed_at);
CREATE TABLE session_secrets (
  session_id   INTEGER PRIMARY KEY,
  secret_hash  BLOB    NOT NULL
);
)sql";

}  // namespace store
