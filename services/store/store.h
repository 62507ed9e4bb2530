// store.h: the console database behind the service libraries. Two backends
// behind one interface: SQLite (data/console.db below the console root, WAL
// mode; the default) and PostgreSQL (a connection string in the console
// configuration's `store` key), opened once per process on first use. Every
// statement uses bound parameters (`?`, whichever backend); every multi-row
// change runs in one Transaction.
//
// A database that cannot be opened, is not a console database, or is at
// another schema version than this build's is "unreachable": Db() returns
// nullptr and the service libraries report error 3.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// Result codes of Stmt::Step and Connection::ErrorCode. They keep SQLite's
// primary result numbers, so the embedded backend passes its codes on and
// the PostgreSQL backend maps its SQLSTATE classes onto them.
inline constexpr int kError = 1;
inline constexpr int kBusy = 5;  // locked past the wait, or a serialization failure
inline constexpr int kLocked = 6;
inline constexpr int kNoMem = 7;
inline constexpr int kReadOnly = 8;
inline constexpr int kIoErr = 10;
inline constexpr int kCorrupt = 11;
inline constexpr int kFull = 13;
inline constexpr int kCantOpen = 14;
inline constexpr int kTooBig = 18;
inline constexpr int kConstraint = 19;
inline constexpr int kNotADb = 26;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;

enum class Backend { kSqlite, kPostgres };

class StmtImpl;

// One open console database. Callers hold it as a plain pointer from Db()
// and use the free functions below; the backends implement it.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Backend Kind() const = 0;
  // nullptr when the statement cannot be prepared (ErrorCode says why).
  virtual std::unique_ptr<StmtImpl> Prepare(std::string_view sql) = 0;
  // Statements without results, separated by ';'.
  virtual bool Exec(std::string_view sql, std::string* error) = 0;
  // Rows the last INSERT, UPDATE or DELETE changed.
  virtual int64_t Changes() = 0;
  // The key the last INSERT into a table with a generated key was given.
  virtual int64_t LastInsertId() = 0;
  virtual int ErrorCode() = 0;
  virtual std::string ErrorMessage() = 0;
  virtual bool InTransaction() = 0;
  // Starts an outermost transaction: a writer's (serialised with every
  // other writer of the database) or a reader's consistent snapshot.
  virtual bool Begin(bool write) = 0;
};

// The process's connection, or nullptr when the database is unreachable.
Connection* Db();

inline int64_t Changes(Connection* db) {
  return db ? db->Changes() : 0;
}
inline int64_t LastInsertId(Connection* db) {
  return db ? db->LastInsertId() : 0;
}
inline std::string ErrorMessage(Connection* db) {
  return db ? db->ErrorMessage() : std::string("no database");
}
inline int ErrorCode(Connection* db) {
  return db ? db->ErrorCode() : kCantOpen;
}

// The service error number for a failed statement's result code:
// kErrUnreachable when the database itself cannot be used (cannot open, not
// a database, I/O error, corrupt, locked past the busy timeout, full,
// read-only), kErrFailed for everything else (constraints, bad input).
uint32_t ErrorForCode(int rc);
// ErrorForCode of the connection's last error; kErrUnreachable for null.
uint32_t ErrorForDb(Connection* db);

// Where a console's database is: a file path (SQLite) or a PostgreSQL
// connection string ("postgresql://..." or "postgres://..."). The password
// of a PostgreSQL database is never part of the locator: it comes from the
// console's password file (SetPasswordFile) or libpq's standard password
// file.
bool IsPostgresLocator(std::string_view locator);
// The locator with any password in it replaced, fit for messages and logs.
std::string RedactedLocator(std::string_view locator);
// Whether libpq reads the PostgreSQL connection string `locator` and finds
// no password in it, in any spelling it accepts (user:secret@, password=,
// a percent-encoded keyword). False with the reason in `error`, which never
// repeats the string: a command line is seen by every user of the machine,
// and what it names is written to the console's configuration.
bool PostgresLocatorWithoutPassword(const std::string& locator, std::string* error);

// The database of the console this process serves (the programs give it
// from hostpaths at start-up); ignored once UseDatabase has chosen one or a
// connection was tried. With neither, the database is unreachable.
void SetDefaultDatabase(const std::string& locator);
// Opens `locator` for this process instead of the console root's database
// (consolectl --root, tests). Closes any connection already open.
void UseDatabase(const std::string& locator);
// A file holding the PostgreSQL password (first line), readable by its
// owner alone; empty for none (libpq's own password file then applies).
void SetPasswordFile(const std::string& path);

// For a process that answers one request on one thread and ends (the CGI
// programs), called before anything touches the database: SQLite without
// mutexes or memory statistics, and without the bulk page-cache allocation
// each cache (every temporary b-tree too) makes up front. No effect once
// SQLite is in use.
void ConfigureForOneRequest();
// At the end of such a process: an SQLite connection is left open rather
// than closed, so its write-ahead log and index stay for the next request
// instead of being made and removed by each (SQLite recovers a connection
// that was never closed; commits still checkpoint the log as it grows). A
// PostgreSQL connection is closed as always, so the server sees the
// session end.
void LeaveOpenAtExit();

