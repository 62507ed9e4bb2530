// incidents.h: the clients' virus incidents kept in the console database.
// `consolectl import` and `export` move them whole; the client status page
// reads a client's latest one through the report module digest.so, which
// reads the same table (common/report_object.h).
//
// Error numbers (store.h): 2 a bad argument, 3 the database cannot be
// reached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace incidents {

// Characters of a virus name: the status page shows at most this many.
inline constexpr size_t kVirusNameMaxChars = 259;

// One virus found on a client.
struct VirusIncident {
  std::string clientGuid;  // 1 to 39 characters, as the client reported it
  int64_t time = 0;        // seconds since 1970-01-01 UTC
  std::string virusName;   // UTF-8, 1 to kVirusNameMaxChars UTF-16 characters
};

// Stores the incidents in one transaction: all or nothing. An incident of
// the same client, time and name as a stored one replaces it, so storing a
// list twice stores it once. The client need not be in the client table.
// An empty list succeeds. Fails, storing nothing, with
//   2  a GUID empty, longer than 39 characters or holding a NUL; a virus
//      name empty, longer than kVirusNameMaxChars or holding a NUL
//   3  the database cannot be reached
bool PutIncidents(const std::vector<VirusIncident>& list, uint32_t* error);

// Every stored incident, ordered by client GUID, time and virus name.
// Error 3 when the database cannot be reached.
bool GetAllIncidents(std::vector<VirusIncident>& list, uint32_t* error);

}  // namespace incidents
