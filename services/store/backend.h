// backend.h: what store.cpp needs of a backend beyond the callers' interface
// (opening, the schema version, the schema's dialect). One implementation
// per backend: sqlite_backend.cpp, postgres_backend.cpp.
#pragma once

#include <memory>
#include <string>

#include "services/store/store.h"

namespace store::backend {

class BackendConnection : public Connection {
 public:
  // The console mark and schema version kept in the database; -1 when the
  // database holds no console.
  virtual int StoredVersion() = 0;
  // Marks a new database as a console's and records `version`; inside the
  // migration's transaction.
  virtual bool SetStoredVersion(int version, std::string* error) = 0;
  // A migration's SQL as this backend runs it.
  virtual std::string Dialect(const char* portableSql) = 0;
};

// SQLite: opens an existing file read-write (create: makes a new one, its
// owner alone may read it). nullptr with a message on failure.
std::unique_ptr<BackendConnection> OpenSqlite(const std::string& path, bool create,
                                              std::string* error);
// SQLite's process-wide set-up for a one-request process (store.h,
// ConfigureForOneRequest).
void ConfigureSqliteForOneRequest();
// PostgreSQL through libpq, loaded on first use. nullptr with a message
// (never holding the password) on failure.
std::unique_ptr<BackendConnection> OpenPostgres(const std::string& conninfo,
                                                const std::string& passwordFile,
                                                std::string* error);

}  // namespace store::backend
