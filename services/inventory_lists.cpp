// inventory_lists.cpp: the asset client lists of a group (the asset page's
// list and the asset table download): every client of the group subtree,
// with what its inventory says where it reported one. One query per list,
// streamed row by row.
#include <cstdio>
#include <memory>
#include <string>

#include "services/clientrows_columns.h"
#include "services/inventory.h"

#include "services/client_address.h"
#include "services/records/client_codes.h"
#include "services/store/store.h"

namespace {

// The clients of the subtree (kSubtreeCte, ?1 group, ?2 sub-groups) with
// their group, policy (the client's own, else its group's), the address
// columns and the inventory's system and hardware rows when reported; the
// client lists' order. A client without inventory shows its own domain
// and platform name.
constexpr const char* kClientsFrom =
    " FROM subtree t"
    " JOIN clients c ON c.group_id = t.group_id"
    " JOIN console_groups g ON g.group_id = c.group_id"
    " LEFT JOIN policies p ON p.policy_id = COALESCE(c.policy_id, g.policy_id)"
    " LEFT JOIN asset_systems s ON s.guid = c.guid"
    " LEFT JOIN asset_hardware h ON h.guid = c.guid"
    " ORDER BY c.group_id, c.computer_name, c.guid";

// Columns 0 to 9 of both lists.
constexpr const char* kCommonColumns =
    "SELECT g.group_id, g.name, c.guid, c.computer_name,"
    " CASE WHEN s.domain_name IS NULL OR s.domain_name = '' THEN c.domain_name"
    " ELSE s.domain_name END,"
    " c.status_flags, c.client_ip, c.default_ip, c.roaming_ip,"
    " COALESCE(p.name, '')";

enum CommonColumn : int {
  kGroupId,
  kGroupName,
  kGuid,
  kComputerName,
  kDomain,
  kStatusFlags,
  kClientIp,
  kDefaultIp,
  kRoamingIp,
  kPolicyName,
  kCommonCount
};

std::string AddressOf(const store::Stmt& row) {
  return ShownClientAddress(
      static_cast<uint32_t>(row.Int(kStatusFlags)), static_cast<uint32_t>(row.Int(kClientIp)),
      static_cast<uint32_t>(row.Int(kDefaultIp)), static_cast<uint32_t>(row.Int(kRoamingIp)));
}

// Runs `sql` over the subtree and calls fill(row) then visit() per row.
template <typename Fill, typename Visit>
bool VisitRows(const std::string& columns, uint16_t groupId, uint8_t showSubGroups, Fill fill,
               Visit visit, uint32_t* error) {
  using namespace clientrows::internal;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt rows(db, std::string(kSubtreeCte) + columns + kClientsFrom);
  if (!rows.ok()) return service::SetError(error, store::ErrorForDb(db));
  rows.Bind(1, EffectiveGroupId(groupId)).Bind(2, static_cast<int64_t>(showSubGroups ? 1 : 0));
  bool any = false;
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    any = true;
    fill(rows);
    if (!visit()) return true;
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (!any) service::SetError(error, store::kErrNoRecord);
  return true;
}

}  // namespace

