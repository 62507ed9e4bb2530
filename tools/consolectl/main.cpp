// main.cpp: consolectl, the administrator's command-line tool: parses the
// command line, settles the console root, and runs the one chosen command.
// The commands themselves live in cmd_*.cpp, one file per family.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "services/audit.h"
#include "services/hostpaths.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"

namespace consolectl {

int Fail(std::string_view message) {
  std::string line(message);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::cerr << "consolectl: " << line << "\n";
  return 1;
}

std::string ServiceErrorText(uint32_t error) {
  switch (error) {
    case store::kErrUnreachable:
      return "the console database cannot be used (missing, not a console database, or at "
             "another schema: see consolectl migrate)";
    case store::kErrNothingToDo:
      return "not found";
    case store::kErrNoRecord:
      return "no record";
    default:
      return "failed (error " + std::to_string(error) + ")";
  }
}

namespace {

// --root, else CONSOLE_ROOT; made absolute and ending with "/". Empty when
// neither is given.
std::string ResolveRoot(const std::string& option) {
  std::string root = option;
  if (root.empty()) {
    const char* env = std::getenv("CONSOLE_ROOT");
    if (env) root = env;
  }
  if (root.empty()) return root;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(root, ec);
  if (ec) path = root;
  root = path.lexically_normal().string();
  if (root.back() != '/') root.push_back('/');
  return root;
}

// One line for a command line CLI11 refused, naming the command it concerns.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& error) {
  std::string path;
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().back();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) && at->get_require_subcommand_min() > 0 &&
      at->get_subcommands().empty()) {
    const std::vector<std::string> extra = app.remaining(/*recurse=*/true);
    if (!extra.empty()) return "unknown command: " + (path.empty() ? "" : path + " ") + extra[0];
    return (path.empty() ? std::string("a command") : path + ": a subcommand") +
           " is required (see consolectl " + (path.empty() ? "" : path + " ") + "--help)";
  }
  return (path.empty() ? "" : path + ": ") + error.what();
}

// The chosen command's words ("agent-server stop").
std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().back();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
  return path;
}

// The account consolectl runs as, by name ("uid N" without one).
std::string LocalUserName() {
  const uid_t uid = geteuid();
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string("local:") + found->pw_name;
  return "local:uid " + std::to_string(uid);
}

int Run(int argc, char** argv) {
  CLI::App app{
      "consolectl: set up and administer a console root (database, configuration, "
      "string tables, CGI programs, login sessions, keys)."};
  app.name("consolectl");
  app.footer(
      "The console root comes from --root DIR, else from CONSOLE_ROOT. --root may also follow\n"
      "the command (consolectl init --root DIR). Each command has its own --help.");
  std::string rootOption;
  app.add_option("--root", rootOption, "Console root directory (default: $CONSOLE_ROOT)");
  // Lets the global options follow the command name.
  app.fallthrough();
  app.require_subcommand(1);

  Action chosen;
  AddInitCommands(app, chosen);
  AddSessionCommands(app, chosen);
  AddKeyCommands(app, chosen);
  AddCipherCommands(app, chosen);
  AddAgentCommands(app, chosen);
  AddDataCommands(app, chosen);
  AddEventsCommands(app, chosen);
  AddAccessCommands(app, chosen);
  AddUserCommands(app, chosen);
  AddAuditCommands(app, chosen);
  AddStoreCommands(app, chosen);
  AddBackupCommands(app, chosen);
  AddTlsCommands(app, chosen);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(ParseErrorText(app, e));
  }
  if (!chosen) return Fail("no command given (see consolectl --help)");
  // What this run changes is recorded as the local account's, from here.
  audit::SetOrigin("local", "consolectl " + CommandPath(app), LocalUserName());

  Context context;
  context.root = ResolveRoot(rootOption);
  if (context.root.empty()) return Fail("no console root: give --root or set CONSOLE_ROOT");
  // Before anything asks platform::ConsoleRoot(), which reads it once.
  if (setenv("CONSOLE_ROOT", context.root.c_str(), /*overwrite=*/1) != 0)
    return Fail("cannot set CONSOLE_ROOT");
  store::SetPasswordFile(hostpaths::StorePasswordFile());
  store::UseDatabase(hostpaths::DatabaseLocator());
  const int status = chosen(context);
  // Closing the connection checkpoints the write-ahead log and removes it.
  store::UseDatabase(std::string());
  return status;
}

}  // namespace
}  // namespace consolectl

int main(int argc, char** argv) {
  try {
    return consolectl::Run(argc, argv);
  } catch (const std::exception& e) {
    return consolectl::Fail(e.what());
  } catch (...) {
    return consolectl::Fail("unexpected failure");
  }
}
