// ledger_rm_worker.cpp: the installer's side of the remote-install queue
// (tables rm_install_tasks, rm_install_accounts).
#include "services/ledger_rm_worker.h"

#include "services/service_errors.h"
#include "services/store/store.h"

namespace ledger {

bool TakeNextRmInstallJob(RmInstallJob* job, uint32_t* error) {
  service::SetError(error, service::kOk);
  if (!job) return service::SetError(error, service::kErrFailed);
  *job = RmInstallJob();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, service::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt next(db,
                   "SELECT task_id, machine_name, domain_name, group_id FROM rm_install_tasks "
                   "WHERE status = 1 ORDER BY task_id LIMIT 1");
  if (!next.ok()) return service::SetError(error, store::ErrorForDb(db));
  int rc = next.Step();
  if (rc == store::kDone) return service::SetError(error, service::kErrNothingToDo);
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  job->taskId = next.Int(0);
  job->machineName = next.Text(1);
  job->domainName = next.Text(2);
  job->groupId = static_cast<uint16_t>(next.Int(3));
  store::Stmt accounts(db,
                       "SELECT user_name, password FROM rm_install_accounts WHERE task_id = ?1 "
                       "ORDER BY seq");
  if (!accounts.ok()) return service::SetError(error, store::ErrorForDb(db));
  accounts.Bind(1, job->taskId);
  while ((rc = accounts.Step()) == store::kRow)
    job->accounts.push_back({accounts.Text(0), accounts.Text(1)});
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  store::Stmt take(db, "UPDATE rm_install_tasks SET status = 4 WHERE task_id = ?1");
  if (!take.ok()) return service::SetError(error, store::ErrorForDb(db));
  take.Bind(1, job->taskId);
  if ((rc = take.Step()) != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

bool FinishRmInstallJob(int64_t taskId, uint32_t status, uint32_t errorCode, uint32_t* error) {
  service::SetError(error, service::kOk);
  using namespace RemoteInstallStatus;
  if (status != kSuccess && status != kFailed && status != kStopped)
    return service::SetError(error, service::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, service::kErrUnreachable);
  store::Stmt stmt(db,
                   "UPDATE rm_install_tasks SET status = ?1, error_code = ?2 "
                   "WHERE task_id = ?3 AND status = 4");
  if (!stmt.ok()) return service::SetError(error, store::ErrorForDb(db));
  stmt.Bind(1, static_cast<int64_t>(status))
      .Bind(2, static_cast<int64_t>(errorCode))
      .Bind(3, taskId);
  const int rc = stmt.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (store::Changes(db) == 0) return service::SetError(error, service::kErrNothingToDo);
  return true;
}

int64_t CountPendingRmInstall(uint32_t* error) {
  service::SetError(error, service::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, service::kErrUnreachable), -1;
  store::Stmt stmt(db, "SELECT COUNT(*) FROM rm_install_tasks WHERE status = 1");
  if (!stmt.ok() || stmt.Step() != store::kRow)
    return service::SetError(error, store::ErrorForDb(db)), -1;
  return stmt.Int(0);
}

}  // namespace ledger
