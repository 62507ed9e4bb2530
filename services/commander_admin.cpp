// commander_admin.cpp: administration of the agent server for consolectl:
// starting and stopping it, and listing the outbox.
#include "services/commander.h"

#include "services/store/store.h"

namespace {

template <typename T>
std::optional<T> Optional(const store::Stmt& stmt, int column) {
  if (stmt.IsNull(column)) return std::nullopt;
  return static_cast<T>(stmt.Int(column));
}

}  // namespace

namespace commander {

bool SetAgentServerRunning(bool running, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt del(db, "DELETE FROM agent_server_state WHERE state_id = 1");
  store::Stmt insert(db,
                     "INSERT INTO agent_server_state (state_id, accepting, changed_at) "
                     "VALUES (1, ?1, ?2)");
  insert.Bind(1, running ? 1 : 0).Bind(2, store::Now());
  int rc = del.Step();
  if (rc == store::kDone) rc = insert.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

bool IsAgentServerRunning(bool* running, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (!running) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, "SELECT accepting FROM agent_server_state WHERE state_id = 1");
  const int rc = stmt.Step();
  if (rc != store::kRow && rc != store::kDone)
    return service::SetError(error, store::ErrorForCode(rc));
  // No state row means no one ever stopped it: it accepts, as the calls do.
  *running = rc == store::kDone || stmt.Int(0) != 0;
  return true;
}

bool ListOutbox(std::vector<OutboxEntry>& entries, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  entries.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  // One query: each row once per target (once with NULL targets when it has
  // none), in outbox order and then target order.
  store::Stmt stmt(db,
                   "SELECT o.outbox_id, o.kind, o.command, o.group_id, o.boot_time_scan, "
                   "o.boot_time_mode, o.access_code, o.manage_bandwidth, o.bandwidth, "
                   "o.acting_user, o.created_at, t.client_guid, t.scan_type "
                   "FROM agent_outbox o LEFT JOIN agent_outbox_targets t "
                   "ON t.outbox_id = o.outbox_id ORDER BY o.outbox_id, t.position");
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    const int64_t id = stmt.Int(0);
    if (entries.empty() || entries.back().id != id) {
      OutboxEntry entry;
      entry.id = id;
      entry.kind = stmt.Text(1);
      entry.command = Optional<uint32_t>(stmt, 2);
      entry.groupId = Optional<uint16_t>(stmt, 3);
      entry.bootTimeScan = Optional<uint8_t>(stmt, 4);
      entry.bootTimeScanMode = Optional<uint8_t>(stmt, 5);
      if (!stmt.IsNull(6)) entry.accessCode = stmt.Text(6);
      entry.manageBandwidth = Optional<uint8_t>(stmt, 7);
      entry.bandwidth = Optional<uint32_t>(stmt, 8);
      entry.actingUser = stmt.Text(9);
      entry.createdAt = stmt.Int(10);
      entries.push_back(std::move(entry));
    }
    if (!stmt.IsNull(11))
      entries.back().targets.push_back({stmt.Text(11), Optional<uint32_t>(stmt, 12)});
  }
  if (rc != store::kDone) {
    entries.clear();
    return service::SetError(error, store::ErrorForCode(rc));
  }
  return true;
}

}  // namespace commander
