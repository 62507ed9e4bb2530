// teamrules_clients.h: the client table of a group as the group and policy
// library hands it out: whole client-table rows with the names of each
// client's group and policy (the actions on all clients of a group, the
// client downloads).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "services/records/client_table_record.h"

// The clients of *groupId (group 0 is the root of the tree) and, when
// showSubGroups is non-zero, of all its sub-groups, as *count records in the
// order of ledger's client lists, each with its group's name and its policy's
// name (the client's own policy, else its group's). `byGroup` must be 0.
// With no client *records is null and *count 0, and the call succeeds; a
// group id that names no group lists no client. The array goes back through
// FreeClientsForGroupOrPolicyEx. Fails with *records null and *count 0:
//   2  byGroup not 0, or groupId or an out argument null
//   3  the database cannot be reached
bool GetClientsForGroupOrPolicyEx(uint32_t byGroup, const uint32_t* groupId,
                                  ClientTableRecordEx** records, uint32_t* count,
                                  uint8_t showSubGroups, uint32_t* error);

// Releases the array and sets *records to null. Null is allowed.
void FreeClientsForGroupOrPolicyEx(ClientTableRecordEx** records);

struct ClientTableListRelease {
  void operator()(ClientTableRecordEx* p) const noexcept { FreeClientsForGroupOrPolicyEx(&p); }
};
// Owns an array from GetClientsForGroupOrPolicyEx.
using ClientTableList = std::unique_ptr<ClientTableRecordEx[], ClientTableListRelease>;

namespace teamrules {

// The rows of GetClientsForGroupOrPolicyEx (same group rule, same order,
// same record contents), handed to `visit` one at a time in one record
// reused for every row, instead of an array of all of them: a 100,000-client
// console's array is 830 MB. `visit` returns false to stop early. Errors as
// the array call: 2 byGroup not 0, visit empty or a failed read, 3 the
// database cannot be reached; rows visited before a failure have been seen.
using ClientTableVisitor = std::function<bool(const ClientTableRecordEx&)>;
bool VisitClientsForGroupOrPolicyEx(uint32_t byGroup, uint32_t groupId, uint8_t showSubGroups,
                                    const ClientTableVisitor& visit, uint32_t* error);

}  // namespace teamrules
