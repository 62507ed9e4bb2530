// store.h: the console database behind the service libraries. One SQLite
// database (data/console.db below the console root) in WAL mode, opened once
// per process on first use; every statement uses bound parameters; every
// multi-row change runs in one Transaction.
//
// A database that cannot be opened, is not a console database, or is at
// another schema version than this build's is "unreachable": Db() returns
// nullptr and the service libraries report error 3.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "services/service_errors.h"

namespace store {

// The service error numbers (service_errors.h), under the names the
// libraries have always used for them.
using service::kErrFailed;
using service::kErrNoRecord;
using service::kErrNothingToDo;
using service::kErrUnreachable;
using service::kOk;

// The process's connection, or nullptr when the database is unreachable.
sqlite3* Db();

// The service error number for a failed statement's SQLite result code:
// kErrUnreachable when the database itself cannot be used (cannot open, not
// a database, I/O error, corrupt, locked past the busy timeout, full,
// read-only), kErrFailed for everything else (constraints, bad input).
uint32_t ErrorForCode(int rc);
// ErrorForCode of the connection's last error; kErrUnreachable for null.
uint32_t ErrorForDb(sqlite3* db);

// The database of the console this process serves (the programs give it
// from hostpaths at start-up); ignored once UseDatabase has chosen one or a
// connection was tried. With neither, the database is unreachable.
void SetDefaultDatabase(const std::string& path);
// Opens `path` for this process instead of the console root's database
// (consolectl --root, tests). Closes any connection already open.
void UseDatabase(const std::string& path);

// Schema: numbered migrations; the version is PRAGMA user_version.
int SchemaVersion();
// Creates a new console database at `path` (which must not exist) at the
// current schema. False with a message on failure.
bool CreateDatabase(const std::string& path, std::string& error);
// Brings an existing console database up to the current schema.
bool MigrateDatabase(const std::string& path, int& fromVersion, std::string& error);

// A prepared statement, finalised on destruction. Bind indexes start at 1,
// column indexes at 0. A statement that failed to prepare is !ok() and every
// Step() on it answers SQLITE_ERROR.
class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Stmt& Bind(int index, int64_t value);
  Stmt& Bind(int index, std::string_view text);
  Stmt& BindBlob(int index, const void* data, size_t size);
  Stmt& BindNull(int index);

  int Step();  // SQLITE_ROW, SQLITE_DONE or an error code
  bool Run() { return Step() == SQLITE_DONE; }
  void Reset();

  int64_t Int(int column) const;
  std::string Text(int column) const;
  std::string_view TextView(int column) const;
  const void* Blob(int column) const;
  int Bytes(int column) const;
  bool IsNull(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless Commit() succeeded. Taking
// the write lock at the start means a writer waits (busy timeout) instead of
// failing half-way when another process writes at the same time.
//
// Inside another transaction it becomes a savepoint: its Commit() releases
// the savepoint and the outer transaction decides, so a caller can run
// several libraries' changes (an import) as one transaction.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return begun_; }
  bool Commit();

 private:
  sqlite3* db_;
  std::string savepoint_;  // empty for an outermost transaction
  bool begun_ = false;
  bool done_ = false;
};

// Runs statements without results (schema, pragmas). False on error.
bool Exec(sqlite3* db, const char* sql, std::string* error = nullptr);

// Seconds since the epoch (the store's time base).
int64_t Now();

}  // namespace store
