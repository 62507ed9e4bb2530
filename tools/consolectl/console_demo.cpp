// console_demo.cpp: a generated console that looks like a real one: a
// group tree, a few policies and group administrators, clients in every
// status on both platforms (with and without antivirus, assorted versions,
// virus databases and scans of the last weeks, some older than 72 hours),
// action records of several types and default settings. A small generator
// of our own makes the same data from the same seed on every build.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "services/records/client_action.h"
#include "services/records/client_codes.h"
#include "services/records/scan_settings.h"
#include "tools/consolectl/console_data.h"
#include "tools/consolectl/console_inventory.h"

namespace consolectl {
namespace {

// SplitMix64: tiny, fast, and fixed by its definition (std:: distributions
// may differ between library versions).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= value < n (n > 0).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool Percent(uint32_t p) { return Below(100) < p; }

 private:
  uint64_t state_;
};

std::string Guid(Random& r) {
  const uint64_t a = r.Next(), b = r.Next();
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-4%03X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

// The client's local reading of an instant (the demo's clients keep UTC).
SYSTEMTIME Calendar(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  // H. Hinnant's civil_from_days.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(m);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(rest / 3600);
  t.wMinute = static_cast<uint16_t>(rest / 60 % 60);
  t.wSecond = static_cast<uint16_t>(rest % 60);
  return t;
}

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

constexpr const char* kGroupNames[] = {
    "Headquarters", "Sales", "Engineering", "Finance", "Support", "Marketing", "Warehouse",
    "Laboratory",   "Legal", "Servers",     "Laptops", "Kiosks",  "Branch",    "Training"};

enum class Status { kOnline, kOffline, kDisconnected, kRoaming };

clientrows::ClientData MakeClient(Random& r, uint32_t i, const DemoOptions& o,
                                  const std::vector<uint16_t>& groupIds,
                                  const std::vector<uint16_t>& policyIds) {
  clientrows::ClientData c;
  c.guid = Guid(r);
  c.groupId = groupIds[r.Below(static_cast<uint32_t>(groupIds.size()))];
  if (r.Percent(10)) c.policyId = policyIds[r.Below(static_cast<uint32_t>(policyIds.size()))];

  // The first clients take every status, platform and antivirus case once.
  const Status status = i < 4           ? static_cast<Status>(i)
                        : r.Percent(55) ? Status::kOnline
                        : r.Percent(50) ? Status::kOffline
                        : r.Percent(50) ? Status::kDisconnected
                                        : Status::kRoaming;
  const bool windows = i < 4 ? i % 2 == 0 : r.Percent(85);
  const bool server = windows && r.Percent(10);
  const bool av = i < 4 ? i != 3 : r.Percent(85);

  char name[32];
  std::snprintf(name, sizeof name, "%s-%06u", server ? "SRV" : windows ? "WS" : "MAC", i + 1);
  c.computerName = name;
  c.domainName = windows ? (r.Percent(80) ? "CORP" : "LAB") : "";
  const uint32_t host = i + 10;  // 10.x.y.z, never .0 in the lowest part
  c.defaultIp =
      10u | ((host >> 16) & 0xFF) << 8 | ((host >> 8) & 0xFF) << 16 | ((host & 0xFF) | 1u) << 24;
  c.clientIp = c.defaultIp;
  std::snprintf(name, sizeof name, "00-1A-%02X-%02X-%02X-%02X", (i >> 24) & 0xFF, (i >> 16) & 0xFF,
                (i >> 8) & 0xFF, i & 0xFF);
  c.macAddress[0] = name;
  if (r.Percent(15)) {
    std::snprintf(name, sizeof name, "00-1B-%02X-%02X-%02X-%02X", (i >> 24) & 0xFF,
                  (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    c.macAddress[1] = name;
  }

  const int64_t now = o.now;
  switch (status) {
    case Status::kOnline:
      c.statusFlags = ClientStatusFlags::kOnline;
      c.lastConnected = Calendar(now - r.Below(30 * 60));
      break;
    case Status::kOffline:
      c.lastConnected = Calendar(now - kHour - r.Below(20 * kDay));
      break;
    case Status::kDisconnected:
      c.statusFlags = ClientStatusFlags::kDisconnected;
      if (r.Percent(30)) c.statusFlags |= ClientStatusFlags::kOnline;  // disconnected wins
      c.lastConnected = Calendar(now - 2 * kHour - r.Below(40 * kDay));
      break;
    case Status::kRoaming:
      c.statusFlags = ClientStatusFlags::kRoamingOnline;
      c.roaming = kClientRoamingBit;
      c.roamingIp = 203u | 0u << 8 | 113u << 16 | (1 + r.Below(254)) << 24;
      c.clientIp = c.roamingIp;
      c.lastConnected = Calendar(now - r.Below(2 * kHour));
      break;
  }
  if (r.Percent(3)) c.statusFlags |= ClientStatusFlags::kPatchExcluded;

  c.osPlatform = windows ? OsPlatform::kWindows : OsPlatform::kOther2;
  c.platformName = !windows        ? (r.Percent(50) ? "macOS 14 Sonoma" : "macOS 13 Ventura")
                   : server        ? "Windows Server 2022 Standard"
                   : r.Percent(70) ? "Windows 11 Enterprise"
                                   : "Windows 10 Pro";
  c.installDate = Calendar(now - 30 * kDay - r.Below(400) * kDay - r.Below(kDay));
  c.productName = "Endpoint Protection Agent";
  c.versionMajor = static_cast<uint16_t>(windows ? 12 + r.Below(2) : 4);
  c.versionMinor = static_cast<uint16_t>(r.Below(6));
  c.servicePack = static_cast<uint16_t>(r.Below(3));
  if (av) {
    c.installFlags = ClientInstallFlags::kAvInstalled;
    c.avInstalled = 1;
    c.featureFlags = 0x1 | (r.Percent(60) ? 0x2 : 0) | (r.Percent(40) ? 0x4 : 0);
    // Mostly fresh, a tail of old databases (over 72 hours) up to 5 weeks.
    const int64_t age = r.Percent(75) ? r.Below(72 * kHour) : 72 * kHour + r.Below(32 * kDay);
    c.virusDbDate = Calendar(now - age);
    if (!r.Percent(10)) c.lastScanTime = Calendar(now - r.Below(21 * kDay));
  }
  if (windows && r.Percent(20)) c.installFlags |= ClientInstallFlags::kTuneupAvailable;
  if (r.Percent(2)) c.installFlags |= ClientInstallFlags::kNotSelectable;
  if (r.Percent(4)) {
    c.installerLogSent = true;
    std::snprintf(name, sizeof name, "i%07u.log", i % 10000000);
    c.installerLogName = name;
  }
  return c;
}

}  // namespace

ConsoleData MakeDemoConsole(const DemoOptions& o) {
  Random r(o.seed);
  ConsoleData data;
  data.policies = {{2, "Workstations"}, {3, "Servers"}, {4, "Laptops (strict)"}};
  std::vector<uint16_t> policyIds = {1, 2, 3, 4};

  uint32_t groupCount = o.groups;
  if (groupCount == 0) groupCount = std::min<uint32_t>(200, std::max<uint32_t>(1, o.clients / 50));
  groupCount = std::min<uint32_t>(groupCount, 65534);
  std::vector<uint16_t> groupIds = {1};
  const uint32_t topLevel = std::max<uint32_t>(1, std::min<uint32_t>(groupCount, 8));
  for (uint32_t k = 0; k < groupCount; ++k) {
    teamrules::GroupData g;
    g.id = static_cast<uint16_t>(k + 2);
    // A few top-level groups, the rest below an earlier group.
    g.parentId = k < topLevel ? 1 : groupIds[1 + r.Below(k)];
    g.name = std::string(kGroupNames[k % std::size(kGroupNames)]) + " " + std::to_string(k + 1);
    g.guid = Guid(r);
    g.policyId = policyIds[r.Below(static_cast<uint32_t>(policyIds.size()))];
    data.groups.push_back(g);
    groupIds.push_back(g.id);
  }
  // Clients mostly sit in the groups made here, a few in the root.
  std::vector<uint16_t> clientGroups(groupIds.begin() + (groupIds.size() > 1 ? 1 : 0),
                                     groupIds.end());
  if (groupIds.size() > 1 && o.clients > 50) clientGroups.push_back(1);

  data.admins.push_back({Guid(r), "Regional Administrator North", {}});
  data.admins.push_back({Guid(r), "Regional Administrator South", {}});
  for (size_t k = 1; k < groupIds.size() && k <= 6; ++k)
    data.admins[k % 2].groups.push_back(groupIds[k]);

  data.clients.reserve(o.clients);
  for (uint32_t i = 0; i < o.clients; ++i)
    data.clients.push_back(MakeClient(r, i, o, clientGroups, policyIds));

  // Action records for about a fifth of the clients, of several types.
  static constexpr uint32_t kTypes[] = {kActionScan,     kActionUpdate,    kActionTuneup,
                                        kActionVulnScan, kActionPatchScan, kActionRollback};
  static constexpr uint32_t kStatuses[] = {kActionStarted, kActionStopRequested,
                                           kActionStartNotifyFailed, kActionNotSupported};
  for (const auto& c : data.clients) {
    if (!r.Percent(20)) continue;
    clientrows::ClientActionData a;
    a.guid = c.guid;
    a.actionType = kTypes[r.Below(std::size(kTypes))];
    a.actionStatus = kStatuses[r.Below(std::size(kStatuses))];
    a.actionTime = o.now - r.Below(7 * kDay);
    if (a.actionType == kActionUpdate) a.actionDetail = kActionDetailUpdate;
    if (a.actionType == kActionRollback) {
      a.actionDetail = kActionDetailRollback;
      a.rollbackId = 1 + r.Below(1000);
    }
    data.actions.push_back(a);
  }

  // The settings pages' start values.
  const auto setting = [&](uint32_t type, std::string bytes) {
    data.settings.push_back({type, consoleprefs::kRecordFormat, std::move(bytes)});
  };
  ClientInstallSettings install{};
  install.dwBandwidth = 1024;
  setting(kSettingClientInstall,
          std::string(reinterpret_cast<const char*>(&install), sizeof install));
  OnDemandScanSettings scan{};
  scan.byScanType = 1;
  scan.byScanMode = 1;
  scan.bScanArchiveFile = 1;
  scan.byScanArchiveLevel = 2;
  scan.bScanAntiMalware = 1;
  scan.byScanPriority = 2;
  setting(kSettingOnDemandScan, std::string(reinterpret_cast<const char*>(&scan), sizeof scan));
  setting(kSettingTuneup, std::string(1, static_cast<char>(kTuneupDiskCleanup)));
  setting(kSettingAppControl, std::string("\x01\x02", 2));
  setting(kSettingVulnScan, std::string("\x01\x02", 2));
  setting(kSettingRwRemoval, std::string(1, '\x01'));
  data.dlpStored = DlpOnDemandSettings{};
  AddDemoInventory(data, o.seed, o.now);
  return data;
}

}  // namespace consolectl
