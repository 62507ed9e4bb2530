// inventory_import.cpp: whole inventories in and out of the store for
// consolectl's import and export. A client's stored inventory is replaced
// as a whole, every client of a call in one transaction.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "services/inventory.h"
#include "services/inventory_internal.h"
#include "services/store/store.h"

namespace {

using namespace inventory::internal;

// The longest text a field may hold, in bytes: inventory texts are names,
// versions and addresses, and a longer one is bad data rather than
// something to cut.
constexpr size_t kTextMax = 1024;

// Inserts the rows of the clients of one call, each statement prepared
// once for all of them; the first failure wins.
class Writer {
 public:
  explicit Writer(store::Connection* db) : db_(db) {}

  void SetClient(const std::string& guid) { guid_ = guid; }

  // Runs `sql` with ?1 the client's GUID and the given values from ?2 on.
  template <typename... Values>
  void Row(const char* sql, const Values&... values) {
    if (rc_ != store::kDone) return;
    std::unique_ptr<store::Stmt>& stmt = statements_[sql];
    if (!stmt) stmt = std::make_unique<store::Stmt>(db_, sql);
    if (!stmt->ok()) {
      rc_ = store::ErrorCode(db_);
      return;
    }
    stmt->Reset();
    stmt->Bind(1, guid_);
    int index = 2;
    (BindOne(*stmt, index++, values), ...);
    if (tooLong_) return;
    rc_ = stmt->Step();
  }

  // store::kDone while every row went in.
  int rc() const { return rc_; }
  bool tooLong() const { return tooLong_; }

 private:
  void BindOne(store::Stmt& stmt, int index, std::string_view text) {
    if (text.size() > kTextMax) {
      tooLong_ = true;
      rc_ = store::kTooBig;
    }
    stmt.Bind(index, text);
  }
  void BindOne(store::Stmt& stmt, int index, const std::string& text) {
    BindOne(stmt, index, std::string_view(text));
  }
  void BindOne(store::Stmt& stmt, int index, int64_t value) { stmt.Bind(index, value); }

