// fuzz_console_json.cpp: the JSON file form of a console's data as
// `consolectl import` reads it: either a whole console or a refusal with the
// first bad field named, never anything in between.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/consolectl/console_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  consolectl::ConsoleData console;
  std::string error;
  if (consolectl::ParseConsoleJson(text, console, &error)) {
    FUZZ_REQUIRE(error.empty());
  } else {
    FUZZ_REQUIRE(!error.empty());
    FUZZ_REQUIRE(console.clients.empty() && console.groups.empty());
  }
  int64_t seconds = 0;
  consolectl::ParseUtcTime(text, &seconds);
  return 0;
}
