// cmd_init.cpp: the console root's set-up commands: init (a complete new
// root), install-programs (fresh copies of the CGI programs after a build)
// and migrate (the database to this build's schema).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/console_root.h"
#include "services/access_code.h"
#include "services/console_config.h"
#include "services/consoleprefs.h"
#include "services/hostpaths.h"
#include "services/ledger.h"
#include "services/secret_box.h"
#include "services/service_errors.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/embedded.h"

namespace consolectl {
namespace {

namespace fs = std::filesystem;

// The programs a console root serves and the report module they load,
// copied from beside consolectl.
constexpr const char* kPrograms[] = {"hubdesk.cgi", "fieldkit.cgi", "signin.cgi", "pushsetup",
                                     "digest.so"};

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, so a reader (or a running program being replaced) never sees a
// half-written file. False with `error` set on failure.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode,
                     std::string& error) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  const int savedErrno = errno;
  if (close(fd) != 0 && ok) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  error = path + ": " + std::strerror(ok ? errno : savedErrno);
  unlink(temp.c_str());
  return false;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return static_cast<bool>(in) || in.eof();
}

// Copies the CGI programs found beside this consolectl into `root` (0755).
// `installed` names what was copied; false with `error` when a copy failed.
bool CopyPrograms(const std::string& root, std::vector<std::string>& installed,
                  std::string& error) {
  const std::string from = platform::ProgramDir();
  for (const char* name : kPrograms) {
    const std::string source = from + name;
    const std::string target = root + name;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) continue;
    if (fs::equivalent(source, target, ec)) {  // consolectl runs from the root itself
      installed.push_back(name);
      continue;
    }
    std::string bytes;
    if (!ReadWholeFile(source, bytes)) {
      error = source + ": cannot read";
      return false;
    }
    if (!WriteFileAtomic(target, bytes, 0755, error)) return false;
    installed.push_back(name);
  }
  return true;
}

// The data folder (database: payload key, sessions, passwords) is for the
// serving user alone; logs, installer logs and reports for it and its group.
// The rest holds nothing secret.
mode_t DirMode(std::string_view dir) {
  if (dir == hostpaths::kDataDir) return 0700;
  if (dir == hostpaths::kLogDir || dir == hostpaths::kInstallerLogDir ||
      dir == hostpaths::kReportDir)
    return 0750;
  return 0755;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text.empty() ? "none found beside consolectl" : text;
}

// Makes sure key `number` exists (2 the payload key, 3 the access-code
// secret); `made` says whether a new one was drawn.
bool ProvisionKey(uint32_t number, bool& made, std::string& error) {
  made = false;
  uint32_t err = store::kOk;
  char* text = nullptr;
  if (DBGetORBKeyValue(number, &text, &err)) {
    DBFreeORBKeyValue(text);
    return true;
  }
  if (err != store::kErrNothingToDo) {
    error = "key " + std::to_string(number) + ": " + ServiceErrorText(err);
    return false;
  }
  std::string key = ledger::NewRandomOrbKey();
  const bool ok = !key.empty() && ledger::SetOrbKey(number, key, &err);
  explicit_bzero(key.data(), key.size());
  if (!ok) {
    error = key.empty()
                ? "no random source for the key"
                : "cannot store key " + std::to_string(number) + ": " + ServiceErrorText(err);
    return false;
  }
  made = true;
  return true;
}

// The client installation settings start with the bandwidth limit off, so
// the settings page can save on a fresh console. A stored record is kept.
bool ProvisionInstallSettings(bool& made, std::string& error) {
  made = false;
  void* record = nullptr;
  uint32_t err = store::kOk;
  if (GetACAdminSetting(kSettingClientInstall, 0, 0, &record, &err)) {
    FreeACAdminSetting(kSettingClientInstall, 0, record, &err);
    return true;
  }
  if (err != service::kErrNoRecord) {
    error = "install settings: " + ServiceErrorText(err);
    return false;
  }
  const ClientInstallSettings defaults{};
  if (!SetACAdminSetting(kSettingClientInstall, 0, &defaults, 0, &err)) {
    error = "cannot store the install settings: " + ServiceErrorText(err);
    return false;
  }
  made = true;
  return true;
}

