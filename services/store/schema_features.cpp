// schema_features.cpp: the tables of feature settings records (DLP scan).
#include "services/store/schema.h"

namespace store {

const char* const kFeaturesSchema = R"sql(
)sql";

}  // namespace store
