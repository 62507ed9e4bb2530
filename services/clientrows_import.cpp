// clientrows_import.cpp: whole clients in and out of the client table, for
// consolectl import and export. Checks every client before writing any, so a
// refused import leaves the table as it was.
#include "services/clientrows.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "services/clientrows_columns.h"
#include "services/store/store.h"

namespace clientrows {
namespace {

using store::ErrorForCode;
using store::ErrorForDb;

constexpr size_t kMaxGuidLength = kGuidFieldSize - 1;
constexpr size_t kMaxMacLength = sizeof(ClientTableRecord::szMacAddress[0]) - 1;
constexpr size_t kMaxInstallerLogLength = sizeof(ClientTableRecord::szInstallerLog) - 1;

bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Why `c` cannot be stored, or empty when it can.
std::string Refusal(const ClientData& c) {
  if (c.guid.empty() || c.guid.size() > kMaxGuidLength || HasNul(c.guid))
    return "GUID empty, longer than 39 characters or holding a NUL byte";
  if (HasNul(c.computerName) || HasNul(c.domainName) || HasNul(c.platformName) ||
      HasNul(c.productName))
    return "a name holds a NUL byte";
  for (const std::string& mac : c.macAddress)
    if (mac.size() > kMaxMacLength || HasNul(mac))
      return "MAC address longer than 17 characters or holding a NUL byte";
  // The name opens a file in the installer-log directory: a name cut to the
  // record's field would open another file, and a path would leave the
  // directory.
  const std::string_view log = c.installerLogName;
  if (log.size() > kMaxInstallerLogLength) return "installer log name longer than 13 characters";
  if (HasNul(log) || log.find('/') != std::string_view::npos ||
      log.find('\\') != std::string_view::npos || log == "." || log == "..")
    return "installer log name is not a plain file name";
  for (const SYSTEMTIME* t : {&c.lastConnected, &c.installDate, &c.virusDbDate, &c.lastScanTime})
    if (!internal::IsStorableCalendar(*t)) return "calendar time out of range";
  return {};
}

constexpr const char* kColumns =
    "guid, group_id, policy_id, computer_name, domain_name, default_ip, client_ip, roaming_ip, "
    "mac_address1, mac_address2, mac_address3, install_flags, status_flags, roaming, "
    "client_attribute, os_platform, platform_name, av_installed, installer_log_sent, "
    "installer_log_name, product_name, version_major, version_minor, service_pack, "
    "feature_flags, last_connected, install_date, virus_db_date, last_scan_time";
constexpr int kColumnCount = 29;

// Binds `c` to ?1..?29 in the order of kColumns.
void BindClient(store::Stmt& s, const ClientData& c) {
  int i = 1;
  const auto text = [&](std::string_view value) { s.Bind(i++, value); };
  const auto number = [&](int64_t value) { s.Bind(i++, value); };
  text(c.guid);
  number(c.groupId);
  if (c.policyId)
    number(*c.policyId);
  else
    s.BindNull(i++);
  text(c.computerName);
  text(c.domainName);
  number(c.defaultIp);
  number(c.clientIp);
  number(c.roamingIp);
  for (const std::string& mac : c.macAddress) text(mac);
  number(c.installFlags);
  number(c.statusFlags);
  number(c.roaming);
  number(c.clientAttribute);
  number(c.osPlatform);
  text(c.platformName);
  number(c.avInstalled);
  number(c.installerLogSent ? 1 : 0);
  text(c.installerLogName);
  text(c.productName);
  number(c.versionMajor);
  number(c.versionMinor);
  number(c.servicePack);
  number(c.featureFlags);
  text(internal::CalendarText(c.lastConnected));
  text(internal::CalendarText(c.installDate));
  text(internal::CalendarText(c.virusDbDate));
  text(internal::CalendarText(c.lastScanTime));
}

std::string UpdateSql() {
  // "UPDATE clients SET group_id = ?2, policy_id = ?3, ... WHERE guid = ?1"
  std::string sql = "UPDATE clients SET ";
  std::string_view columns = kColumns;
  int index = 1;
  while (!columns.empty()) {
    const size_t comma = columns.find(", ");
    const std::string_view name = columns.substr(0, comma);
    if (index > 1) {
      if (index > 2) sql += ", ";
      sql += std::string(name) + " = ?" + std::to_string(index);
    }
    ++index;
    columns = comma == std::string_view::npos ? std::string_view() : columns.substr(comma + 2);
  }
  return sql + " WHERE guid = ?1";
}

std::string InsertSql() {
  std::string sql = std::string("INSERT INTO clients (") + kColumns + ") VALUES (";
  for (int i = 1; i <= kColumnCount; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return sql + ")";
}

}  // namespace

bool PutClients(const std::vector<ClientData>& clients, uint32_t* error, std::string* what) {
  service::SetError(error, store::kOk);
  std::unordered_set<std::string_view> seen;
  for (const ClientData& c : clients) {
    std::string why = Refusal(c);
    if (why.empty() && !seen.insert(c.guid).second) why = "GUID listed twice";
    if (!why.empty()) {
      if (what) *what = "client " + c.guid + ": " + why;
      return service::SetError(error, store::kErrFailed);
    }
  }
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  store::Stmt update(db, UpdateSql());
  store::Stmt insert(db, InsertSql());
  if (!update.ok() || !insert.ok()) return service::SetError(error, ErrorForDb(db));
  for (const ClientData& c : clients) {
    update.Reset();
    BindClient(update, c);
    int rc = update.Step();
    if (rc == store::kDone && store::Changes(db) == 0) {
      insert.Reset();
      BindClient(insert, c);
      rc = insert.Step();
    }
    if (rc != store::kDone) {
      if (what) {
        *what = "client " + c.guid + ": ";
        *what += (rc & 0xFF) == store::kConstraint ? "group or policy does not exist"
                                                   : store::ErrorMessage(db);
      }
      return service::SetError(error, ErrorForCode(rc));
    }
  }
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  return true;
}

bool GetAllClients(std::vector<ClientData>& clients, uint32_t* error) {
  service::SetError(error, store::kOk);
  clients.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt s(db, std::string("SELECT ") + kColumns + " FROM clients ORDER BY guid");
  if (!s.ok()) return service::SetError(error, ErrorForDb(db));
  int rc;
  while ((rc = s.Step()) == store::kRow) {
    ClientData& c = clients.emplace_back();
    int i = 0;
    c.guid = s.Text(i++);
    c.groupId = static_cast<uint16_t>(s.Int(i++));
    if (!s.IsNull(i)) c.policyId = static_cast<uint16_t>(s.Int(i));
    ++i;
    c.computerName = s.Text(i++);
    c.domainName = s.Text(i++);
    c.defaultIp = static_cast<uint32_t>(s.Int(i++));
    c.clientIp = static_cast<uint32_t>(s.Int(i++));
    c.roamingIp = static_cast<uint32_t>(s.Int(i++));
    for (std::string& mac : c.macAddress) mac = s.Text(i++);
    c.installFlags = static_cast<uint32_t>(s.Int(i++));
    c.statusFlags = static_cast<uint32_t>(s.Int(i++));
    c.roaming = static_cast<uint8_t>(s.Int(i++));
    c.clientAttribute = static_cast<uint8_t>(s.Int(i++));
    c.osPlatform = static_cast<int16_t>(s.Int(i++));
    c.platformName = s.Text(i++);
    c.avInstalled = static_cast<uint16_t>(s.Int(i++));
    c.installerLogSent = s.Int(i++) != 0;
    c.installerLogName = s.Text(i++);
    c.productName = s.Text(i++);
    c.versionMajor = static_cast<uint16_t>(s.Int(i++));
    c.versionMinor = static_cast<uint16_t>(s.Int(i++));
    c.servicePack = static_cast<uint16_t>(s.Int(i++));
    c.featureFlags = static_cast<uint32_t>(s.Int(i++));
    c.lastConnected = internal::ParseCalendarText(s.TextView(i++));
    c.installDate = internal::ParseCalendarText(s.TextView(i++));
    c.virusDbDate = internal::ParseCalendarText(s.TextView(i++));
    c.lastScanTime = internal::ParseCalendarText(s.TextView(i++));
  }
  if (rc != store::kDone) {
    clients.clear();
    return service::SetError(error, ErrorForCode(rc));
  }
  return true;
}

}  // namespace clientrows
