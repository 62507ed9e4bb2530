// cmd_export.h: the streamed export of one kind of data (cmd_export.cpp),
// reached through `consolectl export KIND --format F`.
#pragma once

#include <cstdint>
#include <string>

namespace consolectl {

struct ExportOptions {
  std::string kind;    // clients, groups, inventory, events
  std::string format;  // csv, json, ndjson
  uint16_t group = 0;
  bool groupGiven = false;
  bool subgroups = false;
};

// Writes the kind to standard output; the exit status.
int RunKindExport(const ExportOptions& options);

}  // namespace consolectl
