// ledger_clients.h: the console database's client calls: the client lists
// of a group (with or without its sub-groups, with or without the state of
// one action), the clients' platforms, removing clients, and the queue of
// the remote installer. Included by ledger.h.
//
// Error numbers (store.h): 3 the database cannot be reached, 11 nothing
// found where a call says so, 2 a bad argument or a refused write.
//
// Group id 0 stands for the root of the group tree (group 1). A group id
// that names no group gives an empty list, not an error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "services/records/client_action.h"
#include "services/records/client_list_record.h"
#include "services/records/remote_install.h"

// ---------------------------------------------------------------------------
// Client lists of a group (the client list pages)
// ---------------------------------------------------------------------------

// The clients of *groupId (and of all its sub-groups when showSubGroups is
// non-zero) in one array of *count records, in the order the indexes give
// (group by group down the tree, each group's clients by computer name; no
// sort is paid for, so the order is not promised). `byGroup` must be 0
// (clients by group; selecting by policy is not offered). With no
// client *records is null and *count 0, and the call succeeds. The array
// goes back through DBFreeClientListForUI. Fails with *records null and
// *count 0:
//   2  byGroup not 0, or an out argument or groupId null
//   3  the database cannot be reached
bool DBGetClientsForGroupOrPolicyExForUI(uint32_t byGroup, const uint32_t* groupId, uint32_t* count,
                                         ClientListRecord** records, uint8_t showSubGroups,
                                         uint32_t* error);

// Releases the array and sets *records to null. Null is allowed.
void DBFreeClientListForUI(ClientListRecord** records);

// As DBGetClientsForGroupOrPolicyExForUI, each client with its action record
// of `actionType` (status, time and rollback id; all 0 when it has none).
// Goes back through DBFreeClientActionListForUI. Errors: 2 an out argument
// null, 3 the database cannot be reached.
bool DBGetClientsForGroupWithActionForUI(uint32_t actionType, uint16_t groupId, uint32_t* count,
                                         ClientActionListRecord** records, uint8_t showSubGroups,
                                         uint32_t* error);

// Releases the array and sets *records to null. Null is allowed.
void DBFreeClientActionListForUI(ClientActionListRecord** records);

struct ClientListRelease {
  void operator()(ClientListRecord* p) const noexcept { DBFreeClientListForUI(&p); }
};
// Owns an array from DBGetClientsForGroupOrPolicyExForUI.
using ClientList = std::unique_ptr<ClientListRecord[], ClientListRelease>;

namespace ledger {

// The rows of DBGetClientsForGroupOrPolicyExForUI and
// DBGetClientsForGroupWithActionForUI (same group rule, same order, same
// record contents), handed to `visit` one at a time in a record reused for
// every row, instead of an array of all of them: a 100,000-client console's
// array is 600 MB. `visit` returns false to stop early. Errors as the array
// calls: 3 when the database cannot be reached, 2 for bad arguments or a
// failed read; rows visited before a failure have been seen.
using ClientVisitor = std::function<bool(const ClientListRecord&)>;
using ClientActionVisitor = std::function<bool(const ClientActionListRecord&)>;
bool VisitClientsForUI(uint32_t groupId, uint8_t showSubGroups, const ClientVisitor& visit,
                       uint32_t* error);
bool VisitClientsWithActionForUI(uint32_t actionType, uint16_t groupId, uint8_t showSubGroups,
                                 const ClientActionVisitor& visit, uint32_t* error);

}  // namespace ledger

struct ClientActionListRelease {
  void operator()(ClientActionListRecord* p) const noexcept { DBFreeClientActionListForUI(&p); }
};
// Owns an array from DBGetClientsForGroupWithActionForUI.
using ClientActionList = std::unique_ptr<ClientActionListRecord[], ClientActionListRelease>;

// ---------------------------------------------------------------------------
// Platforms of a group's clients (the rollback page)
// ---------------------------------------------------------------------------

// The platform and GUID of each client of groupId (and its sub-groups when
// showSubGroups is non-zero), in the order of the client lists; *infos null
// and *count 0 when there are none. The array goes back through
// DBFreeClientOSPlatformInfo. Errors: 2 an out argument null, 3 the database
// cannot be reached.
bool DBGetClientOSPlatformInfo(uint16_t groupId, ClientOsPlatformInfo** infos, uint32_t* count,
                               uint8_t showSubGroups, uint32_t* error);

// Releases the array and sets *infos to null. Null is allowed.
void DBFreeClientOSPlatformInfo(ClientOsPlatformInfo** infos);

struct ClientOsPlatformRelease {
  void operator()(ClientOsPlatformInfo* p) const noexcept { DBFreeClientOSPlatformInfo(&p); }
};
using ClientOsPlatformList = std::unique_ptr<ClientOsPlatformInfo[], ClientOsPlatformRelease>;

// ---------------------------------------------------------------------------
// Removing clients (the remove-clients page)
// ---------------------------------------------------------------------------

