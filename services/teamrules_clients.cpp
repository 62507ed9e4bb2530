// teamrules_clients.cpp: a group's client table with group and policy names
// (ClientTableRecordEx), group by group over the group subtree.
#include "services/teamrules_clients.h"

#include <string>

#include "services/clientrows_columns.h"
#include "services/store/store.h"

namespace {

// The group client query, per group of the subtree (SubtreeRows): whole
// client rows, then the group's name and the policy's name (the client's own
// policy, else its group's: clients.policy_id NULL).
std::string GroupClientsSql() {
  return std::string("SELECT ") + clientrows::internal::kTableColumns +
         ", g.name, p.name FROM clients c"
         " JOIN console_groups g ON g.group_id = c.group_id"
         " LEFT JOIN policies p"
         " ON p.policy_id = COALESCE(c.policy_id, g.policy_id)"
         " WHERE c.group_id = ?1" +
         clientrows::internal::kGroupOrder;
}

void FillGroupClient(const store::Stmt& s, ClientTableRecordEx& row) {
  using namespace clientrows::internal;
  FillTableRow(s, row.client);
  CopyWide(row.wszGroupName, std::size(row.wszGroupName), s.TextView(kTableColumnCount));
  CopyWide(row.wszPolicyName, std::size(row.wszPolicyName), s.TextView(kTableColumnCount + 1));
}

}  // namespace

bool GetClientsForGroupOrPolicyEx(uint32_t byGroup, const uint32_t* groupId,
                                  ClientTableRecordEx** records, uint32_t* count,
                                  uint8_t showSubGroups, uint32_t* error) {
  using namespace clientrows::internal;
  service::SetError(error, store::kOk);
  if (count) *count = 0;
  if (records) *records = nullptr;
  if (byGroup != 0 || !groupId || !count || !records)
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  const int64_t group = EffectiveGroupId(*groupId);
  const bool subGroups = showSubGroups != 0;
  SubtreeRows rows(db, group, subGroups, GroupClientsSql());
  if (!rows.ok()) return service::SetError(error, store::ErrorForDb(db));
  return FillRecords(rows, CountClients(db, group, subGroups), records, count, error,
                     FillGroupClient);
}

bool teamrules::VisitClientsForGroupOrPolicyEx(uint32_t byGroup, uint32_t groupId,
                                               uint8_t showSubGroups,
                                               const ClientTableVisitor& visit, uint32_t* error) {
  using namespace clientrows::internal;
  service::SetError(error, store::kOk);
  if (byGroup != 0 || !visit) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  SubtreeRows rows(db, EffectiveGroupId(groupId), showSubGroups != 0, GroupClientsSql());
  if (!rows.ok()) return service::SetError(error, store::ErrorForDb(db));
  return VisitRecords<ClientTableRecordEx>(rows, FillGroupClient, visit, error);
}

void FreeClientsForGroupOrPolicyEx(ClientTableRecordEx** records) {
  if (!records) return;
  clientrows::internal::FreeRecordMemory(*records);
  *records = nullptr;
}
