// cmd_backup.cpp: backup (one archive of a running console) and restore (a
// console root made from one). The archive's format: backup_archive.h.
//
// The database is copied with SQLite's online backup API in one step, which
// reads it inside one read transaction: requests keep writing meanwhile
// (write-ahead log), and the copy holds every change committed before that
// instant and none after. A console on PostgreSQL gives the same archive:
// its tables copied into an SQLite database inside one transaction that
// holds the writers' lock (store copy's own copy, the other way round), so
// an archive restores onto SQLite, or with --store into PostgreSQL again.
// Besides it: config/ (the configuration and the
// key that seals stored passwords, without which the stored deployment and
// directory passwords cannot be opened), the string tables and
// clientbuild/. The programs are not archived: restore installs the ones
// built beside consolectl, as init does.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "services/hostpaths.h"
#include "services/secret_box.h"
#include "services/store/store.h"
#include "tools/consolectl/backup_archive.h"
#include "tools/consolectl/commands.h"

extern char** environ;

namespace consolectl {
namespace {

namespace fs = std::filesystem;

// The console's own files an archive carries besides the database, below
// the root: whole folders, and single files.
constexpr const char* kArchivedDirs[] = {hostpaths::kConfigDir, hostpaths::kClientBuildDir};
constexpr const char* kArchivedFiles[] = {"uistrings.tsv", "msgcatalog.tsv"};
// How long the copy waits for a writer that holds the database.
constexpr int kBusyMilliseconds = 30000;

struct SqliteClose {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteClose>;

// Removes a temporary file when it goes, unless kept.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

std::string SqliteError(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

// Copies the database at `source` into the new file `target` at one
// instant, while others keep writing it.
bool SnapshotDatabase(const std::string& source, const std::string& target, std::string& error) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(source.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  SqliteDb from(raw);
  if (rc != SQLITE_OK) {
    error = SqliteError(raw, source);
    return false;
  }
  sqlite3_busy_timeout(from.get(), kBusyMilliseconds);
  raw = nullptr;
  rc = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  SqliteDb to(raw);
  if (rc != SQLITE_OK) {
    error = SqliteError(raw, target);
    return false;
  }
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (!backup) {
    error = SqliteError(to.get(), "database copy");
    return false;
  }
  // -1: every page in one step, so in one read transaction of the source.
  do {
    rc = sqlite3_backup_step(backup, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    error = SqliteError(to.get(), "database copy");
    return false;
  }
  return true;
}

// The regular files below `root + dir`, as paths relative to the root, in
// name order; links and other kinds are left out (never followed).
bool ListFiles(const std::string& root, const std::string& dir, std::vector<std::string>& paths,
               std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root + dir, ec))) return true;
  std::vector<std::string> found;
  for (fs::recursive_directory_iterator it(root + dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (!ec && fs::is_regular_file(st)) found.push_back(it->path().string().substr(root.size()));
  }
  if (ec) {
    error = root + dir + ": " + ec.message();
    return false;
  }
  std::sort(found.begin(), found.end());
  // A temporary file of an atomic write in progress is not the console's.
  for (const std::string& p : found)
    if (p.find(".tmp-") == std::string::npos) paths.push_back(p);
  return true;
}

int RunBackup(const Context& ctx, const std::string& file) {
  const auto started = std::chrono::steady_clock::now();
  const std::string& root = ctx.root;
  std::error_code ec;
  if (!fs::is_regular_file(root + hostpaths::kConfigDir + "console.conf", ec))
    return Fail(root + ": not a console root");
  const std::string database = hostpaths::DatabaseLocator();
  const bool postgres = store::IsPostgresLocator(database);
  if (!postgres && !fs::is_regular_file(database, ec)) return Fail(database + ": no database");

  // Everything is written beside the archive's final name and renamed at
  // the end, so FILE is either the old one or a whole new archive.
  const fs::path target = fs::absolute(file, ec);
  const std::string dir = target.parent_path().string() + "/";
  std::string snapshotDir = dir + ".console-backup-XXXXXX";
  if (!mkdtemp(snapshotDir.data())) return Fail(dir + ": " + std::strerror(errno));
  struct RemoveDir {
    std::string path;
    ~RemoveDir() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } snapshotFolder{snapshotDir};
  const std::string snapshot = snapshotDir + "/console.db";
  std::string error;
  if (postgres) {
    // The same archive from a console on PostgreSQL: its tables copied
    // into an SQLite database inside one transaction that holds the
    // writers' lock (requests that write wait for the copy), so the copy
    // is the console at one instant; restore --store puts it back into
    // PostgreSQL.
    if (!store::CopyDatabase(store::Db(), snapshot, nullptr, error)) return Fail(error);
  } else {
    const int fd = open(snapshot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(snapshot + ": " + std::strerror(errno));
    close(fd);
    if (!SnapshotDatabase(database, snapshot, error)) return Fail(error);
  }

  TempFile archive{target.string() + ".tmp-XXXXXX"};
  const int fd = mkstemp(archive.path.data());  // mode 0600
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    archive.path.clear();
    return Fail(target.string() + ": " + why);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(fdopen(fd, "wb"), fclose);
  if (!out) {
    close(fd);
    return Fail(target.string() + ": " + std::strerror(errno));
  }
  ArchiveWriter writer(out.get());
  if (!writer.AddFile(hostpaths::kDatabaseFile, snapshot, error)) return Fail(error);
  std::vector<std::string> paths;
  for (const char* d : kArchivedDirs)
    if (!ListFiles(root, d, paths, error)) return Fail(error);
  for (const char* f : kArchivedFiles)
    if (fs::is_regular_file(fs::symlink_status(root + f, ec))) paths.push_back(f);
  for (const std::string& p : paths)
    if (!writer.AddFile(p, root + p, error)) return Fail(error);
  if (!writer.Finish(error)) return Fail(error);
  if (fflush(out.get()) != 0 || fsync(fileno(out.get())) != 0)
    return Fail(target.string() + ": " + std::strerror(errno));
  out.reset();
  if (rename(archive.path.c_str(), target.c_str()) != 0)
    return Fail(target.string() + ": " + std::strerror(errno));
  archive.path.clear();

  uint64_t bytes = 0;
  for (const ArchiveEntry& e : writer.entries()) bytes += e.size;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "backup: " << target.string() << " (" << writer.entries().size() << " files, "
            << bytes << " bytes, archive " << fs::file_size(target, ec) << " bytes, "
            << static_cast<int64_t>(seconds * 1000) << " ms)\n";
  return 0;
}

// The mode a restored file gets: the database and everything of config/
// but the configuration itself (keys, passwords) for the owner alone.
mode_t RestoredMode(const std::string& path) {
  if (path == std::string(hostpaths::kConfigDir) + "console.conf") return 0644;
  if (path.rfind(hostpaths::kConfigDir, 0) == 0 || path.rfind(hostpaths::kDataDir, 0) == 0)
    return 0600;
  return 0644;
}

mode_t RestoredDirMode(const std::string& dir) {
  if (dir == hostpaths::kDataDir) return 0700;
  if (dir == hostpaths::kLogDir || dir == hostpaths::kInstallerLogDir ||
      dir == hostpaths::kReportDir)
    return 0750;
  return 0755;
}

// Writes the archive's files below `staging`.
class StagingSink {
 public:
  explicit StagingSink(std::string staging) : staging_(std::move(staging)) {
    sink_.begin = [this](const std::string& path, uint64_t, std::string& error) {
      const fs::path at = staging_ + path;
      std::error_code ec;
      fs::create_directories(at.parent_path(), ec);
      if (ec) {
        error = at.parent_path().string() + ": " + ec.message();
        return false;
      }
      out_.reset(fopen(at.c_str(), "wbx"));
      if (!out_ || fchmod(fileno(out_.get()), RestoredMode(path)) != 0) {
        error = at.string() + ": " + std::strerror(errno);
        return false;
      }
      return true;
    };
    sink_.write = [this](const char* bytes, size_t size, std::string& error) {
      if (fwrite(bytes, 1, size, out_.get()) == size) return true;
      error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    };
    sink_.end = [this](std::string& error) {
      const bool ok = fflush(out_.get()) == 0 && fsync(fileno(out_.get())) == 0;
      out_.reset();
      if (!ok) error = std::string("cannot write: ") + std::strerror(errno);
      return ok;
    };
  }
  const ArchiveSink& sink() const { return sink_; }

 private:
  std::string staging_;
  std::unique_ptr<FILE, int (*)(FILE*)> out_{nullptr, fclose};
  ArchiveSink sink_;
};

// Runs this consolectl again for `args` on the restored root (the programs'
// copy and the schema migration are those commands' own work).
int RunSelf(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), {"consolectl", "--root", root});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool HoldsConsole(const std::string& root) {
  std::error_code ec;
  return fs::exists(root + hostpaths::kConfigDir + "console.conf", ec) ||
         fs::exists(root + hostpaths::kDatabaseFile, ec);
}

struct RestoreOptions {
  std::string file;
  bool force = false;
  std::string store;         // postgresql://... : the data goes there
  std::string passwordFile;  // its password file, as store copy takes it
};

int RunRestore(const Context& ctx, const RestoreOptions& options) {
  const std::string& file = options.file;
  const bool force = options.force;
  std::string locatorError;
  if (!options.store.empty() &&
      !store::PostgresLocatorWithoutPassword(options.store, &locatorError))
    return Fail("--store: " + locatorError);
  std::string root = ctx.root;
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  std::error_code ec;
  const bool exists = fs::exists(root, ec);
  if (exists && !fs::is_directory(root, ec)) return Fail(root + ": not a directory");
  const bool empty = !exists || fs::is_empty(root, ec);
  if (!empty && !force)
    return Fail(root + (HoldsConsole(ctx.root) ? ": holds a console" : ": not empty") +
                " (restore --force replaces its configuration, database, string tables and "
                "client files)");

  // Every entry is checked against the manifest before anything is written.
  std::vector<ArchiveEntry> entries;
  std::string error;
  if (!ReadArchive(file, nullptr, entries, error)) return Fail(error + "; nothing restored");
  bool hasDatabase = false, hasConfig = false;
  for (const ArchiveEntry& e : entries) {
    hasDatabase |= e.path == hostpaths::kDatabaseFile;
    hasConfig |= e.path == std::string(hostpaths::kConfigDir) + "console.conf";
  }
  if (!hasDatabase || !hasConfig)
    return Fail(file + ": holds no console database or configuration; nothing restored");

  // Written to a fresh folder beside the root, then moved into place.
  const fs::path parent = fs::path(root).parent_path();
  fs::create_directories(parent, ec);
  std::string staging = (parent / ".console-restore-XXXXXX").string();
  if (!mkdtemp(staging.data())) return Fail(parent.string() + ": " + std::strerror(errno));
  staging += "/";
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      if (!path.empty()) fs::remove_all(path, ignored);
    }
  } cleanup{staging};
  StagingSink sink(staging);
  std::vector<ArchiveEntry> written;
  if (!ReadArchive(file, &sink.sink(), written, error) || written.size() != entries.size())
    return Fail((error.empty() ? file + ": changed while it was read" : error) +
                "; nothing restored");
  // The archive's database is the data: a configuration that named a
  // PostgreSQL database (the source's) would lead the restored console to
  // that one instead. --store puts the data into the database it names.
  const std::string configPath = staging + hostpaths::kConfigDir + "console.conf";
  std::string config;
  {
    std::ifstream in(configPath, std::ios::binary);
    config.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string local = WithStore(config, "");
  if (local != config) {
    std::ofstream out(configPath, std::ios::binary | std::ios::trunc);
    if (!(out << local).flush()) return Fail(configPath + ": cannot write; nothing restored");
    std::cout << "the archive's console kept its data in PostgreSQL: restored onto "
              << hostpaths::kDatabaseFile
              << (options.store.empty() ? " (--store to copy it there)" : "") << "\n";
  }
  for (const char* dir : hostpaths::kAllDirs) {
    fs::create_directories(staging + dir, ec);
    if (ec || chmod((staging + dir).c_str(), RestoredDirMode(dir)) != 0)
      return Fail(staging + dir + ": cannot make it");
  }

  if (empty) {
    if (exists) fs::remove(root, ec);
    if (rename(staging.c_str(), root.c_str()) != 0) return Fail(root + ": " + std::strerror(errno));
    cleanup.path.clear();
    chmod(root.c_str(), 0755);
  } else {
    // --force: what the archive brings replaces the root's own, folder by
    // folder (the database's folder whole, so no old write-ahead log is
    // applied to the restored database).
    for (const auto& item : fs::directory_iterator(staging)) {
      const std::string name = item.path().filename().string();
      const std::string at = ctx.root + name;
      fs::remove_all(at, ec);
      if (ec || rename(item.path().c_str(), at.c_str()) != 0)
        return Fail(at + ": cannot replace it");
    }
  }
  std::cout << "restored " << entries.size() << " files from " << file << " into " << ctx.root
            << "\n"
            << std::flush;
  // The programs of this build, and an older archive's schema brought to
  // this build's.
  if (RunSelf(ctx.root, {"install-programs"}) != 0 || RunSelf(ctx.root, {"migrate"}) != 0)
    return Fail("restored, but the programs or the migration failed (see above)");
  if (!options.store.empty()) {
    std::vector<std::string> copy{"store", "copy", "--to", options.store};
    if (!options.passwordFile.empty())
      copy.insert(copy.end(), {"--store-password-file", options.passwordFile});
    if (RunSelf(ctx.root, copy) != 0)
      return Fail("restored onto " + std::string(hostpaths::kDatabaseFile) +
                  ", but the copy into PostgreSQL failed (see above; store copy may be run again)");
  }
  return 0;
}

}  // namespace

void AddBackupCommands(CLI::App& app, Action& chosen) {
  auto file = std::make_shared<std::string>();
  CLI::App* backup = app.add_subcommand(
      "backup",
      "Write one archive (mode 0600) of the running console: a consistent copy of the "
      "database, config/ (with the key that seals stored passwords), the string tables and "
      "clientbuild/, with a manifest of sizes and SHA-256 sums");
  backup->add_option("FILE", *file, "The archive to write (replaced whole at the end)")->required();
  backup->callback(
      [&chosen, file] { chosen = [file](const Context& ctx) { return RunBackup(ctx, *file); }; });

  auto options = std::make_shared<RestoreOptions>();
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Make the console root (--root) from a backup archive: every file is checked against "
      "the manifest before anything is written; then the programs built beside consolectl "
      "are installed and the database brought to this build's schema");
  restore->add_option("FILE", options->file, "The archive")->required();
  restore->add_flag("--force", options->force,
                    "Accept a root that holds a console (stop its web server first): its "
                    "configuration, database, string tables and client files are replaced");
  restore->add_option("--store", options->store,
                      "Then copy the data into this empty PostgreSQL database "
                      "(postgresql://user@host:port/database, no password) and point the "
                      "console at it, as store copy does");
  restore->add_option("--store-password-file", options->passwordFile,
                      "With --store: the password file (below config/ unless absolute)");
  restore->callback([&chosen, options] {
    chosen = [options](const Context& ctx) { return RunRestore(ctx, *options); };
  });
}

}  // namespace consolectl
