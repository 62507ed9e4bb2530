// postgres_library.h: libpq, loaded on first use. The programs link SQLite
// statically and nothing of PostgreSQL: a console on SQLite never loads
// libpq (nor its TLS, Kerberos and LDAP libraries), and one on PostgreSQL
// loads it once, when its store is first opened. The table holds the few
// functions the backend calls, with libpq-fe.h's own signatures.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace store::backend {

struct PostgresLibrary {
  decltype(&::PQconnectdbParams) connectdbParams;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQexec) exec;
  decltype(&::PQexecParams) execParams;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQresultErrorMessage) resultErrorMessage;
  decltype(&::PQclear) clear;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQnfields) nfields;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQftype) ftype;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQcmdStatus) cmdStatus;
  decltype(&::PQtransactionStatus) transactionStatus;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQconninfoParse) conninfoParse;
  decltype(&::PQconninfoFree) conninfoFree;
  decltype(&::PQfreemem) freemem;
};

// The loaded library, or nullptr with the reason in `error`. Loaded once
// per process; never unloaded.
const PostgresLibrary* LoadPostgresLibrary(std::string* error);

}  // namespace store::backend
