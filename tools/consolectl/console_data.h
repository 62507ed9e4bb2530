// console_data.h: a console's data as consolectl import, export and demo
// move it: the in-memory form (ConsoleData), its JSON file form
// (console_json.cpp), loading it into and reading it from the database
// through the service libraries (console_store.cpp), and the generated demo
// console (console_demo.cpp).
//
// The JSON file (UTF-8; every section optional on import, all written on
// export, in this order; unknown fields are refused):
//
//   {
//     "version": 1,
//     "policies": [{"id": 2, "name": "Servers"}],
//     "groups": [{"id": 2, "parent": 1, "name": "Sales", "guid": "{...}", "policy": 2}],
//     "administrators": [{"guid": "{...}", "name": "Ann", "groups": [2, 3]}],
//     "clients": [{
//       "guid": "{...}", "group": 2, "policy": null,
//       "computerName": "WS-0001", "domainName": "CORP",
//       "ipAddress": "10.0.0.5", "clientIp": "10.0.0.5", "roamingIp": "0.0.0.0",
//       "macAddresses": ["00-1A-2B-3C-4D-5E", "", ""],
//       "installFlags": 1, "statusFlags": 1, "roaming": 0, "clientAttribute": 0,
//       "osPlatform": 0, "platformName": "Windows 10", "avInstalled": 1,
//       "installerLogSent": false, "installerLog": "",
//       "productName": "...", "versionMajor": 12, "versionMinor": 1, "servicePack": 0,
//       "featureFlags": 7,
//       "lastConnected": "2024-05-01 09:30:00", "installDate": null,
//       "virusDbDate": "2024-04-30 22:00:00.250", "lastScanTime": null}],
//     "actions": [{"guid": "{...}", "type": 1, "status": 1,
//                  "time": "2024-05-01 09:31:00", "detail": 0, "rollbackId": 0}],
//     "incidents": [{"guid": "{...}", "time": "2024-05-01 08:15:00",
//                    "virusName": "EICAR-Test-File"}],
//     "settings": [{"type": 5, "hex": "0100000000100000..."}],
//     "dlp": {"stored": {...}, "alternative": {...}},
//     "patchScanNow": {"scanMode": 1, "scanPriority": 2},
//     "patchServers": [{"id": 1, "settingsHex": "...", "summaryHex": "..."}],
//     "uploadInfo": {"hex": "0001..."}
//     "inventory": [{"guid": "{...}", "system": {...}, ...}]   console_inventory.h
//   }
//
// - Ids, flags and codes are JSON numbers (whole, in the field's range).
// - IPv4 addresses are dotted ("0.0.0.0" for none); the stored word holds
//   the first number in its lowest byte.
// - Client calendar times are the client's own readings, "YYYY-MM-DD
//   HH:MM:SS" with ".mmm" when the milliseconds are not 0, null when
//   unknown. Action times are instants, written in UTC as "YYYY-MM-DD
//   HH:MM:SS".
// - A setting is its type and its record's bytes as hexadecimal (two digits
//   a byte, either case on import, lower case on export), exactly the
//   type's record size.
// - Incidents are the viruses found on clients, a client's incident of one
//   time and name listed once; their GUID need not be a client in the file.
// - References (a group's parent and policy, a client's group and policy,
//   an administrator's groups) name entries of the same file, or root group
//   1 and default policy 1, which every console has. Group 1 is the root:
//   listed, it has "parent": null and renames the root or changes its policy.
// - Import merges: the file's entries replace stored ones of the same id,
//   GUID, (GUID, type), (GUID, time, virus name) or setting type; nothing
//   else is removed.
// - "dlp": the DLP scan settings, "stored" (what the page saves) and
//   "alternative", each present only when stored.
// - "patchScanNow": the patch page's scan mode and priority, present only
//   when stored. "patchServers": each patch-management server by id, its
//   280-byte settings and 121-byte summary records as hexadecimal; an
//   imported id replaces the stored server of that id. "uploadInfo": the
//   145-byte global upload-information record, present only when stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/clientrows.h"
#include "services/consoleprefs.h"
#include "services/featuregate.h"
#include "services/incidents.h"
#include "services/inventory.h"
#include "services/teamrules_import.h"

namespace consolectl {

struct PolicyData {
  uint16_t id = 0;
  std::string name;
};

struct AdminData {
  std::string guid;
  std::string name;
  std::vector<uint16_t> groups;  // group ids, ascending on export
};

struct ConsoleData {
  std::vector<PolicyData> policies;
  std::vector<teamrules::GroupData> groups;
  std::vector<AdminData> admins;
  std::vector<clientrows::ClientData> clients;
  std::vector<clientrows::ClientActionData> actions;
  std::vector<incidents::VirusIncident> incidents;
  std::vector<consoleprefs::RawSetting> settings;  // recordFormat not used
  std::optional<DlpOnDemandSettings> dlpStored;
  std::optional<DlpOnDemandSettings> dlpAlternative;
  std::optional<PatchScanNowSettings> patchScanNow;
  std::vector<consoleprefs::PMServerData> patchServers;
  std::optional<std::string> uploadInfo;              // kUploadInfoSize bytes
  std::vector<inventory::ClientInventory> inventory;  // console_inventory.h
};

// Reads and checks a whole file's text. False with a one-line message in
// *error naming the first bad field by its JSON path, in the order of the
// sections above ("clients[3].ipAddress: not an IPv4 address").
bool ParseConsoleJson(const std::string& text, ConsoleData& data, std::string* error);

// "YYYY-MM-DD HH:MM:SS" in UTC as seconds since 1970 (the form of action
// times); false for other text.
bool ParseUtcTime(const std::string& text, int64_t* seconds);

// The file's text for `data` (two-space indentation, a final line break).
std::string ConsoleJson(const ConsoleData& data);

// Checks `data` as ParseConsoleJson does (the demo's generated data goes
// through the same rules as a file). False with the first bad field.
bool CheckConsoleData(const ConsoleData& data, std::string* error);

// Stores everything in one transaction through the service libraries: all
// or nothing. Groups are written parents first. False with a one-line
// message when a library refuses (e.g. a group name a stored sibling has).
bool LoadConsole(const ConsoleData& data, std::string* error);

// Reads everything the file format holds, in one transaction.
bool ReadConsole(ConsoleData& data, std::string* error);

struct DemoOptions {
  uint32_t clients = 0;
  uint32_t groups = 0;  // 0: clients / 50, at least 1, at most 200
  uint64_t seed = 1;
  int64_t now = 0;  // seconds since 1970 UTC; dates are spread before it
};

// A realistic console: the same options give the same data.
ConsoleData MakeDemoConsole(const DemoOptions& options);

}  // namespace consolectl