// Deletes the clients with these GUIDs and all their action records, in one
// transaction. GUIDs that name no client are passed over: afterwards none of
// the listed clients is stored. Fails, deleting nothing, with
//   2  guids null or empty
//   3  the database cannot be reached
bool DeleteClientTableRecsByGUIDs(const std::vector<std::string>* guids, uint32_t* error);

namespace ledger {

// As DeleteClientTableRecsByGUIDs, and `removed` receives the GUIDs that
// named a stored client, in the order given (each once): the pages tell the
// agents and the event log of those only.
bool DeleteClients(const std::vector<std::string>& guids, std::vector<std::string>& removed,
                   uint32_t* error);

// The GUIDs among `guids` that name a stored client (as given, or in upper
// or lower case), in the order given (each once), read in one transaction.
// Fails with 3 when the database cannot be reached.
bool KnownClients(const std::vector<std::string>& guids, std::vector<std::string>& known,
                  uint32_t* error);

// Keeps the records (each with a szClientGuid) whose GUID names a stored
// client, each GUID once (its first record), in their order; one pass over
// a hash set, so a selection of every client of a large console stays
// linear. False, the records unchanged, when the clients cannot be looked up.
template <typename Record>
bool KeepKnownRecords(std::vector<Record>& records, uint32_t* error) {
  std::vector<std::string> guids, known;
  guids.reserve(records.size());
  for (const Record& record : records) guids.emplace_back(record.szClientGuid);
  if (!KnownClients(guids, known, error)) return false;
  // Each known GUID is kept once: taken from the set when its first record is.
  std::unordered_set<std::string> left(known.begin(), known.end());
  std::vector<Record> kept;
  kept.reserve(known.size());
  for (const Record& record : records)
    if (left.erase(record.szClientGuid) > 0) kept.push_back(record);
  records = std::move(kept);
  return true;
}

}  // namespace ledger

// Records a pending delete-client task for each GUID of the comma-separated
// text (no blanks; empty items are skipped), so that the agent server tells
// each removed client's agent when it next calls in; a GUID already pending
// is stamped again. One transaction. *marked is the number of GUIDs recorded
// and *error the error number:
//   2  text or an out argument null, no GUID in the text, or a GUID longer
//      than 39 characters (nothing recorded)
//   3  the database cannot be reached
bool DBMarkDeleteClientPendingTask(const char* guidsCommaJoined, uint32_t* marked, uint32_t* error);

// ---------------------------------------------------------------------------
// The remote installer's queue (the deployment and install-status pages)
//
// Every entry has one RemoteInstallStatus; status masks are ORs of them.
// ---------------------------------------------------------------------------

// Selector of the status calls: entries chosen by a status mask.
inline constexpr uint32_t kRmInstallByStatusMask = 3;

// Every queued machine, in queue order (by task id), as a list that goes
// back through DBFreeClientListForRmInstall; an empty queue is an empty list.
// Texts are cut to their fields at a UTF-8 character boundary. Fails with
// *list null: 2 list null, 3 the database cannot be reached.
bool DBGetClientListForRmInstall(std::vector<RemoteInstallTaskRecord>** list, uint32_t* error);

// Releases a list. Null is allowed.
void DBFreeClientListForRmInstall(std::vector<RemoteInstallTaskRecord>* list);

struct RmInstallListRelease {
  void operator()(std::vector<RemoteInstallTaskRecord>* p) const noexcept {
    DBFreeClientListForRmInstall(p);
  }
};
using RmInstallList = std::unique_ptr<std::vector<RemoteInstallTaskRecord>, RmInstallListRelease>;

// Queues every machine of the list as pending, stamped now, with its
// accounts in their order, in one transaction; an empty list succeeds. A
// machine already pending or in progress (same name and domain, without
// regard to case) is left out, read under the same write lock, so
// concurrent requests queue each machine once; a machine the list itself
// names more than once is queued once per entry (each an account to try).
// Fails, queuing nothing, with
//   2  list null, or a machine name empty or a text holding a NUL byte
//   3  the database cannot be reached
bool DBAddClientListToRmInstall(const std::vector<RemoteInstallClient>* list, uint32_t* error);

// Gives every entry whose status is in *statusMask the status `newStatus`
// (a pending entry also loses its error code), in one statement. `selector`
// must be kRmInstallByStatusMask; the reserved pointers must be null.
// Fails with
//   11 no entry has a status in the mask (callers count it as success)
//   2  selector, mask pointer or reserved argument wrong, or newStatus not
//      one RemoteInstallStatus
//   3  the database cannot be reached
bool DBUpdateRmInstallationStatus(uint32_t selector, const uint32_t* statusMask,
                                  const void* reserved1, uint32_t newStatus, uint32_t* error,
                                  const void* reserved2);

// Deletes every entry whose status is in *statusMask, with its accounts. A
// mask that selects nothing (0 included) deletes nothing and succeeds.
// Fails with 2 (selector, mask pointer or reserved argument wrong) or 3.
bool DBDeleteRmInstallData(uint32_t selector, const uint32_t* statusMask, const void* reserved,
                           uint32_t* error);
