// schema_groups.cpp: the tables of groups, policies, group administrators and directory bindings.
//
// Every new database holds the default policy (id 1, "Default Policy") and
// the root group (id 1, "All Clients", using policy 1); the group tree
// hangs below it and the root can be neither deleted nor moved.
#include "services/store/schema.h"

namespace store {

// Applied first in migration 2, before the tables that reference it. Under PostgreSQL,
// PostgresSchema gives the INTEGER PRIMARY KEY of policies, console_groups, group_sync,
// sync_computers and ad_exclusions a sequence, turns INTEGER into BIGINT, and makes TEXT columns
// COLLATE "C", so sibling names compare exactly on both databases. The console_groups CHECK allows
// a NULL parent only for id 1, and NULLs are distinct in a unique index, so the sibling-name index
// constrains only the children of real parents. group_id_counter is a single row seeded with the
// root's id.
const char* const kGroupsSchema = R"sql(
CREATE TABLE policies (
  policy_id   INTEGER PRIMARY KEY CHECK (policy_id BETWEEN 1 AND 65535),
  name        TEXT    NOT NULL,
  created_at  INTEGER NOT NULL DEFAULT 0
);
INSERT INTO policies (policy_id, name) VALUES (1, 'Default Policy');

-- The group tree. Only the root (id 1) has no parent. Sibling names are
-- unique (compared exactly); from_directory marks groups that a directory
-- synchronisation created, the only ones it may remove again.
CREATE TABLE console_groups (
  group_id        INTEGER PRIMARY KEY CHECK (group_id BETWEEN 1 AND 65535),
  parent_id       INTEGER REFERENCES console_groups (group_id),
  name            TEXT    NOT NULL,
  guid            TEXT    NOT NULL UNIQUE,
  policy_id       INTEGER NOT NULL REFERENCES policies (policy_id),
  from_directory  INTEGER NOT NULL DEFAULT 0,
  created_at      INTEGER NOT NULL DEFAULT 0,
  CHECK ((group_id = 1 AND parent_id IS NULL) OR (group_id <> 1 AND parent_id IS NOT NULL))
);
CREATE UNIQUE INDEX console_groups_sibling_name ON console_groups (parent_id, name);
INSERT INTO console_groups (group_id, parent_id, name, guid, policy_id)
  VALUES (1, NULL, 'All Clients', '{00000000-0000-0000-0000-000000000001}', 1);

-- The highest group id ever handed out, so a deleted group's id is not
-- given to a new group while unused ids remain (queued install tasks and
-- agents may still name the old one).
CREATE TABLE group_id_counter (
  last_group_id INTEGER NOT NULL
);
INSERT INTO group_id_counter (last_group_id) VALUES (1);

-- Group administrators (accounts that may manage some groups) and the
-- groups each one is assigned to.
CREATE TABLE group_admins (
  admin_guid  TEXT PRIMARY KEY,
  name        TEXT NOT NULL
);
CREATE TABLE group_admin_links (
  group_guid  TEXT NOT NULL REFERENCES console_groups (guid) ON DELETE CASCADE,
  admin_guid  TEXT NOT NULL REFERENCES group_admins (admin_guid) ON DELETE CASCADE,
  PRIMARY KEY (group_guid, admin_guid)
);
CREATE INDEX group_admin_links_admin ON group_admin_links (admin_guid);

-- A group's binding to a directory container. path_key is the path in
-- ASCII lower case: directory paths compare without regard to case, and one
-- container is bound to one group at most.
CREATE TABLE group_sync (
  group_id       INTEGER PRIMARY KEY REFERENCES console_groups (group_id) ON DELETE CASCADE,
  domain_name    TEXT    NOT NULL,
  ads_path       TEXT    NOT NULL,
  path_key       TEXT    NOT NULL UNIQUE,
  sync_interval  INTEGER NOT NULL,
  user_name      TEXT    NOT NULL,
  password       TEXT    NOT NULL,
  dc_name        TEXT    NOT NULL,
  install_auto   INTEGER NOT NULL,
  updated_at     INTEGER NOT NULL
);

-- The computers of a bound group's chosen containers, selected or not.
CREATE TABLE sync_computers (
  computer_id  INTEGER PRIMARY KEY,
  group_id     INTEGER NOT NULL REFERENCES group_sync (group_id) ON DELETE CASCADE,
  common_name  TEXT    NOT NULL,
  ads_path     TEXT    NOT NULL,
  selected     INTEGER NOT NULL,
  added_at     INTEGER NOT NULL
);
CREATE INDEX sync_computers_group ON sync_computers (group_id);

-- The directory exclusion list in its stored order: 0 name, 1 address,
-- 2 address range (value = first address, range_end = last).
CREATE TABLE ad_exclusions (
  item_no    INTEGER PRIMARY KEY,
  item_type  INTEGER NOT NULL CHECK (item_type IN (0, 1, 2)),
  item_value TEXT    NOT NULL,
  range_end  TEXT    NOT NULL
);
)sql";

}  // namespace store
