// inventory_assets.cpp: one client's inventory, section by section. A page
// reads without a transaction (taking the write lock to read would hold up
// the agents' reports); lists are matched to their parent rows by position
// and a row without its parent is skipped, so a report stored between two
// reads cannot make a read fail or point outside a list.
#include <cstring>
#include <memory>

#include "services/inventory.h"
#include "services/inventory_internal.h"
#include "services/store/store.h"

namespace inventory::internal {

bool ParseVersion(std::string_view text, AssetVersion* version) {
  *version = AssetVersion{};
  if (text.empty()) return true;
  size_t part = 0, i = 0;
  while (true) {
    if (part == 4) return false;
    uint64_t value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[i++] - '0');
      if (++digits > 10 || value >= kAssetNoVersionPart) return false;
    }
    if (digits == 0) return false;
    version->parts[part++] = static_cast<uint32_t>(value);
    if (i == text.size()) return true;
    if (text[i++] != '.') return false;
  }
}

std::string VersionText(const AssetVersion& version) {
  std::string text;
  for (uint32_t part : version.parts) {
    if (part == kAssetNoVersionPart) break;
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

}  // namespace inventory::internal

namespace {

using namespace inventory::internal;

AssetVersion VersionOf(std::string_view text) {
  AssetVersion version;
  ParseVersion(text, &version);  // stored text was checked when written
  return version;
}

// Each reader returns store::kDone or the failing result code.
int ReadSystem(store::Connection* db, const std::string& guid, AssetSystem& s) {
  store::Stmt row(db,
                  "SELECT computer_name, domain_name, os_name, os_version, service_pack, "
                  "system_type, os_manufacturer, product_key, system_on, last_system_off "
                  "FROM asset_systems WHERE guid = ?1");
  row.Bind(1, guid);
  int rc = row.Step();
  if (rc == store::kRow) {
    s.computerName = row.Text(0);
    s.domain = row.Text(1);
    s.osName = row.Text(2);
    s.osVersion = VersionOf(row.TextView(3));
    s.servicePack = static_cast<int32_t>(row.Int(4));
    s.systemType = row.Text(5);
    s.osManufacturer = row.Text(6);
    s.productKey = row.Text(7);
    s.systemOn = row.Int(8);
    s.lastSystemOff = row.Int(9);
  } else if (rc != store::kDone) {
    return rc;
  }
  store::Stmt accounts(db,
                       "SELECT user_name, account_type, last_logon, status FROM asset_accounts "
                       "WHERE guid = ?1 ORDER BY seq");
  accounts.Bind(1, guid);
  while ((rc = accounts.Step()) == store::kRow)
    s.accounts.push_back({accounts.Text(0), static_cast<uint32_t>(accounts.Int(1)), accounts.Int(2),
                          static_cast<int32_t>(accounts.Int(3))});
  return rc;
}

int ReadDevices(store::Connection* db, const std::string& guid, AssetHardware& h) {
  store::Stmt rows(db,
                   "SELECT kind, name, location FROM asset_devices WHERE guid = ?1 "
                   "ORDER BY kind, seq");
  rows.Bind(1, guid);
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    switch (rows.Int(0)) {
      case kVideo:
        h.videoAdapters.push_back(rows.Text(1));
        break;
      case kSound:
        h.soundAdapters.push_back(rows.Text(1));
        break;
      case kOptical:
        h.opticalDrives.push_back(rows.Text(1));
        break;
      case kMonitor:
        h.monitors.push_back(rows.Text(1));
        break;
      case kPrinter:
        h.printers.push_back({rows.Text(1), rows.Text(2)});
        break;
      default:
        break;  // a kind of a later version: not shown by this one
    }
  }
  return rc;
}

int ReadAdapters(store::Connection* db, const std::string& guid, AssetHardware& h) {
  store::Stmt rows(db,
                   "SELECT adapter_name, description, physical_address, dhcp_enabled, "
                   "autoconf_enabled, netbios_enabled FROM asset_adapters WHERE guid = ?1 "
                   "ORDER BY seq");
  rows.Bind(1, guid);
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    AssetNetworkAdapter a;
    a.name = rows.Text(0);
    a.description = rows.Text(1);
    a.physicalAddress = rows.Text(2);
    a.dhcpEnabled = static_cast<int32_t>(rows.Int(3));
    a.autoConfEnabled = static_cast<int32_t>(rows.Int(4));
    a.netBiosOverTcpIp = static_cast<int32_t>(rows.Int(5));
    h.networkAdapters.push_back(std::move(a));
  }
  if (rc != store::kDone) return rc;
  store::Stmt addresses(db,
                        "SELECT adapter_seq, kind, address FROM asset_adapter_addresses "
                        "WHERE guid = ?1 ORDER BY adapter_seq, kind, seq");
  addresses.Bind(1, guid);
  while ((rc = addresses.Step()) == store::kRow) {
    const int64_t at = addresses.Int(0);
    if (at < 0 || static_cast<size_t>(at) >= h.networkAdapters.size()) continue;
    AssetNetworkAdapter& a = h.networkAdapters[static_cast<size_t>(at)];
    std::vector<std::string>* list = nullptr;
    switch (addresses.Int(1)) {
      case kIpv4:
        list = &a.ipv4;
        break;
      case kIpv6:
        list = &a.ipv6;
        break;
      case kSubnetMask:
        list = &a.subnetMasks;
        break;
      case kIpv4Gateway:
        list = &a.ipv4Gateways;
        break;
      case kIpv6Gateway:
        list = &a.ipv6Gateways;
        break;
      case kIpv4Dns:
        list = &a.ipv4DnsServers;
        break;
      case kIpv6Dns:
        list = &a.ipv6DnsServers;
        break;
      case kWins:
        list = &a.winsServers;
        break;
      default:
        break;
    }
    if (list) list->push_back(addresses.Text(2));
  }
  return rc;
}

