// cmd_store.cpp: `consolectl store copy`, moving a console's data into a
// PostgreSQL database and pointing the console at it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "services/console_config.h"
#include "services/hostpaths.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"

namespace consolectl {
namespace {

// Parse target for store copy: to is the PostgreSQL locator, passwordFile is kept as typed
// (relative or absolute), and keepConfig skips the console.conf rewrite.
struct CopyOptions {
  std::string to;
  std::string passwordFile;
  bool keepConfig = false;
};

// Writes to path.tmp, closes it at the end of the block, sets mode 0644 and renames it over path,
// so a reader sees either the old or the new file whole; on a failed chmod or rename the temp file
// is removed and the error text names path.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc | std::ios::binary);
    out << bytes;
    out.flush();
    if (!out) {
      error = temp + ": cannot write";
      return false;
    }
  }
  if (chmod(temp.c_str(), 0644) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Steps run in order: the locator is checked to carry no password, the source must be a
// non-PostgreSQL store, the password file is set before the copy so the connection can use it, and
// console.conf is rewritten only after a successful copy.
int RunCopy(const Context& ctx, const CopyOptions& options) {
  std::string locatorError;
  if (!store::PostgresLocatorWithoutPassword(options.to, &locatorError))
    return Fail("--to: " + locatorError);
  store::Connection* source = store::Db();
  if (!source) return Fail("the console database is unreachable (run consolectl migrate?)");
  if (source->Kind() == store::Backend::kPostgres)
    return Fail("the console's data is already in PostgreSQL");
  // A relative name is resolved below the config directory: pg.pass becomes ctx.root + kConfigDir
  // + pg.pass, while /etc/pg.pass and an empty name stay unchanged.
  const std::string passwordPath = options.passwordFile.empty() || options.passwordFile[0] == '/'
                                       ? options.passwordFile
                                       : ctx.root + hostpaths::kConfigDir + options.passwordFile;
  store::SetPasswordFile(passwordPath);
  std::string report, error;
  if (!store::CopyDatabase(source, options.to, &report, error)) return Fail(error);
  std::cout << report;
  if (options.keepConfig) return 0;

  const std::string configPath = ctx.root + hostpaths::kConfigDir + "console.conf";
  std::ifstream in(configPath, std::ios::binary);
  const std::string config((std::istreambuf_iterator<char>(in)), {});
  // The password file line keeps the name as given, not the resolved path; without
  // --store-password-file no such line is written, and WithStore still drops any earlier one.
  std::string lines = std::string(consoleconfig::kStore) + " = " + options.to + "\n";
  if (!options.passwordFile.empty())
    lines += std::string(consoleconfig::kStorePasswordFile) + " = " + options.passwordFile + "\n";
  if (!ReplaceFile(configPath, WithStore(config, lines), error)) return Fail(error);
  std::cout << "the console now uses " << store::RedactedLocator(options.to) << " ("
            << hostpaths::kDatabaseFile << " is kept as it was)\n";
  return 0;
}

}  // namespace

// The configuration with its store lines replaced by `lines`.
std::string WithStore(const std::string& config, const std::string& lines) {
  std::istringstream in(config);
  std::string out, line;
  while (std::getline(in, line)) {
    // The key is the text before the first '=', or the whole line when there is none, trimmed of
    // spaces and tabs; so kStore with blanks around it still matches, while a commented-out line
    // keeps its leading '#' and is kept.
    std::string key = line.substr(0, line.find('='));
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(0, 1);
    if (key == consoleconfig::kStore || key == consoleconfig::kStorePasswordFile) continue;
    out += line + "\n";
  }
  // Every kept line ends in a newline, so the new store lines start on a line of their own even
  // when the input lacked a final newline.
  return out + lines;
}

void AddStoreCommands(CLI::App& app, Action& chosen) {
  CLI::App* storeCommand = app.add_subcommand("store", "The console's database");
  storeCommand->require_subcommand(1);
  auto options = std::make_shared<CopyOptions>();
  CLI::App* copy = storeCommand->add_subcommand(
      "copy",
      "Copy the console's SQLite data into an existing, empty PostgreSQL database in one "
      "transaction, compare every table's row count, and point config/console.conf at it");
  copy->add_option("--to", options->to, "postgresql://user@host:port/database (no password)")
      ->required();
  copy->add_option("--store-password-file", options->passwordFile,
                   "File (below config/ unless absolute, mode 0600) whose first line is the "
                   "PostgreSQL password; without it libpq's password file applies");
  copy->add_flag("--keep-config", options->keepConfig,
                 "Copy only; leave the console on its SQLite database");
  copy->callback([&chosen, options] {
    chosen = [options](const Context& ctx) { return RunCopy(ctx, *options); };
  });
}

}  // namespace consolectl
