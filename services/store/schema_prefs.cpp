// schema_prefs.cpp: the tables of administrator settings, patch settings and the agent server's outbox.
#include "services/store/schema.h"

namespace store {

const char* const kPrefsSchema = R"sql(
)sql";

}  // namespace store
