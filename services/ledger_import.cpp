// ledger_import.cpp: reads every group administrator's account for
// consolectl export.
#include "services/ledger_import.h"

#include "services/store/store.h"

namespace ledger {

// The output is cleared first. If a read step fails midway, the rows already gathered are cleared
// as well, so the caller gets every account or none. An unreachable database gives
// kErrUnreachable, and the result is true only for kOk.
bool GetGroupAdmins(std::vector<GroupAdminData>& admins, uint32_t* error) {
  admins.clear();
  uint32_t code = store::kOk;
  if (store::Connection* db = store::Db()) {
    store::Stmt stmt(db, "SELECT admin_guid, name FROM group_admins ORDER BY admin_guid");
    int rc;
    while ((rc = stmt.Step()) == store::kRow) admins.push_back({stmt.Text(0), stmt.Text(1)});
    if (rc != store::kDone) {
      admins.clear();
      code = store::ErrorForCode(rc);
    }
  } else {
    code = store::kErrUnreachable;
  }
  service::SetError(error, code);
  return code == store::kOk;
}

}  // namespace ledger