// Opens a connection to `locator` outside the process's one (copying from
// one database to another). `requireCurrent` refuses a database at another
// schema version; nullptr with a message on failure.
std::unique_ptr<Connection> Open(const std::string& locator, bool requireCurrent,
                                 std::string* error);

// Copies every table of the console database `source` into `target`, a
// new database at the same schema made by this call, in one transaction on
// each side (the source's write lock held, so no request changes it
// meanwhile), and compares every table's row count before committing.
// `report` receives one "table rows" line per table. False with a message;
// the target is then left as it was (no schema, no file), ready for a retry.
bool CopyDatabase(Connection* source, const std::string& target, std::string* report,
                  std::string& error);

// Schema: numbered migrations, the version kept in the database.
int SchemaVersion();
// Creates a new console database at `locator` at the current schema, then
// runs `fill` (when given) on it in the same transaction: a failure anywhere
// leaves no console behind (a PostgreSQL database as it was, no SQLite file),
// so the same call can simply be tried again. A file must not exist; a
// PostgreSQL database must exist and hold no console. False with a message.
bool CreateDatabase(const std::string& locator, std::string& error,
                    const std::function<bool(Connection*, std::string&)>& fill = {});
// Brings an existing console database up to the current schema.
bool MigrateDatabase(const std::string& locator, int& fromVersion, std::string& error);

// A prepared statement, finalised on destruction. Bind indexes start at 1,
// column indexes at 0. A statement that failed to prepare is !ok() and every
// Step() on it answers kError.
class Stmt {
 public:
  Stmt(Connection* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return impl_ != nullptr; }
  Stmt& Bind(int index, int64_t value);
  Stmt& Bind(int index, std::string_view text);
  Stmt& BindBlob(int index, const void* data, size_t size);
  Stmt& BindNull(int index);

  int Step();  // kRow, kDone or an error code
  bool Run() { return Step() == kDone; }
  void Reset();

  int64_t Int(int column) const;
  std::string Text(int column) const;
  std::string_view TextView(int column) const;
  const void* Blob(int column) const;
  int Bytes(int column) const;
  bool IsNull(int column) const;
  int ColumnCount() const;
  // Whether a column's value is bytes (BLOB / BYTEA) rather than a number
  // or text.
  bool IsBlob(int column) const;

 private:
  std::unique_ptr<StmtImpl> impl_;
};

// What a backend's prepared statement does; Stmt forwards to it.
class StmtImpl {
 public:
  virtual ~StmtImpl() = default;
  virtual void BindInt(int index, int64_t value) = 0;
  virtual void BindText(int index, std::string_view text) = 0;
  virtual void BindBlob(int index, const void* data, size_t size) = 0;
  virtual void BindNull(int index) = 0;
  virtual int Step() = 0;
  virtual void Reset() = 0;
  virtual int64_t Int(int column) const = 0;
  virtual std::string_view TextView(int column) const = 0;
  virtual const void* Blob(int column) const = 0;
  virtual int Bytes(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
  virtual int ColumnCount() const = 0;
  virtual bool IsBlob(int column) const = 0;
};

// A writer's transaction: all or nothing, rolled back unless Commit()
// succeeded. It takes the database's write lock at the start (SQLite BEGIN
// IMMEDIATE; on PostgreSQL a transaction-scoped lock every writer takes), so
// a writer waits instead of failing half-way when another writes at the same
// time, and a read-modify-write inside it loses no concurrent update.
//
// Inside another transaction it becomes a savepoint: its Commit() releases
// the savepoint and the outer transaction decides, so a caller can run
// several libraries' changes (an import) as one transaction.
class Transaction {
 public:
  explicit Transaction(Connection* db) : Transaction(db, /*write=*/true) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return begun_; }
  bool Commit();

 protected:
  Transaction(Connection* db, bool write);

 private:
  Connection* db_;
  std::string savepoint_;  // empty for an outermost transaction
  bool begun_ = false;
  bool done_ = false;
};

// Several reads that must see one state of the database (a record read
// from several tables): a snapshot, no write lock. Ends on destruction.
class ReadTransaction : public Transaction {
 public:
  explicit ReadTransaction(Connection* db) : Transaction(db, /*write=*/false) {}
};

// Runs `work` once the outermost transaction open on `db` has ended,
// committed or rolled back (at once when none is open): for what must be
// written whatever becomes of the caller's transaction, in one of its own.
void AfterTransaction(Connection* db, std::function<void()> work);

// Runs statements without results. False on error.
bool Exec(Connection* db, std::string_view sql, std::string* error = nullptr);
// Runs portable DDL (INTEGER, TEXT, BLOB, INTEGER PRIMARY KEY as the
// migrations write them) in the backend's dialect, as migrations run.
bool ExecSchema(Connection* db, const char* portableSql, std::string* error = nullptr);

// Seconds since the epoch (the store's time base).
int64_t Now();

}  // namespace store
