// asset_records.h: the asset inventory of a client as the inventory library
// hands it out: its system, its hardware, its installed programs and its
// installed updates, and the rows of the asset client lists. Texts are
// UTF-8; instants are seconds since 1970 UTC, kUnknownTime when not known;
// sizes are bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int64_t kUnknownTime = -1;

// The sections of GetSystemAssets, as bits of its mask.
enum AssetSection : uint32_t {
  kAssetSystem = 1,
  kAssetHardware = 2,
  kAssetSoftware = 4,
  kAssetUpdates = 8,
  kAssetAllSections = 15,
};

// A dotted version of up to four numbers; a part not given is
// kAssetNoVersionPart (0xFFFFFFFF, what FormatVersionString reads as missing).
inline constexpr uint32_t kAssetNoVersionPart = 0xFFFFFFFFu;
struct AssetVersion {
  uint32_t parts[4] = {kAssetNoVersionPart, kAssetNoVersionPart, kAssetNoVersionPart,
                       kAssetNoVersionPart};
};

// Local account types and states as the agents report them.
enum AssetAccountType : uint32_t { kAccountGuest = 1, kAccountStandard = 2, kAccountAdmin = 3 };
enum AssetAccountStatus : int32_t { kAccountDisabled = 0, kAccountEnabled = 1 };

struct AssetAccount {
  std::string userName;
  uint32_t type = 0;
  int64_t lastLogon = kUnknownTime;
  int32_t status = 0;
};

struct AssetSystem {
  std::string computerName;
  std::string domain;  // the domain or, outside one, the workgroup
  std::string osName;
  AssetVersion osVersion;
  int32_t servicePack = 0;
  std::string systemType;  // "x64-based PC"
  std::string osManufacturer;
  std::string productKey;  // the last group of the product key only; empty when none
  std::vector<AssetAccount> accounts;
  int64_t systemOn = kUnknownTime;
  int64_t lastSystemOff = kUnknownTime;
};

struct AssetMemorySlot {
  std::string name;
  int64_t capacity = 0;
};

struct AssetVolume {
  std::string name;
  std::string fileSystem;
  int64_t capacity = 0;
  int64_t freeSpace = 0;
};

// Drive types as the agents report them (those of the client's system).
inline constexpr int32_t kDiskRemovable = 2;
inline constexpr int32_t kDiskLocal = 3;

struct AssetDisk {
  int32_t index = 0;
  int32_t type = kDiskLocal;
  std::vector<AssetVolume> volumes;
};

struct AssetNetworkAdapter {
  std::string name;
  std::string description;
  std::string physicalAddress;
  int32_t dhcpEnabled = 0;
  int32_t autoConfEnabled = 0;
  int32_t netBiosOverTcpIp = 0;
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
  std::vector<std::string> subnetMasks;
  std::vector<std::string> ipv4Gateways;
  std::vector<std::string> ipv6Gateways;
  std::vector<std::string> ipv4DnsServers;
  std::vector<std::string> ipv6DnsServers;
  std::vector<std::string> winsServers;
};

struct AssetPrinter {
  std::string name;
  std::string location;
};

struct AssetHardware {
  std::string manufacturer;
  std::string model;
  std::string board;
  std::string boardSerial;
  int32_t cpuCount = 0;
  std::string cpuVendor;
  std::string cpuName;
  std::string cpuFrequency;  // as reported ("3.60 GHz")
  std::string cpuVersion;    // as reported ("Intel64 Family 6 Model 158 Stepping 10")
  int64_t physicalMemory = 0;
  std::vector<AssetMemorySlot> memorySlots;
  int64_t virtualMemory = 0;
  std::vector<AssetDisk> disks;
  std::string biosManufacturer;
  std::string biosVersion;
  int64_t biosDate = kUnknownTime;
  std::vector<std::string> videoAdapters;
  std::vector<std::string> soundAdapters;
  std::vector<AssetNetworkAdapter> networkAdapters;
  std::vector<std::string> opticalDrives;
  std::vector<std::string> monitors;
  std::vector<AssetPrinter> printers;
};

// The licensing state of a program: 0 to 6 as the client's licensing
// service names them, kNoLicenseStatus when it has none.
inline constexpr uint32_t kNoLicenseStatus = 99999;
inline constexpr uint32_t kLastLicenseStatus = 6;

struct AssetProgram {
  std::string name;
  std::string publisher;
  int64_t size = 0;  // 0 or less: not known
  AssetVersion version;
  int64_t installedOn = kUnknownTime;
  std::string productKey;  // the last group only; empty when none
  uint32_t licenseStatus = kNoLicenseStatus;
};

struct AssetUpdate {
  std::string name;
  std::string publisher;
  int64_t installedOn = kUnknownTime;
};

using AssetSoftwareList = std::vector<AssetProgram>;
using AssetUpdateList = std::vector<AssetUpdate>;

// A row of the asset client list: eight texts and the client's status
// flags, in the order the library has always filled them.
struct AssetClientInfo {
  std::string groupName;     // 1: "" for the root group
  std::string guid;          // 2
  std::string computerName;  // 3
  std::string domain;        // 4: the inventory's domain or workgroup, else the client's domain
  std::string address;       // 5: the address the client lists show
  std::string osName;        // 6
  std::string policyName;    // 7
  std::string model;         // 8: the system model
  uint32_t statusFlags = 0;
};

// A row of the asset client table download.
struct AssetClientCsvInfo {
  std::string computerName;
  std::string domain;
  std::string address;
  std::string groupName;
  std::string policyName;
  std::string osName;
  std::string productKey;  // the last group only; empty when none
  std::string model;
  std::string manufacturer;
  std::string board;
  std::string processor;
  bool hardwareReported = false;  // false: the sizes below are not known
  int64_t physicalMemory = 0;
  int64_t diskCapacity = 0;  // all volumes of all disks
  int64_t diskFreeSpace = 0;
  int64_t systemOn = kUnknownTime;
  int64_t lastSystemOff = kUnknownTime;
};
