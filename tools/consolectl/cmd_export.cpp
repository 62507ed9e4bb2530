// cmd_export.cpp: `consolectl export clients|groups|inventory|events
// --format csv|json|ndjson [--group ID [--subgroups]]`: one kind of the
// console's data, streamed row by row to standard output as it is read,
// with the group rule of the pages (a group alone, or with every group
// below it). The whole-console JSON export (`export [FILE]`) is cmd_data's.
#include "tools/consolectl/cmd_export.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/inventory.h"
#include "services/ledger_clients.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/export_rows.h"
#include "tools/consolectl/time_text.h"

namespace consolectl {
namespace {

constexpr uint16_t kRootGroup = 1;

std::string Text(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

// A fixed UTF-16 field up to its terminator.
template <size_t N>
std::string Field(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return Text(std::u16string_view(field, n));
}
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// An IPv4 address whose lowest byte is the first number; null for 0.
ExportValue Ipv4(uint32_t address) {
  if (address == 0) return {};
  return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
         std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

// A stored date and time as "YYYY-MM-DDTHH:MM:SS"; null when never set.
ExportValue Date(const SYSTEMTIME& t) {
  if (t.wYear == 0) return {};
  char text[64];  // room for any uint16_t in every field
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return std::string(text);
}

ExportValue Instant(int64_t seconds) {
  if (seconds == kUnknownTime) return {};
  return UtcText(seconds);
}

int ExportClients(const ExportOptions& o, ExportWriter& out) {
  uint32_t error = 0;
  const bool ok = ledger::VisitClientsForUI(
      o.group, o.subgroups ? 1 : 0,
      [&out](const ClientListRecord& r) {
        std::string macs;
        for (const auto& mac : r.szMacAddress) {
          const std::string one = Field(mac);
          if (!one.empty()) macs += (macs.empty() ? "" : " ") + one;
        }
        out.Row({Field(r.szClientGuid), Field(r.wszComputerName), Field(r.wszDomain),
                 Ipv4(r.dwDefaultIp), Ipv4(r.dwClientIp), Ipv4(r.dwRoamingIp), macs,
                 int64_t{r.dwInstallFlags}, int64_t{r.dwStatusFlags}, int64_t{r.byRoaming},
                 int64_t{r.nOsPlatform}, int64_t{r.wAvInstalled},
                 std::to_string(r.wVersionMajor) + "." + std::to_string(r.wVersionMinor),
                 Date(r.stVirusDbDate), Date(r.stLastScanTime), Field(r.wszGroupName),
                 Field(r.szPolicyName), int64_t{r.byClientAttribute}});
        return out.ok();
      },
      &error);
  if (!ok) return Fail("export clients: " + ServiceErrorText(error));
  return 0;
}

int ExportGroups(const ExportOptions& o, ExportWriter& out) {
  SubGroupRecord* records = nullptr;
  uint32_t count = 0, error = 0;
  if (!GetSubGroups(o.group, o.subgroups ? 1 : 0, &records, &count, &error)) {
    if (error == store::kErrNothingToDo) return 0;  // no groups below
    return Fail("export groups: " + ServiceErrorText(error));
  }
  const teamrules::SubGroups owned(records);
  for (uint32_t i = 0; i < count && out.ok(); ++i) {
    const SubGroupRecord& g = records[i];
    out.Row({int64_t{g.wGroupId},
             g.wParentGroupId ? ExportValue(int64_t{g.wParentGroupId}) : ExportValue(),
             Field(g.wszGroupName), Field(g.szGroupGuid), int64_t{g.wPolicyId},
             Field(g.wszPolicyName), int64_t{g.byHasChild}, int64_t{g.bySyncStatus}});
  }
  return 0;
}

int ExportInventory(const ExportOptions& o, ExportWriter& out) {
  uint32_t error = 0;
  const bool ok = inventory::VisitClientsInfoForCsv(
      o.group, o.subgroups ? 1 : 0,
      [&out](const AssetClientCsvInfo& r) {
        const auto size = [&r](int64_t v) {
          return r.hardwareReported ? ExportValue(v) : ExportValue();
        };
        out.Row({r.computerName, r.domain, r.address, r.groupName, r.policyName, r.osName,
                 r.productKey, r.model, r.manufacturer, r.board, r.processor,
                 size(r.physicalMemory), size(r.diskCapacity), size(r.diskFreeSpace),
                 Instant(r.systemOn), Instant(r.lastSystemOff)});
        return out.ok();
      },
      &error);
  // Error 1: no client of the group has reported an inventory.
  if (!ok && error != store::kErrNoRecord)
    return Fail("export inventory: " + ServiceErrorText(error));
  return 0;
}

int ExportEvents(const ExportOptions&, ExportWriter& out) {
  store::Connection* db = store::Db();
  if (!db) return Fail("export events: " + ServiceErrorText(store::kErrUnreachable));
  store::Stmt rows(db,
                   "SELECT event_id, event_time, event_kind, acting_user, message "
                   "FROM server_events ORDER BY event_time, event_id");
  int rc;
  while (out.ok() && (rc = rows.Step()) == store::kRow)
    out.Row({rows.Int(0), UtcText(rows.Int(1)), rows.Int(2),
             rows.IsNull(3) ? ExportValue() : ExportValue(rows.Text(3)), rows.Text(4)});
  if (out.ok() && rc != store::kDone)
    return Fail("export events: " + ServiceErrorText(store::ErrorForCode(rc)));
  return 0;
}

struct Kind {
  const char* name;
  int (*run)(const ExportOptions&, ExportWriter&);
  bool byGroup;  // takes --group and --subgroups
  std::vector<std::string> columns;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"clients",
       ExportClients,
       true,
       {"guid", "computer_name", "domain", "ip", "client_ip", "roaming_ip", "mac_addresses",
        "install_flags", "status_flags", "roaming", "os_platform", "av_installed", "version",
        "virus_db_date", "last_scan", "group", "policy", "attribute"}},
      {"groups",
       ExportGroups,
       true,
       {"id", "parent", "name", "guid", "policy_id", "policy", "has_subgroups", "synchronised"}},
      {"inventory",
       ExportInventory,
       true,
       {"computer_name", "domain", "address", "group", "policy", "os", "product_key", "model",
        "manufacturer", "board", "processor", "physical_memory", "disk_capacity", "disk_free_space",
        "system_on", "last_system_off"}},
      {"events", ExportEvents, false, {"id", "time", "kind", "user", "message"}},
  };
  return kinds;
}

}  // namespace

int RunKindExport(const ExportOptions& options) {
  const Kind* kind = nullptr;
  for (const Kind& k : Kinds())
    if (options.kind == k.name) kind = &k;
  if (!kind)
    return Fail("export " + options.kind +
                ": not a kind to export with --format (clients, groups, inventory, events)");
  const std::optional<ExportFormat> format = ParseExportFormat(options.format);
  if (!format) return Fail("export: --format " + options.format + ": csv, json or ndjson");
  if (!kind->byGroup && (options.groupGiven || options.subgroups))
    return Fail("export " + options.kind + ": --group and --subgroups do not apply");
  if (options.subgroups && !options.groupGiven && options.kind != "groups")
    return Fail("export " + options.kind + ": --subgroups needs --group");
  ExportOptions o = options;
  if (!o.groupGiven) {
    // The whole console: the root and every group below (group 0 is the
    // tree's top, above the root, for the group list).
    o.group = o.kind == "groups" ? 0 : kRootGroup;
    o.subgroups = true;
  }
  // A scan through a memory map leaves every page it read resident in this
  // process; through the page cache of the connection, the memory of an
  // export stays the same whatever the size of the console.
  // (SQLite alone maps the file; PostgreSQL would log the pragma as an error.)
  if (store::Connection* db = store::Db(); db && db->Kind() == store::Backend::kSqlite)
    store::Exec(db, "PRAGMA mmap_size=0");
  std::ios::sync_with_stdio(false);
  ExportWriter out(std::cout, *format, kind->columns);
  if (const int status = kind->run(o, out)) return status;
  if (!out.Finish()) return Fail("export " + options.kind + ": cannot write the output");
  return 0;
}

}  // namespace consolectl
