// schema_events.cpp: the table of the server event log, which the report
// module digest.so writes and `consolectl events` reads.
#include "services/store/schema.h"

namespace store {

// server_events: one row per administrative change recorded through the
//   console (client removal, remote uninstallation, policy changes,
//   temporary access, directory synchronisation). event_time in seconds
//   since 1970 UTC, event_kind as the operation gave it, message as shown
//   (UTF-8), acting_user the logged-in console user (NULL when unknown).
const char* const kEventsSchema = R"sql(
CREATE TABLE server_events (
  event_id       INTEGER PRIMARY KEY,
  event_time     INTEGER NOT NULL,
  event_kind     INTEGER NOT NULL,
  message        TEXT    NOT NULL,
  acting_user    TEXT
);
CREATE INDEX server_events_by_time ON server_events (event_time, event_id);
)sql";

}  // namespace store