int ReadHardware(store::Connection* db, const std::string& guid, AssetHardware& h) {
  store::Stmt row(db,
                  "SELECT manufacturer, model, board, board_serial, cpu_count, cpu_vendor, "
                  "cpu_name, cpu_frequency, cpu_version, physical_memory, virtual_memory, "
                  "bios_manufacturer, bios_version, bios_date FROM asset_hardware "
                  "WHERE guid = ?1");
  row.Bind(1, guid);
  int rc = row.Step();
  if (rc == store::kRow) {
    h.manufacturer = row.Text(0);
    h.model = row.Text(1);
    h.board = row.Text(2);
    h.boardSerial = row.Text(3);
    h.cpuCount = static_cast<int32_t>(row.Int(4));
    h.cpuVendor = row.Text(5);
    h.cpuName = row.Text(6);
    h.cpuFrequency = row.Text(7);
    h.cpuVersion = row.Text(8);
    h.physicalMemory = row.Int(9);
    h.virtualMemory = row.Int(10);
    h.biosManufacturer = row.Text(11);
    h.biosVersion = row.Text(12);
    h.biosDate = row.Int(13);
  } else if (rc != store::kDone) {
    return rc;
  }
  store::Stmt slots(db,
                    "SELECT slot_name, capacity FROM asset_memory_slots WHERE guid = ?1 "
                    "ORDER BY seq");
  slots.Bind(1, guid);
  while ((rc = slots.Step()) == store::kRow) h.memorySlots.push_back({slots.Text(0), slots.Int(1)});
  if (rc != store::kDone) return rc;
  store::Stmt disks(db,
                    "SELECT disk_index, disk_type FROM asset_disks WHERE guid = ?1 ORDER BY seq");
  disks.Bind(1, guid);
  while ((rc = disks.Step()) == store::kRow)
    h.disks.push_back({static_cast<int32_t>(disks.Int(0)), static_cast<int32_t>(disks.Int(1)), {}});
  if (rc != store::kDone) return rc;
  store::Stmt volumes(db,
                      "SELECT disk_seq, volume_name, file_system, capacity, free_space "
                      "FROM asset_volumes WHERE guid = ?1 ORDER BY disk_seq, seq");
  volumes.Bind(1, guid);
  while ((rc = volumes.Step()) == store::kRow) {
    const int64_t at = volumes.Int(0);
    if (at < 0 || static_cast<size_t>(at) >= h.disks.size()) continue;
    h.disks[static_cast<size_t>(at)].volumes.push_back(
        {volumes.Text(1), volumes.Text(2), volumes.Int(3), volumes.Int(4)});
  }
  if (rc != store::kDone) return rc;
  rc = ReadDevices(db, guid, h);
  if (rc != store::kDone) return rc;
  return ReadAdapters(db, guid, h);
}

