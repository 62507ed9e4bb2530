// console_inventory_json.cpp: the "inventory" section of a console's JSON
// file (format in console_inventory.h), read field by field with the first
// bad field reported, and written in a fixed field order.
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "services/inventory_internal.h"
#include "tools/consolectl/console_check.h"
#include "tools/consolectl/console_data.h"
#include "tools/consolectl/console_inventory.h"

namespace consolectl {
namespace {

// The longest text of a field, as the library stores it.
constexpr size_t kTextMax = 1024;

std::string At(const std::string& path, std::string_view key) {
  return path + "." + std::string(key);
}

std::string At(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// An object whose members are all among `known`.
const Json& Object(const Json& j, const std::string& path,
                   std::initializer_list<std::string_view> known) {
  if (!j.is_object()) ThrowBad(path, "not an object");
  for (const auto& item : j.items()) {
    bool ok = false;
    for (std::string_view k : known) ok = ok || item.key() == k;
    if (!ok) ThrowBad(At(path, item.key()), "unknown field");
  }
  return j;
}

const Json* Find(const Json& o, std::string_view key) {
  const auto it = o.find(std::string(key));
  return it == o.end() ? nullptr : &*it;
}

void ReadText(const Json& o, const std::string& path, std::string_view key, std::string& out) {
  const Json* j = Find(o, key);
  if (!j) return;
  if (!j->is_string()) ThrowBad(At(path, key), "not a text");
  const std::string& s = j->get_ref<const std::string&>();
  if (s.find('\0') != std::string::npos) ThrowBad(At(path, key), "holds a NUL character");
  if (s.size() > kTextMax)
    ThrowBad(At(path, key), "longer than " + std::to_string(kTextMax) + " bytes");
  out = s;
}

template <typename T>
void ReadNumber(const Json& o, const std::string& path, std::string_view key, T& out) {
  const Json* j = Find(o, key);
  if (!j) return;
  constexpr auto kMin = std::numeric_limits<T>::min();
  constexpr auto kMax = std::numeric_limits<T>::max();
  const bool fits = j->is_number_integer() &&
                    (j->is_number_unsigned() ? j->get<uint64_t>() <= static_cast<uint64_t>(kMax)
                                             : j->get<int64_t>() >= static_cast<int64_t>(kMin) &&
                                                   j->get<int64_t>() <= static_cast<int64_t>(kMax));
  if (!fits)
    ThrowBad(At(path, key),
             "not a whole number from " + std::to_string(kMin) + " to " + std::to_string(kMax));
  out = j->is_number_unsigned() ? static_cast<T>(j->get<uint64_t>())
                                : static_cast<T>(j->get<int64_t>());
}

void ReadTime(const Json& o, const std::string& path, std::string_view key, int64_t& out) {
  const Json* j = Find(o, key);
  if (!j) return;
  if (j->is_null()) {
    out = kUnknownTime;
    return;
  }
  if (!j->is_string() || !ParseUtcTime(j->get<std::string>(), &out))
    ThrowBad(At(path, key), "not a UTC time \"YYYY-MM-DD HH:MM:SS\" or null");
}

void ReadVersion(const Json& o, const std::string& path, std::string_view key, AssetVersion& out) {
  std::string text;
  ReadText(o, path, key, text);
  if (!inventory::internal::ParseVersion(text, &out))
    ThrowBad(At(path, key), "not a version of up to four dotted numbers");
}

// Calls read(element, path) for each element of the list at `key`.
template <typename Read>
void EachOf(const Json& o, const std::string& path, std::string_view key, Read read) {
  const Json* j = Find(o, key);
  if (!j) return;
  if (!j->is_array()) ThrowBad(At(path, key), "not a list");
  for (size_t i = 0; i < j->size(); ++i) read((*j)[i], At(At(path, key), i));
}

void ReadTexts(const Json& o, const std::string& path, std::string_view key,
               std::vector<std::string>& out) {
  EachOf(o, path, key, [&](const Json& e, const std::string& at) {
    if (!e.is_string() || e.get_ref<const std::string&>().size() > kTextMax ||
        e.get_ref<const std::string&>().find('\0') != std::string::npos)
      ThrowBad(at, "not a text of at most " + std::to_string(kTextMax) + " bytes");
    out.push_back(e.get<std::string>());
  });
}

std::unique_ptr<AssetSystem> ReadSystem(const Json& j, const std::string& path) {
  const Json& o =
      Object(j, path,
             {"computerName", "domain", "osName", "osVersion", "servicePack", "systemType",
              "osManufacturer", "productKey", "accounts", "systemOn", "lastSystemOff"});
  auto s = std::make_unique<AssetSystem>();
  ReadText(o, path, "computerName", s->computerName);
  ReadText(o, path, "domain", s->domain);
  ReadText(o, path, "osName", s->osName);
  ReadVersion(o, path, "osVersion", s->osVersion);
  ReadNumber(o, path, "servicePack", s->servicePack);
  ReadText(o, path, "systemType", s->systemType);
  ReadText(o, path, "osManufacturer", s->osManufacturer);
  ReadText(o, path, "productKey", s->productKey);
  EachOf(o, path, "accounts", [&](const Json& e, const std::string& at) {
    const Json& a = Object(e, at, {"userName", "type", "lastLogon", "status"});
    AssetAccount account;
    ReadText(a, at, "userName", account.userName);
    ReadNumber(a, at, "type", account.type);
    ReadTime(a, at, "lastLogon", account.lastLogon);
    ReadNumber(a, at, "status", account.status);
    s->accounts.push_back(std::move(account));
  });
  ReadTime(o, path, "systemOn", s->systemOn);
  ReadTime(o, path, "lastSystemOff", s->lastSystemOff);
  return s;
}

AssetNetworkAdapter ReadAdapter(const Json& j, const std::string& path) {
  const Json& o =
      Object(j, path,
             {"name", "description", "physicalAddress", "dhcpEnabled", "autoConfEnabled",
              "netBiosOverTcpIp", "ipv4", "ipv6", "subnetMasks", "ipv4Gateways", "ipv6Gateways",
              "ipv4DnsServers", "ipv6DnsServers", "winsServers"});
  AssetNetworkAdapter a;
  ReadText(o, path, "name", a.name);
  ReadText(o, path, "description", a.description);
  ReadText(o, path, "physicalAddress", a.physicalAddress);
  ReadNumber(o, path, "dhcpEnabled", a.dhcpEnabled);
  ReadNumber(o, path, "autoConfEnabled", a.autoConfEnabled);
  ReadNumber(o, path, "netBiosOverTcpIp", a.netBiosOverTcpIp);
  ReadTexts(o, path, "ipv4", a.ipv4);
  ReadTexts(o, path, "ipv6", a.ipv6);
  ReadTexts(o, path, "subnetMasks", a.subnetMasks);
  ReadTexts(o, path, "ipv4Gateways", a.ipv4Gateways);
  ReadTexts(o, path, "ipv6Gateways", a.ipv6Gateways);
  ReadTexts(o, path, "ipv4DnsServers", a.ipv4DnsServers);
  ReadTexts(o, path, "ipv6DnsServers", a.ipv6DnsServers);
  ReadTexts(o, path, "winsServers", a.winsServers);
  return a;
}

std::unique_ptr<AssetHardware> ReadHardware(const Json& j, const std::string& path) {
  const Json& o = Object(
      j, path,
      {"manufacturer", "model",         "board",         "boardSerial",      "cpuCount",
       "cpuVendor",    "cpuName",       "cpuFrequency",  "cpuVersion",       "physicalMemory",
       "memorySlots",  "virtualMemory", "disks",         "biosManufacturer", "biosVersion",
       "biosDate",     "videoAdapters", "soundAdapters", "networkAdapters",  "opticalDrives",
       "monitors",     "printers"});
  auto h = std::make_unique<AssetHardware>();
  ReadText(o, path, "manufacturer", h->manufacturer);
  ReadText(o, path, "model", h->model);
  ReadText(o, path, "board", h->board);
  ReadText(o, path, "boardSerial", h->boardSerial);
  ReadNumber(o, path, "cpuCount", h->cpuCount);
  ReadText(o, path, "cpuVendor", h->cpuVendor);
  ReadText(o, path, "cpuName", h->cpuName);
  ReadText(o, path, "cpuFrequency", h->cpuFrequency);
  ReadText(o, path, "cpuVersion", h->cpuVersion);
  ReadNumber(o, path, "physicalMemory", h->physicalMemory);
  EachOf(o, path, "memorySlots", [&](const Json& e, const std::string& at) {
    const Json& s = Object(e, at, {"name", "capacity"});
    AssetMemorySlot slot;
    ReadText(s, at, "name", slot.name);
    ReadNumber(s, at, "capacity", slot.capacity);
    h->memorySlots.push_back(std::move(slot));
  });
  ReadNumber(o, path, "virtualMemory", h->virtualMemory);
  EachOf(o, path, "disks", [&](const Json& e, const std::string& at) {
    const Json& d = Object(e, at, {"index", "type", "volumes"});
    AssetDisk disk;
    ReadNumber(d, at, "index", disk.index);
    ReadNumber(d, at, "type", disk.type);
    EachOf(d, at, "volumes", [&](const Json& ve, const std::string& vat) {
      const Json& v = Object(ve, vat, {"name", "fileSystem", "capacity", "freeSpace"});
      AssetVolume volume;
      ReadText(v, vat, "name", volume.name);
      ReadText(v, vat, "fileSystem", volume.fileSystem);
      ReadNumber(v, vat, "capacity", volume.capacity);
      ReadNumber(v, vat, "freeSpace", volume.freeSpace);
      disk.volumes.push_back(std::move(volume));
    });
    h->disks.push_back(std::move(disk));
  });
  ReadText(o, path, "biosManufacturer", h->biosManufacturer);
  ReadText(o, path, "biosVersion", h->biosVersion);
  ReadTime(o, path, "biosDate", h->biosDate);
  ReadTexts(o, path, "videoAdapters", h->videoAdapters);
  ReadTexts(o, path, "soundAdapters", h->soundAdapters);
  EachOf(o, path, "networkAdapters", [&](const Json& e, const std::string& at) {
    h->networkAdapters.push_back(ReadAdapter(e, at));
  });
  ReadTexts(o, path, "opticalDrives", h->opticalDrives);
  ReadTexts(o, path, "monitors", h->monitors);
  EachOf(o, path, "printers", [&](const Json& e, const std::string& at) {
    const Json& p = Object(e, at, {"name", "location"});
    AssetPrinter printer;
    ReadText(p, at, "name", printer.name);
    ReadText(p, at, "location", printer.location);
    h->printers.push_back(std::move(printer));
  });
  return h;
}

const Json& List(const Json& j, const std::string& path) {
  if (!j.is_array()) ThrowBad(path, "not a list");
  return j;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

Json TimeJson(int64_t seconds) {
  if (seconds == kUnknownTime) return Json(nullptr);
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  char text[64];
  if (!gmtime_r(&t, &utc) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc) == 0)
    return Json(nullptr);
  return Json(text);
}

Json TextsJson(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const std::string& t : texts) out.push_back(t);
  return out;
}

Json SystemJson(const AssetSystem& s) {
  Json j;
  j["computerName"] = s.computerName;
  j["domain"] = s.domain;
  j["osName"] = s.osName;
  j["osVersion"] = inventory::internal::VersionText(s.osVersion);
  j["servicePack"] = s.servicePack;
  j["systemType"] = s.systemType;
  j["osManufacturer"] = s.osManufacturer;
  j["productKey"] = s.productKey;
  Json accounts = Json::array();
  for (const AssetAccount& a : s.accounts)
    accounts.push_back({{"userName", a.userName},
                        {"type", a.type},
                        {"lastLogon", TimeJson(a.lastLogon)},
                        {"status", a.status}});
  j["accounts"] = accounts;
  j["systemOn"] = TimeJson(s.systemOn);
  j["lastSystemOff"] = TimeJson(s.lastSystemOff);
  return j;
}

Json HardwareJson(const AssetHardware& h) {
  Json j;
  j["manufacturer"] = h.manufacturer;
  j["model"] = h.model;
  j["board"] = h.board;
  j["boardSerial"] = h.boardSerial;
  j["cpuCount"] = h.cpuCount;
  j["cpuVendor"] = h.cpuVendor;
  j["cpuName"] = h.cpuName;
  j["cpuFrequency"] = h.cpuFrequency;
  j["cpuVersion"] = h.cpuVersion;
  j["physicalMemory"] = h.physicalMemory;
  Json slots = Json::array();
  for (const AssetMemorySlot& s : h.memorySlots)
    slots.push_back({{"name", s.name}, {"capacity", s.capacity}});
  j["memorySlots"] = slots;
  j["virtualMemory"] = h.virtualMemory;
  Json disks = Json::array();
  for (const AssetDisk& d : h.disks) {
    Json volumes = Json::array();
    for (const AssetVolume& v : d.volumes)
      volumes.push_back({{"name", v.name},
                         {"fileSystem", v.fileSystem},
                         {"capacity", v.capacity},
                         {"freeSpace", v.freeSpace}});
    disks.push_back({{"index", d.index}, {"type", d.type}, {"volumes", volumes}});
  }
  j["disks"] = disks;
  j["biosManufacturer"] = h.biosManufacturer;
  j["biosVersion"] = h.biosVersion;
  j["biosDate"] = TimeJson(h.biosDate);
  j["videoAdapters"] = TextsJson(h.videoAdapters);
  j["soundAdapters"] = TextsJson(h.soundAdapters);
  Json adapters = Json::array();
  for (const AssetNetworkAdapter& a : h.networkAdapters) {
    Json aj;
    aj["name"] = a.name;
    aj["description"] = a.description;
    aj["physicalAddress"] = a.physicalAddress;
    aj["dhcpEnabled"] = a.dhcpEnabled;
    aj["autoConfEnabled"] = a.autoConfEnabled;
    aj["netBiosOverTcpIp"] = a.netBiosOverTcpIp;
    aj["ipv4"] = TextsJson(a.ipv4);
    aj["ipv6"] = TextsJson(a.ipv6);
    aj["subnetMasks"] = TextsJson(a.subnetMasks);
    aj["ipv4Gateways"] = TextsJson(a.ipv4Gateways);
    aj["ipv6Gateways"] = TextsJson(a.ipv6Gateways);
    aj["ipv4DnsServers"] = TextsJson(a.ipv4DnsServers);
    aj["ipv6DnsServers"] = TextsJson(a.ipv6DnsServers);
    aj["winsServers"] = TextsJson(a.winsServers);
    adapters.push_back(std::move(aj));
  }
  j["networkAdapters"] = adapters;
  j["opticalDrives"] = TextsJson(h.opticalDrives);
  j["monitors"] = TextsJson(h.monitors);
  Json printers = Json::array();
  for (const AssetPrinter& p : h.printers)
    printers.push_back({{"name", p.name}, {"location", p.location}});
  j["printers"] = printers;
  return j;
}

}  // namespace

inventory::ClientInventory ReadClientInventory(const Json& entry, const std::string& path) {
  const Json& o = Object(entry, path, {"guid", "system", "hardware", "programs", "updates"});
  inventory::ClientInventory c;
  const Json* guid = Find(o, "guid");
  if (!guid) ThrowBad(At(path, "guid"), "missing");
  ReadText(o, path, "guid", c.guid);
  if (c.guid.empty() || c.guid.size() > inventory::kGuidMax)
    ThrowBad(At(path, "guid"), "not 1 to " + std::to_string(inventory::kGuidMax) + " bytes");
  if (const Json* s = Find(o, "system")) c.system = ReadSystem(*s, At(path, "system"));
  if (const Json* h = Find(o, "hardware")) c.hardware = ReadHardware(*h, At(path, "hardware"));
  if (const Json* p = Find(o, "programs")) {
    List(*p, At(path, "programs"));
    c.software = std::make_unique<AssetSoftwareList>();
    EachOf(o, path, "programs", [&](const Json& e, const std::string& at) {
      const Json& po = Object(
          e, at,
          {"name", "publisher", "size", "version", "installedOn", "productKey", "licenseStatus"});
      AssetProgram program;
      ReadText(po, at, "name", program.name);
      ReadText(po, at, "publisher", program.publisher);
      ReadNumber(po, at, "size", program.size);
      ReadVersion(po, at, "version", program.version);
      ReadTime(po, at, "installedOn", program.installedOn);
      ReadText(po, at, "productKey", program.productKey);
      ReadNumber(po, at, "licenseStatus", program.licenseStatus);
      c.software->push_back(std::move(program));
    });
  }
  if (const Json* u = Find(o, "updates")) {
    List(*u, At(path, "updates"));
    c.updates = std::make_unique<AssetUpdateList>();
    EachOf(o, path, "updates", [&](const Json& e, const std::string& at) {
      const Json& uo = Object(e, at, {"name", "publisher", "installedOn"});
      AssetUpdate update;
      ReadText(uo, at, "name", update.name);
      ReadText(uo, at, "publisher", update.publisher);
      ReadTime(uo, at, "installedOn", update.installedOn);
      c.updates->push_back(std::move(update));
    });
  }
  return c;
}

Json InventoryJson(const std::vector<inventory::ClientInventory>& inventories) {
  Json out = Json::array();
  for (const inventory::ClientInventory& c : inventories) {
    Json j;
    j["guid"] = c.guid;
    if (c.system) j["system"] = SystemJson(*c.system);
    if (c.hardware) j["hardware"] = HardwareJson(*c.hardware);
    if (c.software) {
      Json programs = Json::array();
      for (const AssetProgram& p : *c.software)
        programs.push_back({{"name", p.name},
                            {"publisher", p.publisher},
                            {"size", p.size},
                            {"version", inventory::internal::VersionText(p.version)},
                            {"installedOn", TimeJson(p.installedOn)},
                            {"productKey", p.productKey},
                            {"licenseStatus", p.licenseStatus}});
      j["programs"] = std::move(programs);
    }
    if (c.updates) {
      Json updates = Json::array();
      for (const AssetUpdate& u : *c.updates)
        updates.push_back({{"name", u.name},
                           {"publisher", u.publisher},
                           {"installedOn", TimeJson(u.installedOn)}});
      j["updates"] = std::move(updates);
    }
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace consolectl
