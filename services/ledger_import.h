// ledger_import.h: the group administrators as consolectl exports them:
// every stored account, linked to groups or not (DBGetGroupAssociationInfoList
// gives only the linked ones). Accounts are stored with ledger::SetGroupAdmin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ledger {

struct GroupAdminData {
  std::string guid;  // 1 to 39 characters
  std::string name;  // UTF-8, at most 99 UTF-16 units
};

// Every group administrator, ordered by GUID. Error 3 when the database
// cannot be reached.
bool GetGroupAdmins(std::vector<GroupAdminData>& admins, uint32_t* error);

}  // namespace ledger
