// postgres_library.cpp: loading libpq.so.5 and looking up its functions.
#include "services/store/postgres_library.h"

#include <dlfcn.h>

namespace store::backend {
namespace {

// The soname of the Debian package libpq5 (and of every libpq since 8.x).
constexpr const char* kLibraryName = "libpq.so.5";

// Stores the dlsym result in *fn (nullptr when the symbol is absent) and records a name in
// `missing` only while it is still empty, so the error later names the first absent function even
// when several are missing.
template <typename Fn>
bool Find(void* handle, const char* name, Fn* fn, std::string* missing) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*fn && missing->empty()) *missing = name;
  return *fn != nullptr;
}

// The result of one load attempt: `library` is value-initialised so any entry never found stays
// nullptr, and `ok` becomes true only after every lookup has succeeded.
struct Loaded {
  PostgresLibrary library{};
  bool ok = false;
  std::string error;
};

Loaded Load() {
  Loaded loaded;
  // RTLD_NOW resolves libpq's own dependencies at load time, so a broken install fails here rather
  // than at some later call, and RTLD_LOCAL keeps libpq's symbols out of the lookups of libraries
  // loaded afterwards. The handle is kept open because the table points into it.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() can return null, in which case the message falls back to "unknown".
    const char* why = dlerror();
    loaded.error = std::string("cannot load ") + kLibraryName + ": " + (why ? why : "unknown");
    return loaded;
  }
  PostgresLibrary& l = loaded.library;
  std::string missing;
  // Every lookup runs even after one fails; with PQexec and PQclear both absent, the error reads
  // "libpq.so.5 has no PQexec".
  Find(handle, "PQconnectdbParams", &l.connectdbParams, &missing);
  Find(handle, "PQstatus", &l.status, &missing);
  Find(handle, "PQerrorMessage", &l.errorMessage, &missing);
  Find(handle, "PQfinish", &l.finish, &missing);
  Find(handle, "PQexec", &l.exec, &missing);
  Find(handle, "PQexecParams", &l.execParams, &missing);
  Find(handle, "PQresultStatus", &l.resultStatus, &missing);
  Find(handle, "PQresultErrorField", &l.resultErrorField, &missing);
  Find(handle, "PQresultErrorMessage", &l.resultErrorMessage, &missing);
  Find(handle, "PQclear", &l.clear, &missing);
  Find(handle, "PQntuples", &l.ntuples, &missing);
  Find(handle, "PQnfields", &l.nfields, &missing);
  Find(handle, "PQgetvalue", &l.getvalue, &missing);
  Find(handle, "PQgetlength", &l.getlength, &missing);
  Find(handle, "PQgetisnull", &l.getisnull, &missing);
  Find(handle, "PQftype", &l.ftype, &missing);
  Find(handle, "PQcmdTuples", &l.cmdTuples, &missing);
  Find(handle, "PQcmdStatus", &l.cmdStatus, &missing);
  Find(handle, "PQtransactionStatus", &l.transactionStatus, &missing);
  Find(handle, "PQsetNoticeProcessor", &l.setNoticeProcessor, &missing);
  Find(handle, "PQconninfoParse", &l.conninfoParse, &missing);
  Find(handle, "PQconninfoFree", &l.conninfoFree, &missing);
  Find(handle, "PQfreemem", &l.freemem, &missing);
  // A partly filled table is never handed out: `ok` stays false.
  if (!missing.empty()) {
    loaded.error = std::string(kLibraryName) + " has no " + missing;
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

}  // namespace

const PostgresLibrary* LoadPostgresLibrary(std::string* error) {
  // The function-local static is initialised once, and the language makes that thread-safe. A
  // failure is cached as well, so later calls return the same error without trying dlopen again.
  static const Loaded loaded = Load();
  if (!loaded.ok) {
    // `error` may be null when the caller does not want the reason.
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace store::backend