namespace inventory {

bool VisitClientsInfo(uint16_t groupId, uint8_t showSubGroups,
                      const std::function<bool(const AssetClientInfo&)>& visit, uint32_t* error) {
  service::SetError(error, store::kOk);
  if (!visit) return service::SetError(error, store::kErrFailed);
  AssetClientInfo info;
  const auto fill = [&](const store::Stmt& row) {
    // The root group has always come without a name in this list.
    info.groupName = row.Int(kGroupId) == clientrows::internal::kRootGroupId ? std::string()
                                                                             : row.Text(kGroupName);
    info.guid = row.Text(kGuid);
    info.computerName = row.Text(kComputerName);
    info.domain = row.Text(kDomain);
    info.address = AddressOf(row);
    info.policyName = row.Text(kPolicyName);
    info.osName = row.Text(kCommonCount);
    info.model = row.Text(kCommonCount + 1);
    info.statusFlags = static_cast<uint32_t>(row.Int(kStatusFlags));
  };
  return VisitRows(
      std::string(kCommonColumns) +
          ", CASE WHEN s.os_name IS NULL OR s.os_name = '' THEN c.platform_name"
          " ELSE s.os_name END, COALESCE(h.model, '')",
      groupId, showSubGroups, fill, [&] { return visit(info); }, error);
}

bool VisitClientsInfoForCsv(uint16_t groupId, uint8_t showSubGroups,
                            const std::function<bool(const AssetClientCsvInfo&)>& visit,
                            uint32_t* error) {
  service::SetError(error, store::kOk);
  if (!visit) return service::SetError(error, store::kErrFailed);
  AssetClientCsvInfo info;
  const auto fill = [&](const store::Stmt& row) {
    int at = kCommonCount;
    info.groupName = row.Text(kGroupName);
    info.computerName = row.Text(kComputerName);
    info.domain = row.Text(kDomain);
    info.address = AddressOf(row);
    info.policyName = row.Text(kPolicyName);
    info.osName = row.Text(at++);
    info.productKey = row.Text(at++);
    info.model = row.Text(at++);
    info.manufacturer = row.Text(at++);
    info.board = row.Text(at++);
    info.processor = row.Text(at++);
    info.physicalMemory = row.Int(at++);
    info.diskCapacity = row.Int(at++);
    info.diskFreeSpace = row.Int(at++);
    info.systemOn = row.Int(at++);
    info.lastSystemOff = row.Int(at++);
    info.hardwareReported = row.Int(at++) != 0;
  };
  return VisitRows(
      std::string(kCommonColumns) +
          ", CASE WHEN s.os_name IS NULL OR s.os_name = '' THEN c.platform_name"
          " ELSE s.os_name END,"
          " COALESCE(s.product_key, ''), COALESCE(h.model, ''),"
          " COALESCE(h.manufacturer, ''), COALESCE(h.board, ''),"
          " COALESCE(h.cpu_name, ''), COALESCE(h.physical_memory, 0),"
          " COALESCE((SELECT SUM(v.capacity) FROM asset_volumes v"
          " WHERE v.guid = c.guid), 0),"
          " COALESCE((SELECT SUM(v.free_space) FROM asset_volumes v"
          " WHERE v.guid = c.guid), 0),"
          " COALESCE(s.system_on, -1), COALESCE(s.last_system_off, -1),"
          " CASE WHEN h.guid IS NULL THEN 0 ELSE 1 END",
      groupId, showSubGroups, fill, [&] { return visit(info); }, error);
}

}  // namespace inventory

namespace {

template <typename Row, typename VisitCall>
bool ListOf(std::vector<Row>** clients, uint32_t* error, VisitCall visitCall) {
  service::SetError(error, store::kOk);
  if (!clients) return service::SetError(error, store::kErrFailed);
  *clients = nullptr;
  auto list = std::make_unique<std::vector<Row>>();
  if (!visitCall([&](const Row& row) {
        list->push_back(row);
        return true;
      }))
    return false;
  *clients = list.release();
  return true;
}

}  // namespace

bool AMGetClientsInfoGroupWise(uint16_t groupId, uint8_t showSubGroups,
                               std::vector<AssetClientInfo>** clients, uint32_t* error) {
  return ListOf(clients, error, [&](const std::function<bool(const AssetClientInfo&)>& add) {
    return inventory::VisitClientsInfo(groupId, showSubGroups, add, error);
  });
}

void FreeClientsInfo(std::vector<AssetClientInfo>** clients) {
  if (clients) delete *clients, *clients = nullptr;
}

bool AMGetClientsInfoGroupWiseForCSV(uint16_t groupId, uint8_t showSubGroups,
                                     std::vector<AssetClientCsvInfo>** clients, uint32_t* error) {
  return ListOf(clients, error, [&](const std::function<bool(const AssetClientCsvInfo&)>& add) {
    return inventory::VisitClientsInfoForCsv(groupId, showSubGroups, add, error);
  });
}

void FreeClientsInfoForCSV(std::vector<AssetClientCsvInfo>** clients) {
  if (clients) delete *clients, *clients = nullptr;
}
