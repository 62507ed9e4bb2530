// sqlite_backend.cpp: the embedded backend, one SQLite file in WAL mode.
#include <sqlite3.h>
#include <sys/stat.h>

#include "services/store/backend.h"
#include "services/store/schema.h"

namespace store::backend {
namespace {

// Long enough for a burst of concurrent requests to drain; a writer holds
// the lock for milliseconds.
constexpr int kBusyTimeoutMs = 30000;

class SqliteStmt final : public StmtImpl {
 public:
  explicit SqliteStmt(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteStmt() override { sqlite3_finalize(stmt_); }

  void BindInt(int index, int64_t value) override { sqlite3_bind_int64(stmt_, index, value); }
  void BindText(int index, std::string_view text) override {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int index, const void* data, size_t size) override {
    sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
  }
  void BindNull(int index) override { sqlite3_bind_null(stmt_, index); }
  int Step() override { return sqlite3_step(stmt_) & 0xFF; }
  void Reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string_view TextView(int column) const override {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string_view();
  }
  const void* Blob(int column) const override { return sqlite3_column_blob(stmt_, column); }
  int Bytes(int column) const override { return sqlite3_column_bytes(stmt_, column); }
  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  int ColumnCount() const override { return sqlite3_column_count(stmt_); }
  bool IsBlob(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_BLOB;
  }

 private:
  sqlite3_stmt* stmt_;
};

class SqliteConnection final : public BackendConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close(db_); }

  Backend Kind() const override { return Backend::kSqlite; }
  std::unique_ptr<StmtImpl> Prepare(std::string_view sql) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    return std::make_unique<SqliteStmt>(stmt);
  }
  bool Exec(std::string_view sql, std::string* error) override {
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }
  int64_t Changes() override { return sqlite3_changes64(db_); }
  int64_t LastInsertId() override { return sqlite3_last_insert_rowid(db_); }
  int ErrorCode() override { return sqlite3_errcode(db_) & 0xFF; }
  std::string ErrorMessage() override { return sqlite3_errmsg(db_); }
  bool InTransaction() override { return !sqlite3_get_autocommit(db_); }
  bool Begin(bool write) override {
    // A reader's BEGIN takes its snapshot at the first read and no lock.
    return Exec(write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr);
  }

  int StoredVersion() override {
    if (PragmaInt("PRAGMA application_id") != kApplicationId) return -1;
    return PragmaInt("PRAGMA user_version");
  }
  bool SetStoredVersion(int version, std::string* error) override {
    return Exec("PRAGMA application_id=" + std::to_string(kApplicationId), error) &&
           Exec("PRAGMA user_version=" + std::to_string(version), error);
  }
  std::string Dialect(const char* portableSql) override { return portableSql; }

  void Configure() {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    Exec("PRAGMA foreign_keys=ON", nullptr);
    Exec("PRAGMA synchronous=NORMAL", nullptr);
    // Large lists read the whole client table: mapping the file spares a
    // copy of every page through read().
    Exec("PRAGMA mmap_size=1073741824", nullptr);
    // Readers overlapping writers can keep the log from being reset; a
    // burst must not leave it at its largest for good.
    Exec("PRAGMA journal_size_limit=67108864", nullptr);
  }

 private:
  int PragmaInt(const char* pragma) {
    sqlite3_stmt* stmt = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db_, pragma, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
  }

  sqlite3* db_;
};

}  // namespace

void ConfigureSqliteForOneRequest() {
  // Each returns SQLITE_MISUSE, changing nothing, once SQLite has started.
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

std::unique_ptr<BackendConnection> OpenSqlite(const std::string& path, bool create,
                                              std::string* error) {
  if (create) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (error) *error = path + ": already exists";
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  // The database holds the payload key, live sessions and passwords: it is
  // made readable by its owner alone from the first byte, and SQLite gives
  // its side files (-wal, -shm) the database file's mode.
  const mode_t oldMask = create ? umask(077) : 0;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
  if (create) umask(oldMask);
  if (rc != SQLITE_OK || (create && chmod(path.c_str(), 0600) != 0)) {
    if (error)
      *error = std::string(create ? "cannot create " : "cannot open ") + path + ": " +
               sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  auto connection = std::make_unique<SqliteConnection>(db);
  connection->Configure();
  if (create && !connection->Exec("PRAGMA journal_mode=WAL", error)) return nullptr;
  return connection;
}

}  // namespace store::backend
