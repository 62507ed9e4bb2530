// schema_clients.cpp: the tables of clients, their agent and antivirus data, action records and
// remote-install tasks.
#include "services/store/schema.h"

namespace store {

// Calendar times of a client (last connected, installation, virus database,
// last scan) are the client's own wall-clock readings, not instants: they are
// kept as text 'YYYY-MM-DD HH:MM:SS.mmm', '' when unknown. Unsigned 32-bit
// words (addresses, flags) are stored as their non-negative value.
//
// A client's policy_id is NULL when the client follows its group's policy.
// client_actions and client_removal_tasks are keyed by GUID text without a
// reference to clients: an action may be recorded for a GUID the table does
// not hold (an uninstall of an unknown client), and a removal outlives the
// client it removes. A remote-install task keeps the group's id and name as
// they were when it was queued, so deleting a group leaves the queue intact.
const char* const kClientsSchema = R"sql(
CREATE TABLE clients (
  guid                TEXT    NOT NULL PRIMARY KEY,
  group_id            INTEGER NOT NULL REFERENCES console_groups(group_id),
  policy_id           INTEGER REFERENCES policies(policy_id),
  computer_name       TEXT    NOT NULL DEFAULT '',
  domain_name         TEXT    NOT NULL DEFAULT '',
  default_ip          INTEGER NOT NULL DEFAULT 0,
  client_ip           INTEGER NOT NULL DEFAULT 0,
  roaming_ip          INTEGER NOT NULL DEFAULT 0,
  mac_address1        TEXT    NOT NULL DEFAULT '',
  mac_address2        TEXT    NOT NULL DEFAULT '',
  mac_address3        TEXT    NOT NULL DEFAULT '',
  install_flags       INTEGER NOT NULL DEFAULT 0,
  status_flags        INTEGER NOT NULL DEFAULT 0,
  roaming             INTEGER NOT NULL DEFAULT 0,
  client_attribute    INTEGER NOT NULL DEFAULT 0,
  os_platform         INTEGER NOT NULL DEFAULT 0,
  platform_name       TEXT    NOT NULL DEFAULT '',
  av_installed        INTEGER NOT NULL DEFAULT 0,
  installer_log_sent  INTEGER NOT NULL DEFAULT 0,
  installer_log_name  TEXT    NOT NULL DEFAULT '',
  product_name        TEXT    NOT NULL DEFAULT '',
  version_major       INTEGER NOT NULL DEFAULT 0,
  version_minor       INTEGER NOT NULL DEFAULT 0,
  service_pack        INTEGER NOT NULL DEFAULT 0,
  feature_flags       INTEGER NOT NULL DEFAULT 0,
  last_connected      TEXT    NOT NULL DEFAULT '',
  install_date        TEXT    NOT NULL DEFAULT '',
  virus_db_date       TEXT    NOT NULL DEFAULT '',
  last_scan_time      TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX clients_by_group ON clients(group_id, computer_name);
CREATE INDEX clients_by_policy ON clients(policy_id);

CREATE TABLE client_actions (
  guid           TEXT    NOT NULL,
  action_type    INTEGER NOT NULL,
  action_status  INTEGER NOT NULL,
  action_time    INTEGER NOT NULL,
  action_detail  INTEGER NOT NULL DEFAULT 0,
  rollback_id    INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, action_type)
);

CREATE TABLE client_removal_tasks (
  guid          TEXT    NOT NULL PRIMARY KEY,
  requested_at  INTEGER NOT NULL
);

CREATE TABLE rm_install_tasks (
  task_id       INTEGER NOT NULL PRIMARY KEY,
  machine_name  TEXT    NOT NULL,
  domain_name   TEXT    NOT NULL DEFAULT '',
  group_id      INTEGER NOT NULL,
  group_name    TEXT    NOT NULL DEFAULT '',
  install_flag  INTEGER NOT NULL DEFAULT 1,
  status        INTEGER NOT NULL,
  error_code    INTEGER NOT NULL DEFAULT 0,
  task_time     INTEGER NOT NULL
);
CREATE INDEX rm_install_tasks_by_status ON rm_install_tasks(status);

CREATE TABLE rm_install_accounts (
  task_id    INTEGER NOT NULL REFERENCES rm_install_tasks(task_id) ON DELETE CASCADE,
  seq        INTEGER NOT NULL,
  user_name  TEXT    NOT NULL,
  password   TEXT    NOT NULL,
  PRIMARY KEY (task_id, seq)
);
)sql";

}  // namespace store
