// ledger_import.cpp: reads every group administrator's account for
// consolectl export.
#include "services/ledger_import.h"

#include "services/store/store.h"

namespace ledger {

bool GetGroupAdmins(std::vector<GroupAdminData>& admins, uint32_t* error) {
  admins.clear();
  uint32_t code = store::kOk;
  if (sqlite3* db = store::Db()) {
    store::Stmt stmt(db, "SELECT admin_guid, name FROM group_admins ORDER BY admin_guid");
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) admins.push_back({stmt.Text(0), stmt.Text(1)});
    if (rc != SQLITE_DONE) {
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
