// inventory.h: the asset inventory library: what the agents reported about
// each client's computer (system, hardware, installed programs, installed
// updates), the asset client lists of a group, and the import and export of
// inventory for consolectl. Records are in services/records/asset_records.h.
//
// Calls keep the shape the programs expect: a boolean result and a 32-bit
// error number as the last argument. Error numbers (service_errors.h):
//   1  no such client or nothing stored, where said
//   2  bad argument (null out argument, GUID too long, bad data)
//   3  the database cannot be reached
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/records/asset_records.h"
#include "services/service_errors.h"

namespace inventory {

// A client GUID is at most this many bytes (the pages' 260-byte buffer less
// its terminator); a longer one names no client and is refused, not cut.
inline constexpr size_t kGuidMax = 259;

}  // namespace inventory

// The sections of `clientGuid`'s inventory that `mask` asks for (bits of
// AssetSection) and the client reported; each out argument receives its
// section or null when it is absent. A list section reported empty is an
// empty list, not null. A client that reported nothing (or no such client)
// is a success with all four null. Release with FreeSystemAssets. Errors:
// 2 a null GUID or out argument, or a GUID longer than kGuidMax; 3. On
// failure all four are null.
bool GetSystemAssets(const char* clientGuid, uint32_t mask, AssetSystem** system,
                     AssetHardware** hardware, AssetSoftwareList** software,
                     AssetUpdateList** updates, uint32_t* error);

// Releases what GetSystemAssets handed out and nulls the pointers. Nulls
// are allowed.
void FreeSystemAssets(AssetSystem** system, AssetHardware** hardware, AssetSoftwareList** software,
                      AssetUpdateList** updates);

namespace inventory {

// Owns the four sections of one GetSystemAssets call.
class SystemAssets {
 public:
  SystemAssets() = default;
  SystemAssets(const SystemAssets&) = delete;
  SystemAssets& operator=(const SystemAssets&) = delete;
  ~SystemAssets() { FreeSystemAssets(&system, &hardware, &software, &updates); }

  AssetSystem* system = nullptr;
  AssetHardware* hardware = nullptr;
  AssetSoftwareList* software = nullptr;
  AssetUpdateList* updates = nullptr;
};

}  // namespace inventory

// The clients of `groupId` (0: the root of the tree) and, when
// `showSubGroups` is non-zero, of all groups below it, in the order of the
// client lists (by group, then computer name), as one list. On success with
// no client the list is empty and *error is 1. Release with FreeClientsInfo.
// Errors: 2 a null out argument; 3. On failure *clients is null.
bool AMGetClientsInfoGroupWise(uint16_t groupId, uint8_t showSubGroups,
                               std::vector<AssetClientInfo>** clients, uint32_t* error);
void FreeClientsInfo(std::vector<AssetClientInfo>** clients);

// The same clients as rows of the asset table download. On success with no
// client the list is empty and *error is 1. Release with
// FreeClientsInfoForCSV.
bool AMGetClientsInfoGroupWiseForCSV(uint16_t groupId, uint8_t showSubGroups,
                                     std::vector<AssetClientCsvInfo>** clients, uint32_t* error);
void FreeClientsInfoForCSV(std::vector<AssetClientCsvInfo>** clients);

namespace inventory {

struct ClientsInfoRelease {
  void operator()(std::vector<AssetClientInfo>* p) const noexcept { FreeClientsInfo(&p); }
};
using ClientsInfo = std::unique_ptr<std::vector<AssetClientInfo>, ClientsInfoRelease>;
struct ClientsInfoForCsvRelease {
  void operator()(std::vector<AssetClientCsvInfo>* p) const noexcept { FreeClientsInfoForCSV(&p); }
};
using ClientsInfoForCsv =
    std::unique_ptr<std::vector<AssetClientCsvInfo>, ClientsInfoForCsvRelease>;

// The rows of the two list calls handed to `visit` one at a time, in one
// record reused for every row, instead of a list of all of them (a 100,000
// client console's list is tens of megabytes). `visit` returns false to
// stop. Errors as the list calls (2 also for an empty `visit`); rows
// visited before a failure have been seen. *error is 1 when no row was
// visited.
bool VisitClientsInfo(uint16_t groupId, uint8_t showSubGroups,
                      const std::function<bool(const AssetClientInfo&)>& visit, uint32_t* error);
bool VisitClientsInfoForCsv(uint16_t groupId, uint8_t showSubGroups,
                            const std::function<bool(const AssetClientCsvInfo&)>& visit,
                            uint32_t* error);

// ---------------------------------------------------------------------------
// Import and export (consolectl)
// ---------------------------------------------------------------------------

// One client's whole inventory: the sections it reported.
struct ClientInventory {
  std::string guid;
  std::unique_ptr<AssetSystem> system;
  std::unique_ptr<AssetHardware> hardware;
  std::unique_ptr<AssetSoftwareList> software;
  std::unique_ptr<AssetUpdateList> updates;
};

// Replaces the stored inventory of each listed client with the given one,
// all or none (one transaction, a savepoint inside the caller's). Errors:
// 2 a GUID listed twice or naming no stored client (*what says which); 3.
bool PutInventory(const std::vector<ClientInventory>& inventories, uint32_t* error,
                  std::string* what = nullptr);

// Every stored inventory, ordered by client GUID. Error 3.
bool GetAllInventory(std::vector<ClientInventory>& inventories, uint32_t* error);

}  // namespace inventory