  store::Connection* db_;
  std::string guid_;
  std::map<const char*, std::unique_ptr<store::Stmt>> statements_;
  int rc_ = store::kDone;
  bool tooLong_ = false;
};

int64_t I(int64_t v) {
  return v;
}

void WriteSystemRow(Writer& w, const AssetSystem& s) {
  w.Row(
      "INSERT INTO asset_systems (guid, computer_name, domain_name, os_name, os_version, "
      "service_pack, system_type, os_manufacturer, product_key, system_on, last_system_off) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      s.computerName, s.domain, s.osName, VersionText(s.osVersion), I(s.servicePack), s.systemType,
      s.osManufacturer, s.productKey, I(s.systemOn), I(s.lastSystemOff));
}

void WriteAccounts(Writer& w, const AssetSystem& s) {
  for (size_t i = 0; i < s.accounts.size(); ++i) {
    const AssetAccount& a = s.accounts[i];
    w.Row(
        "INSERT INTO asset_accounts (guid, seq, user_name, account_type, last_logon, status) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        I(static_cast<int64_t>(i)), a.userName, I(a.type), I(a.lastLogon), I(a.status));
  }
}

void WriteTexts(Writer& w, int kind, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    w.Row("INSERT INTO asset_devices (guid, kind, seq, name) VALUES (?1, ?2, ?3, ?4)", I(kind),
          I(static_cast<int64_t>(i)), names[i]);
}

void WriteAddresses(Writer& w, size_t adapter, int kind, const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    w.Row(
        "INSERT INTO asset_adapter_addresses (guid, adapter_seq, kind, seq, address) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        I(static_cast<int64_t>(adapter)), I(kind), I(static_cast<int64_t>(i)), list[i]);
}

void WriteHardwareRow(Writer& w, const AssetHardware& h) {
  w.Row(
      "INSERT INTO asset_hardware (guid, manufacturer, model, board, board_serial, cpu_count, "
      "cpu_vendor, cpu_name, cpu_frequency, cpu_version, physical_memory, virtual_memory, "
      "bios_manufacturer, bios_version, bios_date) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      h.manufacturer, h.model, h.board, h.boardSerial, I(h.cpuCount), h.cpuVendor, h.cpuName,
      h.cpuFrequency, h.cpuVersion, I(h.physicalMemory), I(h.virtualMemory), h.biosManufacturer,
      h.biosVersion, I(h.biosDate));
}

void WriteDisks(Writer& w, const AssetHardware& h) {
  for (size_t d = 0; d < h.disks.size(); ++d) {
    const AssetDisk& disk = h.disks[d];
    w.Row("INSERT INTO asset_disks (guid, seq, disk_index, disk_type) VALUES (?1, ?2, ?3, ?4)",
          I(static_cast<int64_t>(d)), I(disk.index), I(disk.type));
    for (size_t v = 0; v < disk.volumes.size(); ++v) {
      const AssetVolume& vol = disk.volumes[v];
      w.Row(
          "INSERT INTO asset_volumes (guid, disk_seq, seq, volume_name, file_system, "
          "capacity, free_space) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          I(static_cast<int64_t>(d)), I(static_cast<int64_t>(v)), vol.name, vol.fileSystem,
          I(vol.capacity), I(vol.freeSpace));
    }
  }
}

void WriteHardwareLists(Writer& w, const AssetHardware& h) {
  for (size_t i = 0; i < h.memorySlots.size(); ++i)
    w.Row(
        "INSERT INTO asset_memory_slots (guid, seq, slot_name, capacity) "
        "VALUES (?1, ?2, ?3, ?4)",
        I(static_cast<int64_t>(i)), h.memorySlots[i].name, I(h.memorySlots[i].capacity));
  WriteTexts(w, kVideo, h.videoAdapters);
  WriteTexts(w, kSound, h.soundAdapters);
  WriteTexts(w, kOptical, h.opticalDrives);
  WriteTexts(w, kMonitor, h.monitors);
  for (size_t i = 0; i < h.printers.size(); ++i)
    w.Row(
        "INSERT INTO asset_devices (guid, kind, seq, name, location) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        I(kPrinter), I(static_cast<int64_t>(i)), h.printers[i].name, h.printers[i].location);
  for (size_t i = 0; i < h.networkAdapters.size(); ++i) {
    const AssetNetworkAdapter& a = h.networkAdapters[i];
    w.Row(
        "INSERT INTO asset_adapters (guid, seq, adapter_name, description, physical_address, "
        "dhcp_enabled, autoconf_enabled, netbios_enabled) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        I(static_cast<int64_t>(i)), a.name, a.description, a.physicalAddress, I(a.dhcpEnabled),
        I(a.autoConfEnabled), I(a.netBiosOverTcpIp));
    WriteAddresses(w, i, kIpv4, a.ipv4);
    WriteAddresses(w, i, kIpv6, a.ipv6);
    WriteAddresses(w, i, kSubnetMask, a.subnetMasks);
    WriteAddresses(w, i, kIpv4Gateway, a.ipv4Gateways);
    WriteAddresses(w, i, kIpv6Gateway, a.ipv6Gateways);
    WriteAddresses(w, i, kIpv4Dns, a.ipv4DnsServers);
    WriteAddresses(w, i, kIpv6Dns, a.ipv6DnsServers);
    WriteAddresses(w, i, kWins, a.winsServers);
  }
}

void WritePrograms(Writer& w, const AssetSoftwareList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const AssetProgram& p = list[i];
    w.Row(
        "INSERT INTO asset_programs (guid, seq, name, publisher, size_bytes, version, "
        "installed_on, product_key, license_status) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        I(static_cast<int64_t>(i)), p.name, p.publisher, I(p.size), VersionText(p.version),
        I(p.installedOn), p.productKey, I(p.licenseStatus));
  }
}

void WriteUpdates(Writer& w, const AssetUpdateList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    w.Row(
        "INSERT INTO asset_updates (guid, seq, name, publisher, installed_on) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        I(static_cast<int64_t>(i)), list[i].name, list[i].publisher, I(list[i].installedOn));
}

// A client's stored inventory, table by table.
constexpr const char* kDeletes[] = {
    "DELETE FROM asset_accounts WHERE guid = ?1",
    "DELETE FROM asset_systems WHERE guid = ?1",
    "DELETE FROM asset_hardware WHERE guid = ?1",
    "DELETE FROM asset_memory_slots WHERE guid = ?1",
    "DELETE FROM asset_volumes WHERE guid = ?1",
    "DELETE FROM asset_disks WHERE guid = ?1",
    "DELETE FROM asset_devices WHERE guid = ?1",
    "DELETE FROM asset_adapter_addresses WHERE guid = ?1",
    "DELETE FROM asset_adapters WHERE guid = ?1",
    "DELETE FROM asset_programs WHERE guid = ?1",
    "DELETE FROM asset_updates WHERE guid = ?1",
    "DELETE FROM asset_reports WHERE guid = ?1",
};

using inventory::ClientInventory;
using Pass = void (*)(Writer&, const ClientInventory&);
constexpr Pass kPasses[] = {
    [](Writer& w, const ClientInventory& c) {
      if (c.system) WriteSystemRow(w, *c.system);
    },
    [](Writer& w, const ClientInventory& c) {
      if (c.hardware) WriteHardwareRow(w, *c.hardware);
    },
    [](Writer& w, const ClientInventory& c) {
      if (c.hardware) WriteDisks(w, *c.hardware);
    },
    [](Writer& w, const ClientInventory& c) {
      if (c.system) WriteAccounts(w, *c.system);
    },
    [](Writer& w, const ClientInventory& c) {
      if (c.hardware) WriteHardwareLists(w, *c.hardware);
    },
    [](Writer& w, const ClientInventory& c) {
      if (c.software) WritePrograms(w, *c.software);
    },
    [](Writer& w, const ClientInventory& c) {
      if (c.updates) WriteUpdates(w, *c.updates);
    },
};

}  // namespace

namespace inventory {

bool PutInventory(const std::vector<ClientInventory>& inventories, uint32_t* error,
                  std::string* what) {
  service::SetError(error, store::kOk);
  std::unordered_set<std::string_view> seen;
  for (const ClientInventory& c : inventories) {
    std::string why;
    if (c.guid.empty() || c.guid.size() > kGuidMax)
      why = "GUID empty or longer than " + std::to_string(kGuidMax) + " bytes";
    else if (!seen.insert(c.guid).second)
      why = "GUID listed twice";
    if (!why.empty()) {
      if (what) *what = "inventory of " + c.guid + ": " + why;
      return service::SetError(error, store::kErrFailed);
    }
  }
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  Writer w(db);
  store::Stmt client(db, "SELECT 1 FROM clients WHERE guid = ?1");
  for (const ClientInventory& c : inventories) {
    client.Reset();
    client.Bind(1, c.guid);
    const int found = client.Step();
    if (found == store::kDone) {
      if (what) *what = "inventory of " + c.guid + ": no such client";
      return service::SetError(error, store::kErrFailed);
    }
    if (found != store::kRow) return service::SetError(error, store::ErrorForCode(found));
    w.SetClient(c.guid);
    for (const char* del : kDeletes) w.Row(del);
    uint32_t sections = 0;
    if (c.system) sections |= kAssetSystem;
    if (c.hardware) sections |= kAssetHardware;
    if (c.software) sections |= kAssetSoftware;
    if (c.updates) sections |= kAssetUpdates;
    w.Row("INSERT INTO asset_reports (guid, sections, reported_at) VALUES (?1, ?2, ?3)",
          I(sections), store::Now());
    if (w.rc() != store::kDone) return service::SetError(error, store::ErrorForCode(w.rc()));
  }
  // Table by table rather than client by client, so each table's rows lie
  // together in the file: the asset lists read the system and hardware rows
  // of every client, and need not page in the programs between them.
  for (const Pass& pass : kPasses) {
    for (const ClientInventory& c : inventories) {
      w.SetClient(c.guid);
      pass(w, c);
      if (w.tooLong()) {
        if (what)
          *what = "inventory of " + c.guid + ": a text longer than " + std::to_string(kTextMax) +
                  " bytes";
        return service::SetError(error, store::kErrFailed);
      }
    }
    if (w.rc() != store::kDone) return service::SetError(error, store::ErrorForCode(w.rc()));
  }
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

bool GetAllInventory(std::vector<ClientInventory>& inventories, uint32_t* error) {
  service::SetError(error, store::kOk);
  inventories.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt guids(db, "SELECT guid FROM asset_reports ORDER BY guid");
  int rc;
  while ((rc = guids.Step()) == store::kRow) {
    ClientInventory c;
    c.guid = guids.Text(0);
    SystemAssets assets;
    if (!GetSystemAssets(c.guid.c_str(), kAssetAllSections, &assets.system, &assets.hardware,
                         &assets.software, &assets.updates, error))
      return false;
    c.system.reset(std::exchange(assets.system, nullptr));
    c.hardware.reset(std::exchange(assets.hardware, nullptr));
    c.software.reset(std::exchange(assets.software, nullptr));
    c.updates.reset(std::exchange(assets.updates, nullptr));
    inventories.push_back(std::move(c));
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  return true;
}

}  // namespace inventory
