// cmd_audit.cpp: `consolectl audit [--since TIME] [--user NAME] [--target
// ID] [--json|--ndjson]`, the audit trail: who changed what, from where,
// with which command, the values before and after, and the changes that
// failed with their reasons. Oldest first; rows are written as they are
// read, so a long trail is never held whole.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "services/audit.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/table_text.h"
#include "tools/consolectl/time_text.h"

namespace consolectl {
namespace {

// Filled during parsing and read by RunAudit when the stored Action runs.
struct AuditOptions {
  std::string since;
  // Optional, so an absent --user reaches audit::Filter as unset and is not an empty name.
  std::optional<std::string> user;
  std::string target;  // VALUE or NAME=VALUE; empty: every row
  bool json = false;
  bool ndjson = false;
};

// A stored JSON object; an unreadable one (never written so) as null.
nlohmann::ordered_json Parsed(const std::string& text) {
  // Empty stored text becomes null without being parsed.
  if (text.empty()) return nullptr;
  nlohmann::ordered_json value =
      nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? nlohmann::ordered_json(nullptr) : value;
}

// Whether a target value is `wanted`: numbers by their decimal text, lists
// by any element.
bool ValueMatches(const nlohmann::ordered_json& value, const std::string& wanted) {
  if (value.is_array()) {
    for (const auto& item : value)
      if (ValueMatches(item, wanted)) return true;
    return false;
  }
  if (value.is_string()) return value.get<std::string>() == wanted;
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>()) == wanted;
  return false;
}

// Splits at the first '=': "group=12" checks only the key group for 12, while "12" or "=12" checks
// every key. A row whose targets are not an object, null when absent or unreadable, matches only
// when there is no filter.
bool TargetMatches(const nlohmann::ordered_json& targets, const std::string& filter) {
  if (filter.empty()) return true;
  if (!targets.is_object()) return false;
  const size_t equals = filter.find('=');
  const std::string name = equals == std::string::npos ? "" : filter.substr(0, equals);
  const std::string wanted = equals == std::string::npos ? filter : filter.substr(equals + 1);
  for (const auto& [key, value] : targets.items())
    if ((name.empty() || key == name) && ValueMatches(value, wanted)) return true;
  return false;
}

// Takes targets already parsed, so each row's targets are parsed once; the time appears both raw
// and as UTC text, and the reason is null for rows that succeeded.
nlohmann::ordered_json RowJson(const audit::Row& row, nlohmann::ordered_json targets) {
  return {
      {"id", row.id},
      {"time", row.time},
      {"utc", UtcText(row.time)},
      {"user", row.user},
      {"address", row.address},
      {"command", row.command},
      {"operation", row.operation},
      {"targets", std::move(targets)},
      {"before", Parsed(row.before)},
      {"after", Parsed(row.after)},
      {"outcome", row.ok ? "ok" : "failed"},
      {"reason", row.ok ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.reason)}};
}

int RunAudit(const AuditOptions& options) {
  // Options are checked before anything is printed, so a refused call writes no partial output.
  if (options.json && options.ndjson) return Fail("audit: --json and --ndjson exclude each other");
  audit::Filter filter;
  if (!options.since.empty()) {
    filter.since = ParseTime(options.since);
    if (!filter.since)
      return Fail("audit: --since " + options.since +
                  ": not a time (seconds since 1970, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ)");
  }
  filter.user = options.user;
  constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
  // Set to false after the first matching row is printed; it decides comma placement and how the
  // JSON array is closed.
  bool first = true;
  // The opening bracket or table header is written before any row is read, so it appears even when
  // no row matches.
  if (options.json)
    std::cout << "[";
  else if (!options.ndjson)
    std::cout
        << "time\tuser\taddress\tcommand\toperation\toutcome\ttargets\tbefore\tafter\treason\n";
  uint32_t error = 0;
  const bool ok = audit::VisitRows(
      filter,
      [&](const audit::Row& row) {
        nlohmann::ordered_json targets = Parsed(row.targets);
        // Returning true skips this row and moves on to the next.
        if (!TargetMatches(targets, options.target)) return true;
        if (options.json || options.ndjson) {
          // Every row but the first is preceded by a comma, so three rows print
          // "[\n{…},\n{…},\n{…}\n]".
          if (options.json) std::cout << (first ? "\n" : ",\n");
          std::cout << RowJson(row, std::move(targets)).dump(-1, ' ', false, kReplace);
          if (options.ndjson) std::cout << "\n";
        } else {
          // The table shows the stored JSON text of targets, before and after as it is, without
          // parsing it again.
          std::cout << UtcText(row.time) << "\t" << TableCell(row.user, "-") << "\t"
                    << TableCell(row.address, "-") << "\t" << TableCell(row.command, "-") << "\t"
                    << TableCell(row.operation, "-") << "\t" << (row.ok ? "ok" : "failed") << "\t"
                    << TableCell(row.targets, "-") << "\t" << TableCell(row.before, "-") << "\t"
                    << TableCell(row.after, "-") << "\t" << TableCell(row.reason, "-") << "\n";
        }
        first = false;
        // A write failure, such as a closed pipe, reaches VisitRows as false.
        return static_cast<bool>(std::cout);
      },
      &error);
  // The array is closed before the read result is checked, so output that ends on a read error is
  // still closed.
  if (options.json) std::cout << (first ? "]\n" : "\n]\n");
  if (!ok) return Fail("audit: cannot read the audit trail: " + ServiceErrorText(error));
  // Flushing before the stream test catches a write failure still held in the buffer.
  std::cout.flush();
  return std::cout ? 0 : Fail("audit: cannot write the listing");
}

}  // namespace

void AddAuditCommands(CLI::App& app, Action& chosen) {
  // Held in a shared_ptr so the Action stored in chosen can still read the parsed options after
  // this function returns.
  auto options = std::make_shared<AuditOptions>();
  CLI::App* command = app.add_subcommand(
      "audit",
      "List the audit trail: every change made through the console (time in UTC, user, source "
      "address, command, operation, outcome, targets, values before and after), oldest first");
  command->add_option("--since", options->since,
                      "Only rows at or after TIME: seconds since 1970, YYYY-MM-DD or "
                      "YYYY-MM-DDTHH:MM:SSZ (UTC)");
  command->add_option("--user", options->user, "Only changes made by this user");
  command->add_option("--target", options->target,
                      "Only changes of this target: a value (a group id, a client GUID, ...) or "
                      "NAME=VALUE (group=12, clients={...})");
  command->add_flag("--json", options->json, "Print a JSON array of objects");
  command->add_flag("--ndjson", options->ndjson, "Print one JSON object a line");
  command->callback(
      [&chosen, options] { chosen = [options](const Context&) { return RunAudit(*options); }; });
}

}  // namespace consolectl
