// schema_incidents.cpp: the table of the clients' virus incidents, which
// `consolectl import` fills through services/incidents.h and the report
// module digest.so reads for the client status page.
#include "services/store/schema.h"

namespace store {

// virus_incidents: one row per virus found on a client. client_guid as the
//   client reported it (the client need not be in the client table: an
//   incident outlives the client's removal), incident_time in seconds since
//   1970 UTC, virus_name as shown (UTF-8). A client's incident of one time
//   and name is stored once.
const char* const kIncidentsSchema = R"sql(
CREATE TABLE virus_incidents (
  incident_id    INTEGER PRIMARY KEY,
  client_guid    TEXT    NOT NULL,
  incident_time  INTEGER NOT NULL,
  virus_name     TEXT    NOT NULL,
  UNIQUE (client_guid, incident_time, virus_name)
);
)sql";

}  // namespace store