int ReadPrograms(store::Connection* db, const std::string& guid, AssetSoftwareList& list) {
  store::Stmt rows(db,
                   "SELECT name, publisher, size_bytes, version, installed_on, product_key, "
                   "license_status FROM asset_programs WHERE guid = ?1 ORDER BY seq");
  rows.Bind(1, guid);
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    AssetProgram p;
    p.name = rows.Text(0);
    p.publisher = rows.Text(1);
    p.size = rows.Int(2);
    p.version = VersionOf(rows.TextView(3));
    p.installedOn = rows.Int(4);
    p.productKey = rows.Text(5);
    p.licenseStatus = static_cast<uint32_t>(rows.Int(6));
    list.push_back(std::move(p));
  }
  return rc;
}

int ReadUpdates(store::Connection* db, const std::string& guid, AssetUpdateList& list) {
  store::Stmt rows(db,
                   "SELECT name, publisher, installed_on FROM asset_updates WHERE guid = ?1 "
                   "ORDER BY seq");
  rows.Bind(1, guid);
  int rc;
  while ((rc = rows.Step()) == store::kRow)
    list.push_back({rows.Text(0), rows.Text(1), rows.Int(2)});
  return rc;
}

}  // namespace

bool GetSystemAssets(const char* clientGuid, uint32_t mask, AssetSystem** system,
                     AssetHardware** hardware, AssetSoftwareList** software,
                     AssetUpdateList** updates, uint32_t* error) {
  service::SetError(error, store::kOk);
  if (!system || !hardware || !software || !updates)
    return service::SetError(error, store::kErrFailed);
  *system = nullptr;
  *hardware = nullptr;
  *software = nullptr;
  *updates = nullptr;
  if (!clientGuid || strnlen(clientGuid, inventory::kGuidMax + 1) > inventory::kGuidMax)
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  const std::string guid = clientGuid;

  store::Stmt report(db, "SELECT sections FROM asset_reports WHERE guid = ?1");
  report.Bind(1, guid);
  int rc = report.Step();
  if (rc == store::kDone) return true;  // nothing reported
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  const uint32_t sections = static_cast<uint32_t>(report.Int(0)) & mask;

  inventory::SystemAssets out;
  rc = store::kDone;
  if (sections & kAssetSystem) {
    out.system = new AssetSystem;
    rc = ReadSystem(db, guid, *out.system);
  }
  if (rc == store::kDone && (sections & kAssetHardware)) {
    out.hardware = new AssetHardware;
    rc = ReadHardware(db, guid, *out.hardware);
  }
  if (rc == store::kDone && (sections & kAssetSoftware)) {
    out.software = new AssetSoftwareList;
    rc = ReadPrograms(db, guid, *out.software);
  }
  if (rc == store::kDone && (sections & kAssetUpdates)) {
    out.updates = new AssetUpdateList;
    rc = ReadUpdates(db, guid, *out.updates);
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  std::swap(*system, out.system);
  std::swap(*hardware, out.hardware);
  std::swap(*software, out.software);
  std::swap(*updates, out.updates);
  return true;
}

void FreeSystemAssets(AssetSystem** system, AssetHardware** hardware, AssetSoftwareList** software,
                      AssetUpdateList** updates) {
  if (system) delete *system, *system = nullptr;
  if (hardware) delete *hardware, *hardware = nullptr;
  if (software) delete *software, *software = nullptr;
  if (updates) delete *updates, *updates = nullptr;
}
