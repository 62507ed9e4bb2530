// console_json.h: what the reader and the writer of the JSON file form of
// a console's data (format in console_data.h) share.
#pragma once

#include <nlohmann/json.hpp>

namespace consolectl {

// Keeps the file's key order, so "first bad field" follows the document and
// export writes its fields in a fixed order.
using Json = nlohmann::ordered_json;

}  // namespace consolectl
