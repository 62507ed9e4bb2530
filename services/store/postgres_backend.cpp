// postgres_backend.cpp: the PostgreSQL backend, through libpq loaded on
// first use (postgres_library.h). Statements run with the extended protocol
// (parameters sent apart from the SQL, never spliced into it) and their
// whole result is fetched at the first Step, so a caller may run other
// statements while it walks the rows, as it may on SQLite.
//
// Writers: every writing transaction, and every INSERT, UPDATE or DELETE
// run outside one, first takes one transaction-scoped advisory lock, so
// writers follow one another as they do on SQLite (BEGIN IMMEDIATE). Inside
// it READ COMMITTED sees every earlier writer's work, so a read-modify-write
// never loses another's update and no writer meets a serialization failure.
// Multi-statement reads run in a REPEATABLE READ, READ ONLY snapshot, which
// takes no lock and cannot fail to serialise. A statement of its own that
// still meets a serialization failure or deadlock is run again.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "services/store/backend.h"
#include "services/store/postgres_library.h"
#include "services/store/postgres_sql.h"
#include "services/store/schema.h"

namespace store::backend {
namespace {

// Type numbers of pg_type (catalog/pg_type_d.h) the backend meets.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;

// How long a writer waits for the write lock (SQLite's busy timeout).
constexpr const char* kLockTimeout = "30s";
// Times a statement of its own is run again after a serialization failure.
constexpr int kRetries = 5;

// The store's result code for a failed result's SQLSTATE.
int CodeForState(const char* state) {
  if (!state || strlen(state) != 5) return kCantOpen;  // no answer: the connection is gone
  const std::string_view s(state, 5);
  const std::string_view cls = s.substr(0, 2);
  if (cls == "23") return kConstraint;
  if (s == "40001" || s == "40P01" || s == "55P03") return kBusy;
  if (cls == "08" || cls == "57" || cls == "3D" || cls == "28") return kCantOpen;
  if (cls == "53") return kFull;
  if (cls == "54") return kTooBig;
  if (cls == "58") return kIoErr;
  if (s == "25006") return kReadOnly;
  if (cls == "XX") return kCorrupt;
  return kError;
}

bool IsWrite(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && isspace(static_cast<unsigned char>(sql[i]))) ++i;
  auto starts = [&](std::string_view word) {
    if (sql.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
    return true;
  };
  return starts("INSERT") || starts("UPDATE") || starts("DELETE") || starts("REPLACE");
}

class PostgresConnection;

class PostgresStmt final : public StmtImpl {
 public:
  PostgresStmt(PostgresConnection* connection, std::string sql, int paramCount, bool write)
      : connection_(connection),
        sql_(std::move(sql)),
        write_(write),
        values_(static_cast<size_t>(paramCount)),
        isNull_(static_cast<size_t>(paramCount), true),
        types_(static_cast<size_t>(paramCount), 0),
        formats_(static_cast<size_t>(paramCount), 0) {}
  ~PostgresStmt() override { Clear(); }

  void BindInt(int index, int64_t value) override {
    if (Slot(index)) Set(index, std::to_string(value), kInt8Oid, 0);
  }
  void BindText(int index, std::string_view text) override {
    if (Slot(index)) Set(index, std::string(text), 0, 0);
  }
  void BindBlob(int index, const void* data, size_t size) override {
    if (Slot(index)) Set(index, std::string(static_cast<const char*>(data), size), kByteaOid, 1);
  }
  void BindNull(int index) override {
    if (!Slot(index)) return;
    const size_t i = static_cast<size_t>(index - 1);
    isNull_[i] = true;
    types_[i] = 0;
  }
  int Step() override;
  void Reset() override {
    Clear();
    for (size_t i = 0; i < values_.size(); ++i) BindNull(static_cast<int>(i + 1));
  }
  int64_t Int(int column) const override {
    if (!HasCell(column)) return 0;
    const char* v = Value(column);
    if (library_->ftype(result_, column) == kBoolOid) return v[0] == 't' ? 1 : 0;
    return strtoll(v, nullptr, 10);
  }
  std::string_view TextView(int column) const override {
    if (!HasCell(column)) return {};
    if (library_->ftype(result_, column) == kByteaOid) {
      const std::string& bytes = Decoded(column);
      return std::string_view(bytes);
    }
    return std::string_view(Value(column),
                            static_cast<size_t>(library_->getlength(result_, row_, column)));
  }
  const void* Blob(int column) const override {
    if (!HasCell(column) || library_->getisnull(result_, row_, column)) return nullptr;
    return TextView(column).data();
  }
  int Bytes(int column) const override { return static_cast<int>(TextView(column).size()); }
  bool IsNull(int column) const override {
    return !HasCell(column) || library_->getisnull(result_, row_, column);
  }
  int ColumnCount() const override { return result_ ? library_->nfields(result_) : 0; }
  bool IsBlob(int column) const override {
    return result_ && library_->ftype(result_, column) == kByteaOid;
  }