// Where init puts the console's data: the database named by --store, else
// the one the root's configuration names (a re-init keeps its store).
struct StoreChoice {
  std::string locator;
  std::string passwordFile;
};

int RunInit(const Context& ctx, bool force, const StoreChoice& choice) {
  const std::string& root = ctx.root;
  // A password on the command line is seen by every user of the machine and
  // kept in shell histories: refused, as libpq would read it, before anything
  // is made.
  std::string storeError;
  if (!choice.locator.empty() &&
      !store::PostgresLocatorWithoutPassword(choice.locator, &storeError))
    return Fail("--store: " + storeError);
  std::error_code ec;
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec)) return Fail(root + ": not a directory");
    if (!fs::is_empty(root, ec) && !force)
      return Fail(root +
                  ": not empty (init --force re-creates configuration, string tables and "
                  "programs in it and keeps its database)");
  }
  for (const char* dir : hostpaths::kAllDirs) {
    fs::create_directories(root + dir, ec);
    if (ec) return Fail(root + dir + ": " + ec.message());
    if (chmod((root + dir).c_str(), DirMode(dir)) != 0)
      return Fail(root + dir + ": " + std::strerror(errno));
  }

  std::string error;
  const std::string database =
      choice.locator.empty() ? hostpaths::DatabaseLocator() : choice.locator;
  if (database.empty()) return Fail("config/console.conf: store names no database");
  const bool postgres = store::IsPostgresLocator(database);
  std::string passwordFile = choice.passwordFile;
  if (passwordFile.empty() && choice.locator.empty())
    passwordFile = consoleconfig::String(consoleconfig::kStorePasswordFile, "");
  store::SetPasswordFile(passwordFile.empty() || passwordFile[0] == '/'
                             ? passwordFile
                             : root + hostpaths::kConfigDir + passwordFile);
  bool keptDatabase = false;
  if (postgres) {
    // An existing console in that database is kept only with --force.
    std::string openError;
    keptDatabase = store::Open(database, /*requireCurrent=*/false, &openError) != nullptr;
    if (keptDatabase && !force)
      return Fail(store::RedactedLocator(database) +
                  ": already holds a console (init --force keeps it)");
  } else {
    keptDatabase = fs::exists(database, ec);
  }
  if (!keptDatabase && !store::CreateDatabase(database, error)) return Fail(error);
  // A database kept from an older init may still be readable by others.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (!postgres && chmod((database + suffix).c_str(), 0600) != 0 && errno != ENOENT)
      return Fail(database + suffix + ": " + std::strerror(errno));

  std::string config = consoleconfig::DefaultFileText();
  if (postgres) {
    config += "\n# The console's data is in PostgreSQL.\n" + std::string(consoleconfig::kStore) +
              " = " + database + "\n";
    if (!passwordFile.empty())
      config += std::string(consoleconfig::kStorePasswordFile) + " = " + passwordFile + "\n";
  }
  if (!WriteFileAtomic(root + hostpaths::kConfigDir + "console.conf", config, 0644, error))
    return Fail(error);
  store::UseDatabase(database);
  for (const EmbeddedFile& file : EmbeddedFiles()) {
    const std::string_view bytes(reinterpret_cast<const char*>(file.bytes), file.size);
    if (!WriteFileAtomic(root + file.name, bytes, 0644, error)) return Fail(error);
  }

  // The key that seals stored passwords; a kept root keeps its key, or the
  // passwords sealed under it could never be opened again.
  const std::string secretKey = root + secretbox::kKeyFile;
  const bool keptSecretKey = fs::exists(secretKey, ec);
  if (!keptSecretKey && !secretbox::CreateKeyFile(secretKey, error)) return Fail(error);
  if (keptSecretKey && chmod(secretKey.c_str(), 0600) != 0)
    return Fail(secretKey + ": " + std::strerror(errno));

  bool newKey = false, newSecret = false, newInstallSettings = false;
  if (!ProvisionKey(ledger::kPayloadKeyNumber, newKey, error) ||
      !ProvisionKey(accesscode::kSecretKeyNumber, newSecret, error) ||
      !ProvisionInstallSettings(newInstallSettings, error)) {
    if (keptDatabase)
      return Fail("kept the existing database " + database + ", but " + error +
                  " (run consolectl migrate, or remove it and run init again)");
    return Fail(error);
  }

  std::vector<std::string> programs;
  if (!CopyPrograms(root, programs, error)) return Fail(error);

  std::cout << "console root: " << root << "\n"
            << "database: "
            << (postgres ? store::RedactedLocator(database) : hostpaths::kDatabaseFile)
            << (keptDatabase ? " (kept)" : " (new)") << ", schema " << store::SchemaVersion()
            << "\n"
            << "key " << ledger::kPayloadKeyNumber << ": " << (newKey ? "new" : "kept") << "\n"
            << "key " << accesscode::kSecretKeyNumber
            << " (access codes): " << (newSecret ? "new" : "kept") << "\n"
            << "secret key: " << secretbox::kKeyFile << (keptSecretKey ? " (kept)" : " (new)")
            << "\n"
            << "install settings: " << (newInstallSettings ? "new" : "kept") << "\n"
            << "programs: " << Joined(programs) << "\n";
  return 0;
}

