// schema_groups.cpp: the tables of groups, policies, group administrators and directory bindings.
#include "services/store/schema.h"

namespace store {

const char* const kGroupsSchema = R"sql(
)sql";

}  // namespace store