 private:
  bool Slot(int index) const { return index >= 1 && static_cast<size_t>(index) <= values_.size(); }
  void Set(int index, std::string value, Oid type, int format) {
    const size_t i = static_cast<size_t>(index - 1);
    values_[i] = std::move(value);
    isNull_[i] = false;
    types_[i] = type;
    formats_[i] = format;
  }
  bool HasCell(int column) const {
    return result_ && row_ < rows_ && column >= 0 && column < library_->nfields(result_);
  }
  const char* Value(int column) const { return library_->getvalue(result_, row_, column); }
  // bytea comes as text "\x0a1b..."; decoded once per cell read.
  const std::string& Decoded(int column) const {
    decoded_.clear();
    const char* v = Value(column);
    const int length = library_->getlength(result_, row_, column);
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    if (length >= 2 && v[0] == '\\' && v[1] == 'x')
      for (int i = 2; i + 1 < length; i += 2)
        decoded_ += static_cast<char>(nibble(v[i]) << 4 | nibble(v[i + 1]));
    return decoded_;
  }
  void Clear();

  PostgresConnection* connection_;
  const PostgresLibrary* library_ = nullptr;
  std::string sql_;
  bool write_;
  std::vector<std::string> values_;
  std::vector<bool> isNull_;
  std::vector<Oid> types_;
  std::vector<int> formats_;
  PGresult* result_ = nullptr;
  int rows_ = 0;
  int row_ = -1;
  bool done_ = false;
  mutable std::string decoded_;
};

class PostgresConnection final : public BackendConnection {
 public:
  PostgresConnection(const PostgresLibrary* library, PGconn* conn)
      : library_(library), conn_(conn) {}
  ~PostgresConnection() override { library_->finish(conn_); }

  const PostgresLibrary* Library() const { return library_; }
  PGconn* Conn() const { return conn_; }

  Backend Kind() const override { return Backend::kPostgres; }
  std::unique_ptr<StmtImpl> Prepare(std::string_view sql) override {
    int count = 0;
    std::string text = PostgresPlaceholders(sql, &count);
    return std::make_unique<PostgresStmt>(this, std::move(text), count, IsWrite(sql));
  }
  bool Exec(std::string_view sql, std::string* error) override {
    PGresult* result = library_->exec(conn_, std::string(sql).c_str());
    bool ok = Note(result);
    // COMMIT of a transaction that failed answers ROLLBACK, not an error.
    if (ok && strcmp(library_->cmdStatus(result), "ROLLBACK") == 0 && sql == "COMMIT") {
      ok = false;
      code_ = kBusy;
      message_ = "the transaction was rolled back";
    }
    library_->clear(result);
    if (!ok && error) *error = message_;
    return ok;
  }
  int64_t Changes() override { return changes_; }
  int64_t LastInsertId() override {
    PGresult* result = library_->exec(conn_, "SELECT lastval()");
    int64_t id = 0;
    if (library_->resultStatus(result) == PGRES_TUPLES_OK && library_->ntuples(result) == 1)
      id = strtoll(library_->getvalue(result, 0, 0), nullptr, 10);
    library_->clear(result);
    return id;
  }
  int ErrorCode() override { return code_; }
  std::string ErrorMessage() override { return message_; }
  bool InTransaction() override { return library_->transactionStatus(conn_) != PQTRANS_IDLE; }
  bool Begin(bool write) override {
    if (!write) return Exec("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", nullptr);
    return Exec("BEGIN ISOLATION LEVEL READ COMMITTED; " + WriteLock(), nullptr);
  }

  int StoredVersion() override {
    PGresult* result = library_->exec(
        conn_, ("SELECT schema_version FROM console_store WHERE application_id = " +
                std::to_string(kApplicationId) + " AND to_regclass('console_store') IS NOT NULL")
                   .c_str());
    int version = -1;
    if (library_->resultStatus(result) == PGRES_TUPLES_OK && library_->ntuples(result) == 1)
      version = atoi(library_->getvalue(result, 0, 0));
    library_->clear(result);
    return version;
  }
  bool SetStoredVersion(int version, std::string* error) override {
    return Exec(kSqliteFunctions, error) &&
           Exec(
               "CREATE TABLE IF NOT EXISTS console_store (application_id BIGINT NOT NULL, "
               "schema_version BIGINT NOT NULL); DELETE FROM console_store; "
               "INSERT INTO console_store VALUES (" +
                   std::to_string(kApplicationId) + ", " + std::to_string(version) + ")",
               error);
  }
  std::string Dialect(const char* portableSql) override { return PostgresSchema(portableSql); }

