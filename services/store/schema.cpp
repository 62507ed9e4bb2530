// schema.cpp: the migrations. Plain SQL that other databases also accept
// (no SQLite-only column types or clauses), so the store can move later.
#include "services/store/schema.h"

#include <string>

namespace store {

const std::vector<const char*>& Migrations() {
  static const std::string consoleData = std::string(kGroupsSchema) + kClientsSchema +
                                         kPrefsSchema + kFeaturesSchema + kEventsSchema +
                                         kIncidentsSchema;
  static const std::vector<const char*> migrations = {
      // 1: login sessions and the console's cipher keys.
      R"sql(
CREATE TABLE login_sessions (
  session_id   INTEGER PRIMARY KEY,
  user_name    TEXT    NOT NULL,
  user_type    INTEGER NOT NULL,
  ttl_seconds  INTEGER NOT NULL,
  created_at   INTEGER NOT NULL,
  expires_at   INTEGER NOT NULL
);
CREATE TABLE orb_keys (
  key_number   INTEGER PRIMARY KEY,
  key_value    TEXT    NOT NULL,
  created_at   INTEGER NOT NULL
);
)sql",
      // 2: the console's data.
      consoleData.c_str(),
      kInventorySchema,        // 3: the asset inventory
      kAccountsSchema,         // 4: administrator accounts and sign-in
      kAuditSchema,            // 5: the audit trail
      kOutboxLifecycleSchema,  // 6: the life of an agent command
      // 7: a group's clients in the lists' order (computer name, then GUID)
      // straight from the index, with nothing left to sort.
      R"sql(
DROP INDEX clients_by_group;
CREATE INDEX clients_by_group ON clients(group_id, computer_name, guid);
)sql",
  };
  return migrations;
}

}  // namespace store
