// schema_audit.cpp: the audit trail (audit.h), migration 5.
#include "services/store/schema.h"

namespace store {

// audit_trail: one row per change made through the service libraries, or
//   per change that failed. audit_time in seconds since 1970 UTC; user_name
//   the console user (empty when none signed in, e.g. installpatch);
//   source_addr the request's REMOTE_ADDR ("local" for consolectl); command
//   the request's command or consolectl's; operation the service call;
//   targets, before_value and after_value JSON objects (secrets redacted);
//   outcome 'ok' or 'failed' with its reason.
const char* const kAuditSchema = R"sql(
CREATE TABLE audit_trail (
  audit_id       INTEGER PRIMARY KEY,
  audit_time     INTEGER NOT NULL,
  user_name      TEXT    NOT NULL,
  source_addr    TEXT    NOT NULL,
  command        TEXT    NOT NULL,
  operation      TEXT    NOT NULL,
  targets        TEXT    NOT NULL,
  before_value   TEXT,
  after_value    TEXT,
  outcome        TEXT    NOT NULL CHECK (outcome IN ('ok', 'failed')),
  reason         TEXT
);
CREATE INDEX audit_trail_by_time ON audit_trail (audit_time, audit_id);
CREATE INDEX audit_trail_by_user ON audit_trail (user_name, audit_time);
)sql";

}  // namespace store