int RunInstallPrograms(const Context& ctx) {
  std::error_code ec;
  if (!fs::is_directory(ctx.root + hostpaths::kConfigDir, ec))
    return Fail(ctx.root + ": not a console root (run consolectl init)");
  std::vector<std::string> programs;
  std::string error;
  if (!CopyPrograms(ctx.root, programs, error)) return Fail(error);
  if (programs.empty())
    return Fail("no CGI programs beside consolectl in " + platform::ProgramDir());
  std::cout << "programs: " << Joined(programs) << "\n";
  return 0;
}

int RunMigrate(const Context&) {
  const std::string database = hostpaths::DatabaseLocator();
  int from = 0;
  std::string error;
  if (!store::MigrateDatabase(database, from, error)) return Fail(error);
  // Consoles made before access codes were keyed get their secret here.
  bool newSecret = false;
  if (!ProvisionKey(accesscode::kSecretKeyNumber, newSecret, error)) return Fail(error);
  std::cout << "schema " << from << " -> " << store::SchemaVersion() << "\n";
  if (newSecret) std::cout << "key " << accesscode::kSecretKeyNumber << " (access codes): new\n";
  return 0;
}

}  // namespace

void AddInitCommands(CLI::App& app, Action& chosen) {
  auto force = std::make_shared<bool>(false);
  CLI::App* init = app.add_subcommand(
      "init",
      "Make a complete console root: directories, a new database at the current schema, "
      "config/console.conf, the default string tables, payload key 2, the access-code secret (key "
      "3), and copies of the CGI "
      "programs built beside consolectl");
  init->add_flag(
      "--force", *force,
      "Accept a non-empty root: re-create configuration, string tables and programs (edits to "
      "them are lost). An existing database is never destroyed: it is kept as it is (keys 2 "
      "and 3 are added if missing); remove data/console.db first for a new one");
  auto choice = std::make_shared<StoreChoice>();
  init->add_option("--store", choice->locator,
                   "Keep the console's data in an existing PostgreSQL database "
                   "(postgresql://user@host:port/database, no password in it) instead of "
                   "data/console.db; the database must hold no console yet");
  init->add_option("--store-password-file", choice->passwordFile,
                   "File (below config/ unless absolute, mode 0600) whose first line is the "
                   "PostgreSQL password; without it libpq's password file applies");
  auto tlsNames = std::make_shared<std::vector<std::string>>();
  init->add_option("--tls-name", *tlsNames,
                   "Host names and addresses the HTTPS certificate names (default: this host's "
                   "name, localhost, 127.0.0.1, ::1)");
  init->callback([&chosen, force, choice, tlsNames] {
    chosen = [force, choice, tlsNames](const Context& ctx) {
      const int status = RunInit(ctx, *force, *choice);
      return status == 0 ? ProvisionTls(ctx, *tlsNames) : status;
    };
  });

  CLI::App* install = app.add_subcommand(
      "install-programs", "Copy the CGI programs built beside consolectl into the console root");
  install->callback([&chosen] { chosen = RunInstallPrograms; });

  CLI::App* migrate = app.add_subcommand(
      "migrate", "Bring the console database to this build's schema; prints the versions");
  migrate->callback([&chosen] { chosen = RunMigrate; });
}

}  // namespace consolectl
