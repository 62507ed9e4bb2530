// console_inventory.h: the asset inventory in a console's data: its JSON
// form (the "inventory" section of the file, console_data.h) and the
// generated demo inventory.
//
//   "inventory": [{
//     "guid": "{...}",                      a client of the file or the console
//     "system": {"computerName": "WS-1", "domain": "CORP", "osName": "...",
//                "osVersion": "10.0.19045", "servicePack": 0,
//                "systemType": "x64-based PC", "osManufacturer": "...",
//                "productKey": "ABCDE",     the key's last group; "" for none
//                "accounts": [{"userName": "ann", "type": 3,
//                              "lastLogon": "2026-01-02 08:00:00", "status": 1}],
//                "systemOn": "...", "lastSystemOff": null},
//     "hardware": {"manufacturer", "model", "board", "boardSerial",
//                  "cpuCount", "cpuVendor", "cpuName", "cpuFrequency", "cpuVersion",
//                  "physicalMemory": 17179869184,
//                  "memorySlots": [{"name": "DIMM 0", "capacity": 8589934592}],
//                  "virtualMemory", "disks": [{"index": 0, "type": 3,
//                    "volumes": [{"name": "C:", "fileSystem": "NTFS",
//                                 "capacity": ..., "freeSpace": ...}]}],
//                  "biosManufacturer", "biosVersion", "biosDate",
//                  "videoAdapters": ["..."], "soundAdapters": [...],
//                  "networkAdapters": [{"name", "description", "physicalAddress",
//                    "dhcpEnabled": 1, "autoConfEnabled": 0, "netBiosOverTcpIp": 1,
//                    "ipv4": [...], "ipv6", "subnetMasks", "ipv4Gateways",
//                    "ipv6Gateways", "ipv4DnsServers", "ipv6DnsServers",
//                    "winsServers"}],
//                  "opticalDrives": [...], "monitors": [...],
//                  "printers": [{"name", "location"}]},
//     "programs": [{"name", "publisher", "size": 1048576, "version": "1.2.3",
//                   "installedOn": "2025-11-03 00:00:00", "productKey": "",
//                   "licenseStatus": 99999}],
//     "updates": [{"name", "publisher", "installedOn"}]}]
//
// A section left out was not reported; an empty list was reported empty.
// Times are instants in UTC, "YYYY-MM-DD HH:MM:SS", null when unknown.
// Import replaces the whole stored inventory of each listed client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/inventory.h"
#include "tools/consolectl/console_json.h"

namespace consolectl {

struct ConsoleData;

// Reads one entry at `path`; throws BadField (console_check.h) naming the
// first bad field.
inventory::ClientInventory ReadClientInventory(const Json& entry, const std::string& path);

// The section's JSON, entries in the given order.
Json InventoryJson(const std::vector<inventory::ClientInventory>& inventories);

// Inventory for the demo's clients: every client a system and hardware,
// tens of programs and updates; the first clients of a larger console
// thousands of programs and hundreds of updates. `now` as DemoOptions.
void AddDemoInventory(ConsoleData& data, uint64_t seed, int64_t now);

}  // namespace consolectl
