// cmd_events.cpp: `consolectl events [--json] [--since TIME]`, the server
// event log as the report module stored it: time, kind, acting user and
// message of each event, oldest first.
#include <cstdint>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/table_text.h"
#include "tools/consolectl/time_text.h"

namespace consolectl {
namespace {

// Lists the server_events table for the events subcommand. RunEvents turns --since into a lower
// bound on event_time, selects the matching rows ordered by time and then id, and prints each one
// as a tab-separated row or collects it into a JSON array. The table is written row by row as it
// is read, while the JSON array is printed only after the last row, so a failed step leaves a
// partial table but no JSON. AddEventsCommands binds the options to a shared EventsOptions and
// records the run in chosen.
struct EventsOptions {
  bool json = false;
  std::string since;  // empty: every event
};

int RunEvents(const EventsOptions& options) {
  // With INT64_MIN as the bound, the same query returns every event when --since is absent.
  int64_t since = INT64_MIN;
  if (!options.since.empty()) {
    const std::optional<int64_t> parsed = ParseTime(options.since);
    if (!parsed)
      return Fail("--since " + options.since +
                  ": not a time (seconds since 1970, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ)");
    since = *parsed;
  }
  store::Connection* db = store::Db();
  if (!db) return Fail("cannot list events: " + ServiceErrorText(store::kErrUnreachable));
  store::Stmt rows(db,
                   "SELECT event_id, event_time, event_kind, acting_user, message "
                   "FROM server_events WHERE event_time >= ?1 ORDER BY event_time, event_id");
  rows.Bind(1, since);

  nlohmann::json list = nlohmann::json::array();
  if (!options.json) std::cout << "time\tkind\tuser\tmessage\n";
  int rc;
  while ((rc = rows.Step()) == store::kRow) {
    const int64_t time = rows.Int(1);
    const int64_t kind = rows.Int(2);
    if (options.json) {
      list.push_back({{"id", rows.Int(0)},
                      {"time", time},
                      {"utc", UtcText(time)},
                      {"kind", kind},
                      {"user", rows.IsNull(3) ? nlohmann::json() : nlohmann::json(rows.Text(3))},
                      {"message", rows.Text(4)}});
    } else {
      // A null acting user prints as "-" in the table, and as null in JSON, instead of as an empty
      // cell.
      std::cout << UtcText(time) << "\t" << kind << "\t"
                << (rows.IsNull(3) ? std::string("-") : TableCell(rows.Text(3))) << "\t"
                << TableCell(rows.Text(4)) << "\n";
    }
  }
  // Any step result other than kDone after the loop is an error and is turned into a service error
  // text; for the table, the header and earlier rows have already been printed.
  if (rc != store::kDone)
    return Fail("cannot list events: " + ServiceErrorText(store::ErrorForCode(rc)));
  // Replaces invalid UTF-8 rather than failing the listing.
  if (options.json)
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

}  // namespace

void AddEventsCommands(CLI::App& app, Action& chosen) {
  auto options = std::make_shared<EventsOptions>();
  CLI::App* events = app.add_subcommand(
      "events",
      "List the server event log (time in UTC, kind, acting user, message), oldest first");
  events->add_flag("--json", options->json, "Print a JSON array of objects instead of a table");
  events->add_option("--since", options->since,
                     "Only events at or after TIME: seconds since 1970, YYYY-MM-DD or "
                     "YYYY-MM-DDTHH:MM:SSZ (UTC)");
  events->callback(
      [&chosen, options] { chosen = [options](const Context&) { return RunEvents(*options); }; });
}

}  // namespace consolectl
