// cmd_agent.cpp: agent-server commands: agent-server stop|start|status, and
// outbox [--json], the commands and notifications the agent server has
// accepted, oldest first.
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/commander.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"

namespace consolectl {
namespace {

std::string UtcText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  char text[32];
  if (!gmtime_r(&t, &parts) || !strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts))
    return std::to_string(seconds);
  return text;
}

// Table cells stay one cell: control characters (a tab or line break inside
// a GUID or a user name) are shown as '?'.
std::string Cell(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

int RunSetRunning(bool running) {
  uint32_t error = store::kOk;
  if (!commander::SetAgentServerRunning(running, &error))
    return Fail(std::string("cannot ") + (running ? "start" : "stop") +
                " the agent server: " + ServiceErrorText(error));
  std::cout << (running ? "running" : "stopped") << "\n";
  return 0;
}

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
  auto add = [&text](const char* name, const std::string& value) {
    text += (text.empty() ? "" : " ") + std::string(name) + "=" + value;
  };
  if (e.groupId) add("group", std::to_string(*e.groupId));
  if (e.bootTimeScan) add("boot_time_scan", std::to_string(*e.bootTimeScan));
  if (e.bootTimeScanMode) add("boot_time_mode", std::to_string(*e.bootTimeScanMode));
  if (e.accessCode) add("access_code", *e.accessCode);
  if (e.manageBandwidth) add("manage_bandwidth", std::to_string(*e.manageBandwidth));
  if (e.bandwidth) add("bandwidth", std::to_string(*e.bandwidth));
  return text.empty() ? "-" : Cell(text);
}

std::string TargetsText(const commander::OutboxEntry& e) {
  std::string text;
  for (const auto& t : e.targets) {
    if (!text.empty()) text += ",";
    text += t.clientGuid;
    if (t.scanType) text += ":" + std::to_string(*t.scanType);
  }
  return text.empty() ? "-" : Cell(text);
}

template <typename T>
nlohmann::json JsonOf(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

int RunOutbox(bool json) {
  std::vector<commander::OutboxEntry> entries;
  uint32_t error = store::kOk;
  if (!commander::ListOutbox(entries, &error))
    return Fail("cannot list the outbox: " + ServiceErrorText(error));
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& e : entries) {
      nlohmann::json targets = nlohmann::json::array();
      for (const auto& t : e.targets)
        targets.push_back({{"guid", t.clientGuid}, {"scan_type", JsonOf(t.scanType)}});
      rows.push_back({{"id", e.id},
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
                      {"targets", targets}});
    }
    // Replaces invalid UTF-8 in GUIDs and user names rather than failing.
    std::cout << rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
  }
  std::cout << "id\tcreated\tkind\tcommand\targuments\ttargets\tuser\n";
  for (const auto& e : entries)
    std::cout << e.id << "\t" << UtcText(e.createdAt) << "\t" << e.kind << "\t"
              << (e.command ? std::to_string(*e.command) : "-") << "\t" << ArgumentsText(e) << "\t"
              << TargetsText(e) << "\t" << (e.actingUser.empty() ? "-" : Cell(e.actingUser))
              << "\n";
  return 0;
}

}  // namespace

void AddAgentCommands(CLI::App& app, Action& chosen) {
  CLI::App* server = app.add_subcommand(
      "agent-server", "Stop or start the agent server accepting commands, or show its state");
  server->require_subcommand(1);
  server->add_subcommand("stop", "Refuse commands and notifications from now on")
      ->callback([&chosen] { chosen = [](const Context&) { return RunSetRunning(false); }; });
  server->add_subcommand("start", "Accept commands and notifications again")->callback([&chosen] {
    chosen = [](const Context&) { return RunSetRunning(true); };
  });
  server->add_subcommand("status", "Print running or stopped")->callback([&chosen] {
    chosen = [](const Context&) { return RunStatus(); };
  });

  auto json = std::make_shared<bool>(false);
  CLI::App* outbox = app.add_subcommand(
      "outbox", "List the commands and notifications the agent server accepted (times in UTC)");
  outbox->add_flag("--json", *json, "Print a JSON array of objects instead of a table");
  outbox->callback(
      [&chosen, json] { chosen = [json](const Context&) { return RunOutbox(*json); }; });
}

}  // namespace consolectl
