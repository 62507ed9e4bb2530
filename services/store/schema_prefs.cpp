// schema_prefs.cpp: the tables of administrator settings, patch settings and the agent server's
// outbox.
#include "services/store/schema.h"

namespace store {

// admin_settings: one record per setting type, its bytes exactly as the pages
//   hand them over, with the format they were written in and which program
//   wrote them (origin 0 client manager, 3 deployment).
// admin_setting_records: records under three numbers their users agree on.
// patch_scan_now: at most one row (settings_id 1).
// patch_servers: each server as its two records (280-byte settings and the
//   121-byte summary).
// agent_outbox: one row per command or notification the agent server has
//   accepted; kind says which call made it and which argument columns it
//   fills. agent_outbox_targets: the clients it addresses, in request order.
// agent_server_state: one row; accepting 0 while the agent server is stopped.
const char* const kPrefsSchema = R"sql(
CREATE TABLE admin_settings (
  setting_type   INTEGER PRIMARY KEY,
  record_format  INTEGER NOT NULL,
  record         BLOB    NOT NULL,
  origin         INTEGER NOT NULL,
  updated_at     INTEGER NOT NULL
);
CREATE TABLE admin_setting_records (
  section        INTEGER NOT NULL,
  record_id      INTEGER NOT NULL,
  variant        INTEGER NOT NULL,
  record         BLOB    NOT NULL,
  updated_at     INTEGER NOT NULL,
  PRIMARY KEY (section, record_id, variant)
);
CREATE TABLE patch_scan_now (
  settings_id    INTEGER PRIMARY KEY CHECK (settings_id = 1),
  scan_mode      INTEGER NOT NULL,
  scan_priority  INTEGER NOT NULL,
  updated_at     INTEGER NOT NULL
);
CREATE TABLE patch_servers (
  server_id      INTEGER PRIMARY KEY,
  record_format  INTEGER NOT NULL,
  settings       BLOB    NOT NULL,
  summary        BLOB    NOT NULL,
  added_at       INTEGER NOT NULL
);
CREATE TABLE agent_outbox (
  outbox_id          INTEGER PRIMARY KEY,
  kind               TEXT    NOT NULL CHECK (kind IN ('clients-command', 'clients-scan',
                       'client-action', 'client-override', 'patch-install', 'group-change',
                       'autobackup', 'directory-sync', 'bandwidth')),
  command            INTEGER,
  group_id           INTEGER,
  boot_time_scan     INTEGER,
  boot_time_mode     INTEGER,
  access_code        TEXT,
  manage_bandwidth   INTEGER,
  bandwidth          INTEGER,
  acting_user        TEXT,
  created_at         INTEGER NOT NULL
);
CREATE TABLE agent_outbox_targets (
  outbox_id      INTEGER NOT NULL REFERENCES agent_outbox (outbox_id) ON DELETE CASCADE,
  client_guid    TEXT    NOT NULL,
  position       INTEGER NOT NULL,
  scan_type      INTEGER,
  PRIMARY KEY (outbox_id, client_guid)
);
CREATE INDEX agent_outbox_targets_by_guid ON agent_outbox_targets (client_guid);
CREATE TABLE agent_server_state (
  state_id       INTEGER PRIMARY KEY CHECK (state_id = 1),
  accepting      INTEGER NOT NULL,
  changed_at     INTEGER NOT NULL
);
INSERT INTO agent_server_state (state_id, accepting, changed_at) VALUES (1, 1, 0);
)sql";

}  // namespace store
