// commander_admin.cpp: administration of the agent server for consolectl:
// starting and stopping it, and listing the outbox.
#include "services/commander.h"

#include "services/audit.h"
#include "services/commander_internal.h"
#include "services/store/store.h"

namespace {

template <typename T>
std::optional<T> Optional(const store::Stmt& stmt, int column) {
  if (stmt.IsNull(column)) return std::nullopt;
  return static_cast<T>(stmt.Int(column));
}

// Stores whether the agent server accepts commands, with its audit row.
bool WriteRunning(audit::Change& change, store::Connection* db, bool running, uint32_t* error) {
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt old(db, "SELECT accepting FROM agent_server_state WHERE state_id = 1");
  if (old.Step() == store::kRow) change.before.Add("accepting", old.Int(0));
  store::Stmt del(db, "DELETE FROM agent_server_state WHERE state_id = 1");
  store::Stmt insert(db,
                     "INSERT INTO agent_server_state (state_id, accepting, changed_at) "
                     "VALUES (1, ?1, ?2)");
  insert.Bind(1, running ? 1 : 0).Bind(2, store::Now());
  int rc = del.Step();
  if (rc == store::kDone) rc = insert.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  change.after.Add("accepting", int64_t{running ? 1 : 0});
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

}  // namespace

namespace commander {

bool SetAgentServerRunning(bool running, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  audit::Change change(running ? "StartAgentServer" : "StopAgentServer");
  return audit::Run(change, error,
                    [&](uint32_t* slot) { return WriteRunning(change, db, running, slot); });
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
  return service::SetError(error, internal::ReadOutbox(db, nullptr, entries));
}

namespace internal {

uint32_t ReadOutbox(store::Connection* db, const std::vector<int64_t>* only,
                    std::vector<OutboxEntry>& entries) {
  // One query: each row once per target (once with NULL targets when it has
  // none), in outbox order and then target order.
  const std::string where = only ? " WHERE o.outbox_id = ?1" : "";
  store::Stmt stmt(db,
                   "SELECT o.outbox_id, o.kind, o.command, o.group_id, o.boot_time_scan, "
                   "o.boot_time_mode, o.access_code, o.manage_bandwidth, o.bandwidth, "
                   "o.acting_user, o.created_at, t.client_guid, t.scan_type, o.state, "
                   "o.state_changed_at, o.state_reason, o.expires_at "
                   "FROM agent_outbox o LEFT JOIN agent_outbox_targets t "
                   "ON t.outbox_id = o.outbox_id" +
                       where + " ORDER BY o.outbox_id, t.position");
  store::Stmt history(db, "SELECT outbox_id, state, changed_at, reason FROM agent_outbox_history" +
                              std::string(only ? " WHERE outbox_id = ?1" : "") +
                              " ORDER BY outbox_id, history_id");
  const size_t rounds = only ? only->size() : 1;
  for (size_t round = 0; round < rounds; ++round) {
    const size_t first = entries.size();
    stmt.Reset();
    history.Reset();
    if (only) {
      stmt.Bind(1, (*only)[round]);
      history.Bind(1, (*only)[round]);
    }
    int rc;
    while ((rc = stmt.Step()) == store::kRow) {
      const int64_t id = stmt.Int(0);
      if (entries.size() == first || entries.back().id != id) {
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
        entry.state = stmt.Text(13);
        entry.stateChangedAt = stmt.IsNull(14) ? entry.createdAt : stmt.Int(14);
        entry.stateReason = stmt.Text(15);
        entry.expiresAt = Optional<int64_t>(stmt, 16);
        entries.push_back(std::move(entry));
      }
      if (!stmt.IsNull(11))
        entries.back().targets.push_back({stmt.Text(11), Optional<uint32_t>(stmt, 12)});
    }
    if (rc != store::kDone) {
      entries.clear();
      return store::ErrorForCode(rc);
    }
    // The histories, matched to the rows read (both in id order).
    size_t at = first;
    while ((rc = history.Step()) == store::kRow) {
      const int64_t id = history.Int(0);
      while (at < entries.size() && entries[at].id < id) ++at;
      if (at == entries.size()) break;
      if (entries[at].id == id)
        entries[at].history.push_back({history.Text(1), history.Int(2), history.Text(3)});
    }
    if (rc != store::kDone && rc != store::kRow) {
      entries.clear();
      return store::ErrorForCode(rc);
    }
  }
  return store::kOk;
}

}  // namespace internal
}  // namespace commander
