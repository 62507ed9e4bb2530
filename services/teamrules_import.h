// teamrules_import.h: the group library's calls for consolectl import and
// export: policies and groups written with the ids, names and GUIDs a file
// gives them, and every group read back whole. The pages use teamrules.h.
//
// Each call joins a caller's store::Transaction (as a savepoint), so a whole
// import commits or not at all. Error numbers as in teamrules.h: 1 a named
// parent group or policy does not exist; 2 a bad argument or a write the
// database refused; 3 the database cannot be reached; 4 kErrNameInUse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teamrules {

// The longest policy name in UTF-16 code units (PolicyRecord's name field
// less its terminator), so a stored name is never cut when read.
inline constexpr size_t kPolicyNameMax = 255;

// Stores policy `policyId` (1..65535) named `name` (UTF-8, 1 to
// kPolicyNameMax UTF-16 units, no NUL byte), renaming it when it exists.
// Error 2 for a bad id or name.
bool PutPolicy(uint16_t policyId, std::string_view name, uint32_t* error);

// One group as stored. Texts are UTF-8.
struct GroupData {
  uint16_t id = 0;
  uint16_t parentId = 0;  // 0 for the root group (id 1) only
  std::string name;       // 1 to kGroupNameMax UTF-16 units
  std::string guid;       // 1 to 39 characters, unique among groups
  uint16_t policyId = 1;
  bool operator==(const GroupData&) const = default;
};

// Stores group `group.id` below `group.parentId` with its name, GUID and
// policy, replacing those of a stored group of that id (which may move it).
// The root group (id 1) keeps having no parent: for it parentId must be 0.
// Every other group needs an existing parent that is not the group itself
// nor below it. Errors: 1 no such parent or policy; 2 id 0, a root/parent
// mismatch, a bad name or GUID, a GUID another group has, a parent below the
// group; 4 a sibling has that name.
bool PutGroup(const GroupData& group, uint32_t* error);

// Every group, ordered by id. Error 3 when the database cannot be reached.
bool GetAllGroups(std::vector<GroupData>& groups, uint32_t* error);

}  // namespace teamrules
