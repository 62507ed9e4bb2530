// clientrows_actions.cpp: the clients' action records (table client_actions):
// storing the records of the action pages, and the whole records for
// consolectl import and export.
#include "services/clientrows.h"

#include <cstring>
#include <string>
#include <string_view>

#include "services/audit.h"
#include "services/clientrows_columns.h"
#include "services/store/store.h"

namespace {

using store::ErrorForCode;
using store::ErrorForDb;

constexpr size_t kMaxGuidLength = kGuidFieldSize - 1;

bool IsGoodGuid(std::string_view guid) {
  return !guid.empty() && guid.size() <= kMaxGuidLength &&
         guid.find('\0') == std::string_view::npos;
}

// Writes one action record: the stored record of (guid, type) takes the new
// status, time and detail and keeps its rollback id; a missing one is
// inserted. An update first and an insert when it changed nothing keeps the
// SQL plain (no upsert clause).
class ActionWriter {
 public:
  explicit ActionWriter(store::Connection* db)
      : db_(db),
        update_(db,
                "UPDATE client_actions SET action_status = ?3, action_time = ?4, "
                "action_detail = ?5 WHERE guid = ?1 AND action_type = ?2"),
        updateAll_(db,
                   "UPDATE client_actions SET action_status = ?3, action_time = ?4, "
                   "action_detail = ?5, rollback_id = ?6 WHERE guid = ?1 AND action_type = ?2"),
        insert_(db,
                "INSERT INTO client_actions (guid, action_type, action_status, action_time, "
                "action_detail, rollback_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)") {}

  bool ok() const { return update_.ok() && updateAll_.ok() && insert_.ok(); }

  // Returns 0 or the SQLite code of the failure. A null rollbackId keeps
  // the stored one.
  int Write(std::string_view guid, uint32_t type, uint32_t status, int64_t time, uint32_t detail,
            const uint32_t* rollbackId) {
    store::Stmt& update = rollbackId ? updateAll_ : update_;
    update.Reset();
    update.Bind(1, guid)
        .Bind(2, static_cast<int64_t>(type))
        .Bind(3, static_cast<int64_t>(status))
        .Bind(4, time)
        .Bind(5, static_cast<int64_t>(detail));
    if (rollbackId) update.Bind(6, static_cast<int64_t>(*rollbackId));
    int rc = update.Step();
    if (rc != store::kDone) return rc;
    if (store::Changes(db_) > 0) return 0;
    insert_.Reset();
    insert_.Bind(1, guid)
        .Bind(2, static_cast<int64_t>(type))
        .Bind(3, static_cast<int64_t>(status))
        .Bind(4, time)
        .Bind(5, static_cast<int64_t>(detail))
        .Bind(6, static_cast<int64_t>(rollbackId ? *rollbackId : 0));
    rc = insert_.Step();
    return rc == store::kDone ? 0 : rc;
  }

 private:
  store::Connection* db_;
  store::Stmt update_;
  store::Stmt updateAll_;
  store::Stmt insert_;
};

}  // namespace

namespace {

bool WriteActionInfo(audit::Change& change, const std::vector<ClientActionInfo>* list,
                     uint32_t mode, uint32_t* error) {
  if (!list || (mode != 0 && mode != 1)) return service::SetError(error, store::kErrFailed);
  for (const ClientActionInfo& info : *list) {
    const size_t length = strnlen(info.szClientGuid, sizeof info.szClientGuid);
    if (length == 0 || length == sizeof info.szClientGuid)
      return service::SetError(error, store::kErrFailed);
  }
  if (list->empty()) return true;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  ActionWriter writer(db);
  if (!writer.ok()) return service::SetError(error, ErrorForDb(db));
  std::vector<std::string> actions;
  for (const ClientActionInfo& info : *list) {
    const std::string_view guid(info.szClientGuid,
                                strnlen(info.szClientGuid, sizeof info.szClientGuid));
    actions.push_back(std::string(guid) + ":" + std::to_string(info.dwActionType) + "/" +
                      std::to_string(info.dwActionStatus));
    if (const int rc = writer.Write(guid, info.dwActionType, info.dwActionStatus, info.llActionTime,
                                    info.dwActionDetail, nullptr))
      return service::SetError(error, ErrorForCode(rc));
  }
  change.targets.Add("mode", int64_t{mode});
  change.after.Add("client_action_status", actions);
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  return true;
}

}  // namespace

bool SetClientActionInfo(const std::vector<ClientActionInfo>* list, uint32_t mode,
                         uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change("SetClientActionInfo");
  return audit::Run(change, error,
                    [&](uint32_t* slot) { return WriteActionInfo(change, list, mode, slot); });
}

namespace clientrows {

bool PutClientActions(const std::vector<ClientActionData>& actions, uint32_t* error) {
  service::SetError(error, store::kOk);
  for (const ClientActionData& action : actions)
    if (!IsGoodGuid(action.guid)) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, ErrorForDb(db));
  ActionWriter writer(db);
  if (!writer.ok()) return service::SetError(error, ErrorForDb(db));
  for (const ClientActionData& a : actions)
    if (const int rc = writer.Write(a.guid, a.actionType, a.actionStatus, a.actionTime,
                                    a.actionDetail, &a.rollbackId))
      return service::SetError(error, ErrorForCode(rc));
  if (!tx.Commit()) return service::SetError(error, ErrorForDb(db));
  return true;
}

bool GetAllClientActions(std::vector<ClientActionData>& actions, uint32_t* error) {
  service::SetError(error, store::kOk);
  actions.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT guid, action_type, action_status, action_time, action_detail, "
                   "rollback_id FROM client_actions ORDER BY guid, action_type");
  if (!stmt.ok()) return service::SetError(error, ErrorForDb(db));
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    ClientActionData& a = actions.emplace_back();
    a.guid = stmt.Text(0);
    a.actionType = static_cast<uint32_t>(stmt.Int(1));
    a.actionStatus = static_cast<uint32_t>(stmt.Int(2));
    a.actionTime = stmt.Int(3);
    a.actionDetail = static_cast<uint32_t>(stmt.Int(4));
    a.rollbackId = static_cast<uint32_t>(stmt.Int(5));
  }
  if (rc != store::kDone) {
    actions.clear();
    return service::SetError(error, ErrorForCode(rc));
  }
  return true;
}

}  // namespace clientrows
