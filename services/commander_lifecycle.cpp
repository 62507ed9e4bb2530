// commander_lifecycle.cpp: the life of an outbox row after it was queued:
// expiry, cancellation, delivery by the agent server and what the agent
// reports. Every move checks the row's state inside its transaction, writes
// the new state, a history row and an audit row, and commits them together.
#include <algorithm>
#include <string>

#include "services/audit.h"
#include "services/commander.h"
#include "services/commander_internal.h"
#include "services/store/store.h"

namespace commander {
namespace {

constexpr size_t kMaxReasonBytes = 512;

struct StateRow {
  OutboxState state;
  const char* name;
};
constexpr StateRow kStates[] = {
    {OutboxState::kQueued, "queued"},
    {OutboxState::kDelivered, "delivered"},
    {OutboxState::kAcknowledged, "acknowledged"},
    {OutboxState::kSucceeded, "succeeded"},
    {OutboxState::kFailed, "failed"},
    {OutboxState::kCancelled, "cancelled"},
    {OutboxState::kExpired, "expired"},
};

// `reason` cut to kMaxReasonBytes without splitting a UTF-8 character.
std::string Reason(std::string_view reason) {
  if (reason.size() <= kMaxReasonBytes) return std::string(reason);
  size_t cut = kMaxReasonBytes;
  while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
  return std::string(reason.substr(0, cut));
}

// The state of row `id` into *state: 0, 1 (no such row) or an error.
uint32_t StateOf(store::Connection* db, int64_t id, OutboxState* state) {
  store::Stmt stmt(db, "SELECT state FROM agent_outbox WHERE outbox_id = ?1");
  stmt.Bind(1, id);
  const int rc = stmt.Step();
  if (rc == store::kDone) return store::kErrNoRecord;
  if (rc != store::kRow) return store::ErrorForCode(rc);
  const std::optional<OutboxState> parsed = ParseState(stmt.TextView(0));
  if (!parsed) return store::kErrFailed;
  *state = *parsed;
  return store::kOk;
}

// Inside a transaction: moves row `id` from `from` to `to` with its history
// row. The caller has checked the move.
uint32_t Move(store::Connection* db, int64_t id, OutboxState from, OutboxState to, const std::string& reason,
              int64_t now) {
  store::Stmt update(db,
                     "UPDATE agent_outbox SET state = ?2, state_changed_at = ?3, "
                     "state_reason = ?4 WHERE outbox_id = ?1 AND state = ?5");
  update.Bind(1, id).Bind(2, std::string_view(StateName(to))).Bind(3, now);
  if (reason.empty())
    update.BindNull(4);
  else
    update.Bind(4, reason);
  update.Bind(5, std::string_view(StateName(from)));
  if (const int rc = update.Step(); rc != store::kDone) return store::ErrorForCode(rc);
  store::Stmt history(db,
                      "INSERT INTO agent_outbox_history (outbox_id, state, changed_at, reason) "
                      "VALUES (?1, ?2, ?3, ?4)");
  history.Bind(1, id).Bind(2, std::string_view(StateName(to))).Bind(3, now);
  if (reason.empty())
    history.BindNull(4);
  else
    history.Bind(4, reason);
  if (const int rc = history.Step(); rc != store::kDone) return store::ErrorForCode(rc);
  return store::kOk;
}

// Inside a transaction: expires every queued row past its expiry, each with
// its audit row.
uint32_t ExpireDue(store::Connection* db, int64_t now, size_t* expired) {
  store::Stmt due(db,
                  "SELECT outbox_id, expires_at FROM agent_outbox WHERE state = 'queued' "
                  "AND expires_at <= ?1 ORDER BY outbox_id");
  due.Bind(1, now);
  std::vector<std::pair<int64_t, int64_t>> rows;
  int rc;
  while ((rc = due.Step()) == store::kRow) rows.emplace_back(due.Int(0), due.Int(1));
  if (rc != store::kDone) return store::ErrorForCode(rc);
  for (const auto& [id, expiresAt] : rows) {
    const std::string reason = "not delivered before " + std::to_string(expiresAt);
    if (const uint32_t e = Move(db, id, OutboxState::kQueued, OutboxState::kExpired, reason, now))
      return e;
    audit::Change change("ExpireOutboxEntry");
    change.targets.Add("outbox_id", id);
    change.before.Add("state", "queued");
    change.after.Add("state", "expired").Add("reason", reason);
    if (const uint32_t e = change.Write(db)) return e;
  }
  if (expired) *expired = rows.size();
  return store::kOk;
}

// Expires the due rows in a transaction of their own, so an expiry stands
// whatever the move that follows decides.
uint32_t ExpireNow(store::Connection* db, size_t* expired) {
  store::Transaction tx(db);
  if (!tx.ok()) return store::ErrorForDb(db);
  if (const uint32_t e = ExpireDue(db, store::Now(), expired)) return e;
  if (!tx.Commit()) return store::ErrorForDb(db);
  return store::kOk;
}

// One move of one row as a whole call: check, move, audit, commit.
uint32_t MoveOne(audit::Change& change, int64_t id, OutboxState to, std::string_view why) {
  change.targets.Add("outbox_id", id);
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  // A row past its expiry is expired before anyone may move it.
  if (const uint32_t e = ExpireNow(db, nullptr)) return e;
  store::Transaction tx(db);
  if (!tx.ok()) return store::ErrorForDb(db);
  const int64_t now = store::Now();
  OutboxState from;
  if (const uint32_t e = StateOf(db, id, &from)) return e;
  if (!MayMove(from, to)) return kErrWrongState;
  const std::string reason = Reason(why);
  if (const uint32_t e = Move(db, id, from, to, reason, now)) return e;
  change.before.Add("state", StateName(from));
  change.after.Add("state", StateName(to));
  if (!reason.empty()) change.after.Add("reason", reason);
  if (const uint32_t e = change.Write(db)) return e;
  if (!tx.Commit()) return store::ErrorForDb(db);
  return store::kOk;
}

const char* WrongStateText(uint32_t e) {
  return e == kErrWrongState ? "the row is not in a state that allows this" : "";
}

}  // namespace

const char* StateName(OutboxState state) {
  for (const StateRow& row : kStates)
    if (row.state == state) return row.name;
  return "";
}

std::optional<OutboxState> ParseState(std::string_view name) {
  for (const StateRow& row : kStates)
    if (name == row.name) return row.state;
  return std::nullopt;
}

bool MayMove(OutboxState from, OutboxState to) {
  using S = OutboxState;
  switch (from) {
    case S::kQueued:
      return to == S::kDelivered || to == S::kCancelled || to == S::kExpired;
    case S::kDelivered:
      return to == S::kAcknowledged || to == S::kSucceeded || to == S::kFailed;
    case S::kAcknowledged:
      return to == S::kSucceeded || to == S::kFailed;
    default:
      return false;  // final
  }
}

bool ExpireOutbox(size_t* expired, uint32_t* error) {
  if (expired) *expired = 0;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  return service::SetError(error, ExpireNow(db, expired));
}

bool CancelOutboxEntry(int64_t id, std::string_view reason, uint32_t* error) {
  audit::Change change("CancelOutboxEntry");
  const uint32_t e = MoveOne(change, id, OutboxState::kCancelled, reason);
  return service::SetError(error, change.Result(e, WrongStateText(e)));
}

bool ReportOutboxEntry(int64_t id, OutboxState to, std::string_view reason, uint32_t* error) {
  audit::Change change("ReportOutboxEntry");
  if (to != OutboxState::kAcknowledged && to != OutboxState::kSucceeded &&
      to != OutboxState::kFailed)
    return service::SetError(error,
                             change.Result(store::kErrFailed, "not a state an agent reports"));
  const uint32_t e = MoveOne(change, id, to, reason);
  return service::SetError(error, change.Result(e, WrongStateText(e)));
}

bool DeliverOutbox(const std::vector<int64_t>& ids, size_t limit,
                   std::vector<OutboxEntry>& delivered, uint32_t* error) {
  delivered.clear();
  audit::Change change("DeliverOutbox");
  const uint32_t e = [&]() -> uint32_t {
    store::Connection* db = store::Db();
    if (!db) return store::kErrUnreachable;
    if (const uint32_t e = ExpireNow(db, nullptr)) return e;
    store::Transaction tx(db);
    if (!tx.ok()) return store::ErrorForDb(db);
    store::Stmt accepting(db, "SELECT accepting FROM agent_server_state WHERE state_id = 1");
    int rc = accepting.Step();
    if (rc == store::kRow && accepting.Int(0) == 0) return kErrAgentServerStopped;
    if (rc != store::kRow && rc != store::kDone) return store::ErrorForCode(rc);
    const int64_t now = store::Now();
    std::vector<int64_t> take;
    if (ids.empty()) {
      store::Stmt queued(db,
                         "SELECT outbox_id FROM agent_outbox WHERE state = 'queued' "
                         "ORDER BY outbox_id LIMIT ?1");
      queued.Bind(1, static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)));
      while ((rc = queued.Step()) == store::kRow) take.push_back(queued.Int(0));
      if (rc != store::kDone) return store::ErrorForCode(rc);
    } else {
      for (const int64_t id : ids) {
        if (std::find(take.begin(), take.end(), id) != take.end()) continue;
        OutboxState state;
        if (const uint32_t e = StateOf(db, id, &state)) return e;
        if (state != OutboxState::kQueued) return kErrWrongState;
        if (take.size() < limit) take.push_back(id);
      }
    }
    if (take.empty()) return store::kOk;  // nothing queued: no change
    for (const int64_t id : take)
      if (const uint32_t e = Move(db, id, OutboxState::kQueued, OutboxState::kDelivered, {}, now))
        return e;
    std::vector<std::string> idTexts;
    for (const int64_t id : take) idTexts.push_back(std::to_string(id));
    change.targets.Add("outbox_ids", idTexts);
    change.before.Add("state", "queued");
    change.after.Add("state", "delivered");
    if (const uint32_t e = change.Write(db)) return e;
    if (const uint32_t e = internal::ReadOutbox(db, &take, delivered)) return e;
    if (!tx.Commit()) {
      delivered.clear();
      return store::ErrorForDb(db);
    }
    return store::kOk;
  }();
  return service::SetError(
      error, change.Result(e, e == kErrAgentServerStopped ? "the agent server is stopped"
                                                          : WrongStateText(e)));
}

}  // namespace commander
