// clientrows.h: the client table library. The pages read one client's row
// (whole, its agent head or its antivirus tail) and store the clients'
// action records; consolectl imports and exports whole clients. Group-wide
// client lists are ledger's and teamrules' (ledger_clients.h,
// teamrules_clients.h).
//
// Error numbers (store.h): 3 the database cannot be reached, 11 no client
// with that GUID, 2 a bad argument or a refused write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/systemtime.h"
#include "services/records/agent_records.h"
#include "services/records/client_action.h"
#include "services/records/client_table_record.h"

// ---------------------------------------------------------------------------
// One client's row. Each fills the caller's zeroed record and answers true;
// on failure the record is left zeroed and *error (when given) says why:
//   2  guid or record is null
//   3  the database cannot be reached
//   11 no client has that GUID (GUIDs compare exactly, as stored)
// ---------------------------------------------------------------------------

// The whole client-table row. wszPlatformName and wszProductName are cut to
// their fields; szInstallerLog is empty if the stored name does not fit.
bool GetClientTableRecByGUID(const char* guid, ClientTableRecord* record,
                             uint32_t* error = nullptr);

// The head of the row (GUID, computer name and the rest of the agent part).
bool GetClientAgentInfoByGUID(const char* guid, AgentInfoRecord* record, uint32_t* error = nullptr);

// The antivirus tail of the row, with byInstallerLog 1 when the client has
// sent an installer log and szInstallerLog its file name.
bool GetClientAVInfoByGUID(const char* guid, ClientAvInfoRecord* record, uint32_t* error = nullptr);

// ---------------------------------------------------------------------------
// Action records: one per client GUID and action type.
// ---------------------------------------------------------------------------

// Stores each element's type, status, time and detail as the action record
// of its GUID and type, all in one transaction. `mode` 1 is the first write
// of the records, 0 a rewrite of their statuses; both leave the records
// holding the given values (a rewrite of a record that is missing creates
// it) and both keep a stored rollback id. The GUID need not be a known
// client. An empty list succeeds. Fails, storing nothing, with
//   2  list null, mode not 0 or 1, a GUID empty or unterminated in its field
//   3  the database cannot be reached
bool SetClientActionInfo(const std::vector<ClientActionInfo>* list, uint32_t mode, uint32_t* error);

namespace clientrows {

// ---------------------------------------------------------------------------
// Whole clients, for consolectl import and export.
// ---------------------------------------------------------------------------

// Everything the store keeps of one client. Texts are UTF-8; calendar times
// are the client's own readings, all zero when unknown.
struct ClientData {
  std::string guid;      // 1 to 39 characters
  uint16_t groupId = 1;  // an existing console group
  // The client's own policy; empty when it follows its group's policy.
  std::optional<uint16_t> policyId;
  std::string computerName;
  std::string domainName;
  uint32_t defaultIp = 0;  // IPv4, lowest byte is the first dotted number
  uint32_t clientIp = 0;
  uint32_t roamingIp = 0;
  std::string macAddress[3];  // each at most 17 characters ("00-11-22-33-44-55")
  uint32_t installFlags = 0;  // ClientInstallFlags
  uint32_t statusFlags = 0;   // ClientStatusFlags
  uint8_t roaming = 0;        // kClientRoamingBit
  uint8_t clientAttribute = 0;
  int16_t osPlatform = 0;  // OsPlatform
  std::string platformName;
  uint16_t avInstalled = 0;  // 1 when the antivirus is installed
  bool installerLogSent = false;
  // A file name in the installer-log directory: at most 13 bytes, no path
  // separator, not "." or "..".
  std::string installerLogName;
  std::string productName;
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  uint16_t servicePack = 0;
  uint32_t featureFlags = 0;  // ProtectionFeatureFlags
  // All zero, or year 1601..30827, month 1..12, day 1..31, a time of day and
  // milliseconds below 1000. The day of the week is not stored: reads compute it.
  SYSTEMTIME lastConnected{};
  SYSTEMTIME installDate{};
  SYSTEMTIME virusDbDate{};
  SYSTEMTIME lastScanTime{};
};

// Stores the clients, replacing any stored client of the same GUID, in one
// transaction: all or nothing. Fails with
//   2  a client breaks a rule above (error text names the GUID and the
//      field when `what` is given), holds a NUL byte in a text, names a
//      group or policy that does not exist, or two clients share a GUID
//   3  the database cannot be reached
bool PutClients(const std::vector<ClientData>& clients, uint32_t* error,
                std::string* what = nullptr);

// Every stored client, ordered by GUID. Error 3 when the database cannot be
// reached.
bool GetAllClients(std::vector<ClientData>& clients, uint32_t* error);

// An action record as stored, with the update rollback id that the agent
// server reports (ClientActionInfo has no place for it).
struct ClientActionData {
  std::string guid;  // 1 to 39 characters
  uint32_t actionType = 0;
  uint32_t actionStatus = 0;
  int64_t actionTime = 0;  // seconds since 1970-01-01 UTC
  uint32_t actionDetail = 0;
  uint32_t rollbackId = 0;
};

// Stores the action records, replacing the stored record of the same GUID
// and type, in one transaction. Error 2 for an empty, longer than 39 or
// NUL-holding GUID, 3 when the database cannot be reached.
bool PutClientActions(const std::vector<ClientActionData>& actions, uint32_t* error);

// Every stored action record, ordered by GUID and type. Error 3 as above.
bool GetAllClientActions(std::vector<ClientActionData>& actions, uint32_t* error);

}  // namespace clientrows
