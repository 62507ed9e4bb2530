// console_demo_inventory.cpp: the demo console's asset inventory: every
// client a system and hardware that fit its name and platform, tens of
// programs and updates with every licence state and the "-" cases (no
// publisher, no size, no key), a few clients without programs or updates
// reported, and on the first clients of a larger console 2,000 programs and
// 500 updates. The same seed gives the same inventory.
#include <cstdio>
#include <string>

#include "tools/consolectl/console_data.h"
#include "tools/consolectl/console_inventory.h"

namespace consolectl {
namespace {

// SplitMix64, as the rest of the demo.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool Percent(uint32_t p) { return Below(100) < p; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

constexpr int64_t kDay = 86400;
constexpr int64_t kGiB = int64_t{1} << 30;

constexpr const char* kMakers[][2] = {
    {"Dell Inc.", "OptiPlex 7090"},   {"Dell Inc.", "Latitude 5540"},
    {"LENOVO", "ThinkPad T14 Gen 3"}, {"HP", "EliteDesk 800 G6"},
    {"HP", "ProBook 450 G9"},         {"Microsoft Corporation", "Surface Laptop 5"}};
constexpr const char* kCpus[][3] = {
    {"GenuineIntel", "Intel(R) Core(TM) i5-10500 CPU @ 3.10GHz", "3.10 GHz"},
    {"GenuineIntel", "Intel(R) Core(TM) i7-1265U", "2.70 GHz"},
    {"AuthenticAMD", "AMD Ryzen 5 PRO 5650U with Radeon Graphics", "2.30 GHz"},
    {"GenuineIntel", "Intel(R) Xeon(R) Silver 4310 CPU @ 2.10GHz", "2.10 GHz"}};
constexpr const char* kVideo[] = {"Intel(R) UHD Graphics 630", "Intel(R) Iris(R) Xe Graphics",
                                  "AMD Radeon(TM) Graphics", "NVIDIA T400 4GB"};
constexpr const char* kSound[] = {"Realtek High Definition Audio", "Intel(R) Display Audio",
                                  "Realtek(R) Audio"};
constexpr const char* kMonitors[] = {"Generic PnP Monitor", "DELL P2422H", "HP E24 G4",
                                     "LEN T24i-20"};
constexpr const char* kPrograms[][2] = {
    {"Mozilla Firefox (x64 en-US)", "Mozilla"},
    {"Google Chrome", "Google LLC"},
    {"Microsoft Office Professional Plus 2021", "Microsoft Corporation"},
    {"7-Zip 23.01 (x64)", "Igor Pavlov"},
    {"Notepad++ (64-bit x64)", "Notepad++ Team"},
    {"Adobe Acrobat Reader DC", "Adobe Systems Incorporated"},
    {"VLC media player", "VideoLAN"},
    {"Microsoft Visual C++ 2015-2022 Redistributable (x64)", "Microsoft Corporation"},
    {"Zoom Workplace", "Zoom Video Communications, Inc."},
    {"Git", "The Git Development Community"},
    {"Python 3.12.1 (64-bit)", "Python Software Foundation"},
    {"Line-of-business tool", ""},
    {"PuTTY release 0.80 (64-bit)", "Simon Tatham"},
    {"WinSCP 6.1.2", "Martin Prikryl"},
    {"Microsoft Teams", "Microsoft Corporation"},
    {"OpenVPN Connect", "OpenVPN Inc."},
};

std::string Text(const char* format, uint32_t a, uint32_t b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string KeyGroup(Random& r) {
  static constexpr char kChars[] = "BCDFGHJKMPQRTVWXY2346789";
  std::string key;
  for (int i = 0; i < 5; ++i) key += kChars[r.Below(sizeof kChars - 1)];
  return key;
}

AssetVersion Version(uint32_t a, uint32_t b, uint32_t c = kAssetNoVersionPart,
                     uint32_t d = kAssetNoVersionPart) {
  AssetVersion v;
  v.parts[0] = a;
  v.parts[1] = b;
  v.parts[2] = c;
  v.parts[3] = d;
  return v;
}

std::unique_ptr<AssetSystem> MakeSystem(Random& r, const clientrows::ClientData& c, int64_t now) {
  auto s = std::make_unique<AssetSystem>();
  s->computerName = c.computerName;
  s->domain = c.domainName.empty() ? "WORKGROUP" : c.domainName;
  s->osName = c.platformName;
  const bool server = c.platformName.find("Server") != std::string::npos;
  s->osVersion = Version(10, 0, server ? 20348 : (r.Percent(60) ? 22631 : 19045));
  s->systemType = "x64-based PC";
  s->osManufacturer = "Microsoft Corporation";
  if (!r.Percent(15)) s->productKey = KeyGroup(r);
  s->accounts.push_back({"Administrator", kAccountAdmin, now - r.Below(90) * kDay,
                         r.Percent(70) ? kAccountDisabled : kAccountEnabled});
  s->accounts.push_back({"Guest", kAccountGuest, kUnknownTime, kAccountDisabled});
  s->accounts.push_back({"user" + std::to_string(r.Below(900) + 100), kAccountStandard,
                         now - r.Below(7 * kDay), kAccountEnabled});
  s->systemOn = now - r.Below(5 * kDay);
  s->lastSystemOff = r.Percent(10) ? kUnknownTime : s->systemOn - r.Below(3 * kDay) - 60;
  return s;
}

std::unique_ptr<AssetHardware> MakeHardware(Random& r, uint32_t i, int64_t now) {
  auto h = std::make_unique<AssetHardware>();
  const auto& maker = r.Pick(kMakers);
  h->manufacturer = maker[0];
  h->model = maker[1];
  h->board = Text("0%XN%02u", 0x6A + r.Below(6), r.Below(100));
  h->boardSerial = Text("/CN%08X/", r.Below(0x7FFFFFFF));
  const auto& cpu = r.Pick(kCpus);
  h->cpuCount = r.Percent(10) ? 2 : 1;
  h->cpuVendor = cpu[0];
  h->cpuName = cpu[1];
  h->cpuFrequency = cpu[2];
  h->cpuVersion = Text("Family 6 Model %u Stepping %u", 140 + r.Below(20), r.Below(12));
  const uint32_t slots = 1 + r.Below(2);
  const int64_t slotSize = (r.Percent(50) ? 8 : 16) * kGiB;
  for (uint32_t s = 0; s < slots; ++s) h->memorySlots.push_back({Text("DIMM %u", s), slotSize});
  h->physicalMemory = slotSize * slots;
  h->virtualMemory = h->physicalMemory + (r.Percent(50) ? 4 : 8) * kGiB;
  AssetDisk system{0, kDiskLocal, {}};
  const int64_t disk = (r.Percent(50) ? 256 : 512) * kGiB;
  system.volumes.push_back({"C:", "NTFS", disk - kGiB / 2, disk / 10 + r.Below(1 << 30) * 64ll});
  if (r.Percent(30)) system.volumes.push_back({"D:", "NTFS", 100 * kGiB, 60 * kGiB});
  h->disks.push_back(std::move(system));
  if (r.Percent(15))
    h->disks.push_back({1, kDiskRemovable, {{"E:", "FAT32", 32 * kGiB, 12 * kGiB}}});
  h->biosManufacturer = maker[0];
  h->biosVersion = Text("1.%u.%u", r.Below(30), r.Below(10));
  h->biosDate = now - (200 + r.Below(900)) * kDay;
  h->videoAdapters.push_back(r.Pick(kVideo));
  h->soundAdapters.push_back(r.Pick(kSound));
  AssetNetworkAdapter a;
  a.name = Text("{%08X-1C2B-4D5E-8F90-%012X}", i, r.Below(0x7FFFFFFF));
  a.description =
      r.Percent(50) ? "Intel(R) Ethernet Connection (7) I219-LM" : "Intel(R) Wi-Fi 6E AX211 160MHz";
  a.physicalAddress = Text("00-1A-%02X-%02X-00-01", (i >> 8) & 0xFF, i & 0xFF);
  a.dhcpEnabled = r.Percent(85) ? 1 : 0;
  a.autoConfEnabled = a.dhcpEnabled;
  a.netBiosOverTcpIp = r.Percent(60) ? 1 : 0;
  a.ipv4.push_back(Text("10.%u.%u.", (i >> 8) & 0xFF, i & 0xFF) + "1");
  a.ipv6.push_back(Text("fe80::%x:%x", r.Below(0xFFFF), i & 0xFFFF));
  a.subnetMasks.push_back("255.255.0.0");
  a.ipv4Gateways.push_back("10.0.0.1");
  a.ipv4DnsServers = {"10.0.0.2", "10.0.0.3"};
  if (r.Percent(20)) a.winsServers.push_back("10.0.0.4");
  h->networkAdapters.push_back(std::move(a));
  if (r.Percent(20)) h->opticalDrives.push_back("HL-DT-ST DVD+-RW GU90N");
  h->monitors.push_back(r.Pick(kMonitors));
  if (r.Percent(40)) h->printers.push_back({"Floor 2 Printer", "Building A, floor 2"});
  if (r.Percent(20)) h->printers.push_back({"Microsoft Print to PDF", ""});
  return h;
}

std::unique_ptr<AssetSoftwareList> MakePrograms(Random& r, uint32_t count, int64_t now) {
  auto list = std::make_unique<AssetSoftwareList>();
  list->reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    const auto& p = kPrograms[k % std::size(kPrograms)];
    AssetProgram program;
    program.name = k < std::size(kPrograms) ? std::string(p[0])
                                            : std::string(p[0]) + " component " +
                                                  std::to_string(k / std::size(kPrograms));
    program.publisher = p[1];
    program.size = r.Percent(20) ? 0 : int64_t{1024} * (64 + r.Below(900000));
    program.version = Version(1 + r.Below(30), r.Below(10), r.Below(5000), r.Below(100));
    program.installedOn = now - (1 + r.Below(700)) * kDay;
    // Office-like programs carry a key and a licence state; the rest none.
    if (k % std::size(kPrograms) == 2) {
      program.productKey = KeyGroup(r);
      program.licenseStatus = r.Below(kLastLicenseStatus + 1);
    }
    list->push_back(std::move(program));
  }
  return list;
}

std::unique_ptr<AssetUpdateList> MakeUpdates(Random& r, uint32_t count, int64_t now) {
  auto list = std::make_unique<AssetUpdateList>();
  list->reserve(count);
  for (uint32_t k = 0; k < count; ++k)
    list->push_back({"KB" + std::to_string(5000000 + r.Below(60000)),
                     r.Percent(90) ? "Microsoft Corporation" : "",
                     now - (1 + r.Below(400)) * kDay});
  return list;
}

}  // namespace

void AddDemoInventory(ConsoleData& data, uint64_t seed, int64_t now) {
  Random r(seed ^ 0xA55E7ull);
  const bool large = data.clients.size() >= 100;
  for (uint32_t i = 0; i < data.clients.size(); ++i) {
    const clientrows::ClientData& c = data.clients[i];
    // Inventory comes from the Windows agents only.
    if (c.platformName.find("Windows") == std::string::npos) continue;
    inventory::ClientInventory inv;
    inv.guid = c.guid;
    inv.system = MakeSystem(r, c, now);
    inv.hardware = MakeHardware(r, i, now);
    const bool heavy = large && i < 3;
    if (!r.Percent(3)) inv.software = MakePrograms(r, heavy ? 2000 : 5 + r.Below(20), now);
    if (!r.Percent(3)) inv.updates = MakeUpdates(r, heavy ? 500 : 2 + r.Below(10), now);
    data.inventory.push_back(std::move(inv));
  }
}

}  // namespace consolectl
