// commands.h: what the consolectl command families share: the resolved
// console root, the chosen command's action, and the one-line error report.
// Each family (cmd_*.cpp) adds its subcommands to the application.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace consolectl {

struct Context {
  // Absolute, ends with "/". CONSOLE_ROOT in this process's environment and
  // the store's database path are set to it before an action runs.
  std::string root;
};

// The body of one command; returns the exit code.
using Action = std::function<int(const Context&)>;

// Each family registers its subcommands; the one the command line names
// stores its action in `chosen` while the line is parsed.
void AddInitCommands(CLI::App& app, Action& chosen);     // init, install-programs, migrate
void AddSessionCommands(CLI::App& app, Action& chosen);  // session new|end|list
void AddKeyCommands(CLI::App& app, Action& chosen);      // key show|rotate
void AddCipherCommands(CLI::App& app, Action& chosen);   // encrypt, decrypt
void AddAgentCommands(CLI::App& app, Action& chosen);    // agent-server stop|start|status, outbox
void AddDataCommands(CLI::App& app, Action& chosen);     // import, export, demo
void AddEventsCommands(CLI::App& app, Action& chosen);   // events
void AddAccessCommands(CLI::App& app, Action& chosen);   // access-code verify
void AddUserCommands(CLI::App& app, Action& chosen);     // user add|passwd|disable|enable|list
void AddAuditCommands(CLI::App& app, Action& chosen);    // audit
void AddStoreCommands(CLI::App& app, Action& chosen);    // store copy
void AddBackupCommands(CLI::App& app, Action& chosen);   // backup, restore
void AddTlsCommands(CLI::App& app, Action& chosen);      // tls make|use|show, check

// init's last step: the console's CA and HTTPS certificate (for `names`,
// or the defaults), unless the root has a server certificate; --tls-name
// given makes a new one for those names. Returns the exit code.
int ProvisionTls(const Context& ctx, const std::vector<std::string>& names);

// The configuration text `config` with its store lines (store,
// store_password_file) replaced by `lines` ("" leaves them out).
std::string WithStore(const std::string& config, const std::string& lines);

// Writes "consolectl: <message>" as one line to stderr; returns 1.
int Fail(std::string_view message);

// Says what a service error number means, for Fail messages.
std::string ServiceErrorText(uint32_t error);

}  // namespace consolectl
