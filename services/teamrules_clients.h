// teamrules_clients.h: the client table of a group as the group and policy
// library hands it out: whole client-table rows with the names of each
// client's group and policy (the actions on all clients of a group, the
// client downloads).
#pragma once

#include <cstdint>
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
