// cmd_agent.cpp: agent-server commands: agent-server stop|start|status,
// agent-server deliver|ack (the agent server's side of the outbox), and
// outbox [--json] [--state S] | outbox cancel ID, the commands and
// notifications the agent server has accepted with their states, oldest
// first.
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/commander.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/table_text.h"
#include "tools/consolectl/time_text.h"

namespace consolectl {
namespace {

// Asks commander to switch the agent server on or off; on failure the store error code is turned
// into text and Fail's result becomes the exit status, and on success the new state is printed
// with the same two words RunStatus uses.
int RunSetRunning(bool running) {
  uint32_t error = store::kOk;
  if (!commander::SetAgentServerRunning(running, &error))
    return Fail(std::string("cannot ") + (running ? "start" : "stop") +
                " the agent server: " + ServiceErrorText(error));
  std::cout << (running ? "running" : "stopped") << "\n";
  return 0;
}

// Reads the running flag through commander and prints it as "running" or "stopped", so scripts can
// compare it with what start and stop print.
int RunStatus() {
  bool running = false;
  uint32_t error = store::kOk;
  if (!commander::IsAgentServerRunning(&running, &error))
    return Fail("cannot read the agent server's state: " + ServiceErrorText(error));
  std::cout << (running ? "running" : "stopped") << "\n";
  return 0;
}

// The arguments a row has, as name=value pairs for the table.
std::string ArgumentsText(const commander::OutboxEntry& e) {
  std::string text;
  // Pairs are separated by one space, with none before the first: group 12 and bandwidth 500 give
  // "group=12 bandwidth=500".
  auto add = [&text](const char* name, const std::string& value) {
    text += (text.empty() ? "" : " ") + std::string(name) + "=" + value;
  };
  if (e.groupId) add("group", std::to_string(*e.groupId));
  if (e.bootTimeScan) add("boot_time_scan", std::to_string(*e.bootTimeScan));
  if (e.bootTimeScanMode) add("boot_time_mode", std::to_string(*e.bootTimeScanMode));
  if (e.accessCode) add("access_code", *e.accessCode);
  if (e.manageBandwidth) add("manage_bandwidth", std::to_string(*e.manageBandwidth));
  if (e.bandwidth) add("bandwidth", std::to_string(*e.bandwidth));
  // When no optional argument is set, the empty text goes to TableCell together with "-".
  return TableCell(text, "-");
}

// Targets are joined by commas, and a target's scan type follows its GUID after a colon: two
// targets A and B, with only A having scan type 3, give "A:3,B".
std::string TargetsText(const commander::OutboxEntry& e) {
  std::string text;
  for (const auto& t : e.targets) {
    if (!text.empty()) text += ",";
    text += t.clientGuid;
    if (t.scanType) text += ":" + std::to_string(*t.scanType);
  }
  return TableCell(text, "-");
}

// An empty optional becomes JSON null and a set one becomes its value, so every key is present in
// each object whether or not it was set.
template <typename T>
nlohmann::json JsonOf(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The object written by both outbox --json (as array elements) and agent-server deliver (one per
// line); empty reason strings, in the row and in each history step, become null rather than "".
nlohmann::json EntryJson(const commander::OutboxEntry& e) {
  nlohmann::json targets = nlohmann::json::array();
  for (const auto& t : e.targets)
    targets.push_back({{"guid", t.clientGuid}, {"scan_type", JsonOf(t.scanType)}});
  nlohmann::json history = nlohmann::json::array();
  for (const auto& h : e.history)
    history.push_back({{"state", h.state},
                       {"at", h.at},
                       {"reason", h.reason.empty() ? nlohmann::json() : nlohmann::json(h.reason)}});
  return {{"id", e.id},
          {"kind", e.kind},
          {"command", JsonOf(e.command)},
          {"group", JsonOf(e.groupId)},
          {"boot_time_scan", JsonOf(e.bootTimeScan)},
          {"boot_time_mode", JsonOf(e.bootTimeScanMode)},
          {"access_code", JsonOf(e.accessCode)},
          {"manage_bandwidth", JsonOf(e.manageBandwidth)},
          {"bandwidth", JsonOf(e.bandwidth)},
          {"user", e.actingUser},
          {"created", e.createdAt},
          {"state", e.state},
          {"state_changed", e.stateChangedAt},
          {"reason", e.stateReason.empty() ? nlohmann::json() : nlohmann::json(e.stateReason)},
          {"expires", JsonOf(e.expiresAt)},
          {"history", history},
          {"targets", targets}};
}

// Replaces invalid UTF-8 in GUIDs and user names rather than failing.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Filled by CLI11 while parsing and read by RunOutbox only when the stored Action runs.
struct OutboxOptions {
  bool json = false;
  std::string state;  // empty: every row
};

// --state is validated before the store is touched, so a misspelt state fails without expiring any
// row; expiry then runs before listing, so the listing already reflects it.
int RunOutbox(const OutboxOptions& options) {
  // ParseState is used here only as a check; the filter below compares the row's state text with
  // the option text as typed.
  if (!options.state.empty() && !commander::ParseState(options.state))
    return Fail("outbox: --state " + options.state +
                ": not a state (queued, delivered, acknowledged, succeeded, failed, cancelled, "
                "expired)");
  uint32_t error = store::kOk;
  // Rows past their expiry are shown expired, as they are from now on.
  if (!commander::ExpireOutbox(nullptr, &error))
    return Fail("cannot list the outbox: " + ServiceErrorText(error));
  std::vector<commander::OutboxEntry> entries;
  if (!commander::ListOutbox(entries, &error))
    return Fail("cannot list the outbox: " + ServiceErrorText(error));
  const auto shown = [&](const commander::OutboxEntry& e) {
    // With no --state every row is shown; otherwise only rows whose state text equals the option
    // exactly.
    return options.state.empty() || e.state == options.state;
  };
  if (options.json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& e : entries)
      if (shown(e)) rows.push_back(EntryJson(e));
    // Indented by two spaces, non-ASCII left as is, and invalid UTF-8 replaced by way of kReplace
    // instead of throwing.
    std::cout << rows.dump(2, ' ', false, kReplace) << "\n";
    return 0;
  }
  // Ten tab-separated columns, in the same order as the fields written for each row below.
  std::cout << "id\tcreated\tkind\tcommand\targuments\ttargets\tuser\tstate\tchanged\treason\n";
  // A row without a command shows "-" in that column, as do the empty cells passed through
  // TableCell.
  for (const auto& e : entries)
    if (shown(e))
      std::cout << e.id << "\t" << UtcText(e.createdAt) << "\t" << e.kind << "\t"
                << (e.command ? std::to_string(*e.command) : "-") << "\t" << ArgumentsText(e)
                << "\t" << TargetsText(e) << "\t" << TableCell(e.actingUser, "-") << "\t" << e.state
                << "\t" << UtcText(e.stateChangedAt) << "\t" << TableCell(e.stateReason, "-")
                << "\n";
  return 0;
}

// What a failed move means, for the error line.
std::string MoveErrorText(uint32_t error) {
  if (error == commander::kErrWrongState)
    return "the row is not in a state that allows this (see consolectl outbox)";
  if (error == commander::kErrAgentServerStopped) return "the agent server is stopped";
  if (error == store::kErrNoRecord) return "no such row";
  return ServiceErrorText(error);
}

int RunCancel(int64_t id, const std::string& reason) {
  uint32_t error = store::kOk;
  if (!commander::CancelOutboxEntry(id, reason, &error))
    return Fail("outbox cancel " + std::to_string(id) + ": " + MoveErrorText(error));
  std::cout << id << " cancelled\n";
  return 0;
}

// Takes queued commands as the agent server does and prints each one
// delivered, one JSON object a line.
int RunDeliver(const std::vector<int64_t>& ids, size_t limit) {
  std::vector<commander::OutboxEntry> delivered;
  uint32_t error = store::kOk;
  if (!commander::DeliverOutbox(ids, limit, delivered, &error))
    return Fail("agent-server deliver: " + MoveErrorText(error));
  // dump(-1) writes each object on a single line, because string values have their newlines
  // escaped, so output stays one object per line.
  for (const auto& e : delivered) std::cout << EntryJson(e).dump(-1, ' ', false, kReplace) << "\n";
  return 0;
}

int RunReport(int64_t id, const std::string& state, const std::string& reason) {
  const std::optional<commander::OutboxState> to = commander::ParseState(state);
  // Only the three states an agent reports get through: "--state delivered" parses as a state but
  // is refused here, before the store is called.
  if (!to || (*to != commander::OutboxState::kAcknowledged &&
              *to != commander::OutboxState::kSucceeded && *to != commander::OutboxState::kFailed))
    return Fail("agent-server ack: --state " + state +
                ": not a state an agent reports (acknowledged, succeeded, failed)");
  uint32_t error = store::kOk;
  if (!commander::ReportOutboxEntry(id, *to, reason, &error))
    return Fail("agent-server ack " + std::to_string(id) + ": " + MoveErrorText(error));
  // Echoes the state as typed, e.g. "42 succeeded".
  std::cout << id << " " << state << "\n";
  return 0;
}

}  // namespace

// Each callback only stores an Action in chosen, which is captured by reference; the work runs
// later when the caller invokes that Action with a Context, so chosen must outlive parsing.
void AddAgentCommands(CLI::App& app, Action& chosen) {
  CLI::App* server = app.add_subcommand(
      "agent-server", "Stop or start the agent server accepting commands, or show its state");
  // agent-server given on its own, without one of its subcommands, is a parse error.
  server->require_subcommand(1);
  server->add_subcommand("stop", "Refuse commands and notifications from now on")
      ->callback([&chosen] { chosen = [](const Context&) { return RunSetRunning(false); }; });
  server->add_subcommand("start", "Accept commands and notifications again")->callback([&chosen] {
    chosen = [](const Context&) { return RunSetRunning(true); };
  });
  server->add_subcommand("status", "Print running or stopped")->callback([&chosen] {
    chosen = [](const Context&) { return RunStatus(); };
  });

  // The agent server's side, as the agent server would call it.
  struct DeliverOptions {
    std::vector<int64_t> ids;
    // The default of 1000 matches the "(1000)" in the --limit help text.
    size_t limit = 1000;
  };
  // Options live in shared_ptrs because CLI11 writes into them during parsing and the stored
  // Action reads them after this function has returned; each lambda keeps a copy of the pointer.
  auto deliver = std::make_shared<DeliverOptions>();
  CLI::App* deliverCommand = server->add_subcommand(
      "deliver",
      "Take queued commands for delivery (the given IDs, else the oldest queued) and print "
      "each one delivered as a JSON object a line");
  deliverCommand->add_option("ID", deliver->ids, "Rows to deliver (all queued when none)")
      ->check(CLI::PositiveNumber);
  deliverCommand->add_option("--limit", deliver->limit, "At most this many rows (1000)")
      ->check(CLI::Range(size_t{1}, size_t{1000000}));
  deliverCommand->callback([&chosen, deliver] {
    chosen = [deliver](const Context&) { return RunDeliver(deliver->ids, deliver->limit); };
  });
  struct ReportOptions {
    int64_t id = 0;
    // With this default, "ack ID" alone records an acknowledgement.
    std::string state = "acknowledged";
    std::string reason;
  };
  auto report = std::make_shared<ReportOptions>();
  CLI::App* ack = server->add_subcommand(
      "ack",
      "Record what the agent reported of a delivered command: acknowledged, succeeded, "
      "failed");
  ack->add_option("ID", report->id, "The outbox row")->required()->check(CLI::PositiveNumber);
  ack->add_option("--state", report->state, "acknowledged (default), succeeded or failed");
  ack->add_option("--reason", report->reason, "Why, as the agent said (at most 512 bytes kept)");
  ack->callback([&chosen, report] {
    chosen = [report](const Context&) {
      return RunReport(report->id, report->state, report->reason);
    };
  });

  auto options = std::make_shared<OutboxOptions>();
  CLI::App* outbox = app.add_subcommand(
      "outbox",
      "List the commands and notifications the agent server accepted, with their states "
      "(times in UTC); outbox cancel ID cancels one still queued");
  outbox->add_flag("--json", options->json, "Print a JSON array of objects instead of a table");
  outbox->add_option("--state", options->state, "Only rows in this state");
  // outbox alone lists; at most one subcommand (cancel) may follow it.
  outbox->require_subcommand(0, 1);
  struct CancelOptions {
    int64_t id = 0;
    std::string reason;
  };
  auto cancel = std::make_shared<CancelOptions>();
  CLI::App* cancelCommand =
      outbox->add_subcommand("cancel", "Cancel a queued command (only while it is queued)");
  cancelCommand->add_option("ID", cancel->id, "The outbox row")
      ->required()
      ->check(CLI::PositiveNumber);
  cancelCommand->add_option("--reason", cancel->reason, "Why (kept with the row)");
  cancelCommand->callback([&chosen, cancel] {
    chosen = [cancel](const Context&) { return RunCancel(cancel->id, cancel->reason); };
  });
  outbox->callback([&chosen, options, outbox] {
    // When cancel was given, returning keeps the Action its callback set, instead of overwriting
    // it with the listing.
    if (outbox->got_subcommand("cancel")) return;
    chosen = [options](const Context&) { return RunOutbox(*options); };
  });
}

}  // namespace consolectl
