// teamrules_clients.cpp: a group's client table with group and policy names
// (ClientTableRecordEx), one query over the group subtree.
#include "services/teamrules_clients.h"

#include <string>

#include "services/clientrows_columns.h"
#include "services/store/store.h"

bool GetClientsForGroupOrPolicyEx(uint32_t byGroup, const uint32_t* groupId,
                                  ClientTableRecordEx** records, uint32_t* count,
                                  uint8_t showSubGroups, uint32_t* error) {
  using namespace clientrows::internal;
  if (error) *error = store::kOk;
  if (count) *count = 0;
  if (records) *records = nullptr;
  if (byGroup != 0 || !groupId || !count || !records) return Fail(error, store::kErrFailed);
  sqlite3* db = store::Db();
  if (!db) return Fail(error, store::kErrUnreachable);
  const int64_t group = EffectiveGroupId(*groupId);
  const bool subGroups = showSubGroups != 0;
  // The policy is the client's own, else its group's (clients.policy_id NULL).
  store::Stmt stmt(db, std::string(kSubtreeCte) + "SELECT " + kTableColumns +
                           ", g.name, p.name FROM subtree s"
                           " JOIN clients c ON c.group_id = s.group_id"
                           " JOIN console_groups g ON g.group_id = c.group_id"
                           " LEFT JOIN policies p"
                           " ON p.policy_id = COALESCE(c.policy_id, g.policy_id)");
  if (!stmt.ok()) return Fail(error, store::ErrorForDb(db));
  stmt.Bind(1, group).Bind(2, static_cast<int64_t>(subGroups ? 1 : 0));
  return FillRecords(stmt, CountClients(db, group, subGroups), records, count, error,
                     [](const store::Stmt& s, ClientTableRecordEx& row) {
                       FillTableRow(s, row.client);
                       CopyWide(row.wszGroupName, std::size(row.wszGroupName),
                                s.TextView(kTableColumnCount));
                       CopyWide(row.wszPolicyName, std::size(row.wszPolicyName),
                                s.TextView(kTableColumnCount + 1));
                     });
}

void FreeClientsForGroupOrPolicyEx(ClientTableRecordEx** records) {
  if (!records) return;
  clientrows::internal::FreeRecordMemory(*records);
  *records = nullptr;
}