  // Records the outcome of a command; false when it failed.
  bool Note(PGresult* result) {
    const ExecStatusType status = library_->resultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      const char* tuples = library_->cmdTuples(result);
      const char* command = library_->cmdStatus(result);
      if (tuples && *tuples &&
          (!strncmp(command, "INSERT", 6) || !strncmp(command, "UPDATE", 6) ||
           !strncmp(command, "DELETE", 6)))
        changes_ = strtoll(tuples, nullptr, 10);
      return true;
    }
    code_ = result ? CodeForState(library_->resultErrorField(result, PG_DIAG_SQLSTATE)) : kNoMem;
    const char* text = result ? library_->resultErrorMessage(result) : nullptr;
    message_ = text && *text ? text : library_->errorMessage(conn_);
    while (!message_.empty() && message_.back() == '\n') message_.pop_back();
    return false;
  }

  static std::string WriteLock() {
    return "SELECT pg_advisory_xact_lock(" + std::to_string(kApplicationId) + ")";
  }

 private:
  const PostgresLibrary* library_;
  PGconn* conn_;
  int64_t changes_ = 0;
  int code_ = 0;
  std::string message_;
};

void PostgresStmt::Clear() {
  if (result_) library_->clear(result_);
  result_ = nullptr;
  rows_ = 0;
  row_ = -1;
  done_ = false;
}

int PostgresStmt::Step() {
  library_ = connection_->Library();
  if (done_) return kDone;
  if (result_) {
    if (++row_ < rows_) return kRow;
    done_ = true;
    return kDone;
  }
  std::vector<const char*> values(values_.size());
  std::vector<int> lengths(values_.size());
  for (size_t i = 0; i < values_.size(); ++i) {
    values[i] = isNull_[i] ? nullptr : values_[i].data();
    lengths[i] = static_cast<int>(values_[i].size());
  }
  PGconn* conn = connection_->Conn();
  // A write of its own takes the write lock in a transaction of its own.
  const bool own = write_ && !connection_->InTransaction();
  for (int attempt = 0;; ++attempt) {
    if (own &&
        !connection_->Exec(
            "BEGIN ISOLATION LEVEL READ COMMITTED; " + PostgresConnection::WriteLock(), nullptr)) {
      connection_->Exec("ROLLBACK", nullptr);
      return connection_->ErrorCode();
    }
    PGresult* result =
        library_->execParams(conn, sql_.c_str(), static_cast<int>(values_.size()), types_.data(),
                             values.data(), lengths.data(), formats_.data(), /*resultFormat=*/0);
    bool ok = connection_->Note(result);
    if (own) {
      ok = ok ? connection_->Exec("COMMIT", nullptr)
              : (connection_->Exec("ROLLBACK", nullptr), false);
    }
    if (ok) {
      result_ = result;
      rows_ = library_->ntuples(result);
      row_ = 0;
      if (rows_ > 0) return kRow;
      done_ = true;
      return kDone;
    }
    library_->clear(result);
    // Run again only what ran alone: inside a caller's transaction the
    // failure ends the transaction, which is the caller's to repeat.
    if (connection_->ErrorCode() != kBusy || connection_->InTransaction() || attempt >= kRetries)
      return connection_->ErrorCode();
  }
}

void SilenceNotices(void*, const char*) {}

// The first line of a password file the owner alone can read.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *error = path + ": readable by others than its owner (chmod 600)";
    return false;
  }
  std::ifstream in(path);
  if (!in || !std::getline(in, *password)) {
    *error = path + ": cannot read the password";
    return false;
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

}  // namespace

std::unique_ptr<BackendConnection> OpenPostgres(const std::string& conninfo,
                                                const std::string& passwordFile,
                                                std::string* error) {
  std::string why;
  const PostgresLibrary* library = LoadPostgresLibrary(&why);
  if (!library) {
    if (error) *error = why;
    return nullptr;
  }
  std::string password;
  if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, &password, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  // Sorting and comparing text byte by byte is the columns' collation;
  // the lock wait stands for SQLite's busy timeout.
  const std::string options = std::string("-c lock_timeout=") + kLockTimeout +
                              " -c client_min_messages=warning -c TimeZone=UTC";
  std::vector<const char*> keys = {"dbname", "options", "client_encoding", "connect_timeout",
                                   "application_name"};
  std::vector<const char*> values = {conninfo.c_str(), options.c_str(), "UTF8", "10", "console"};
  if (!password.empty()) {
    keys.push_back("password");
    values.push_back(password.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = library->connectdbParams(keys.data(), values.data(), /*expand_dbname=*/1);
  explicit_bzero(password.data(), password.size());
  if (!conn || library->status(conn) != CONNECTION_OK) {
    if (error) {
      std::string message = conn ? library->errorMessage(conn) : "out of memory";
      while (!message.empty() && message.back() == '\n') message.pop_back();
      *error = "cannot connect to " + RedactedLocator(conninfo) + ": " + message;
    }
    if (conn) library->finish(conn);
    return nullptr;
  }
  library->setNoticeProcessor(conn, SilenceNotices, nullptr);
  return std::make_unique<PostgresConnection>(library, conn);
}

}  // namespace store::backend
