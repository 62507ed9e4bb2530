// postgres_server.cpp: finding the run's PostgreSQL server and making and
// dropping a test's database on it (libpq, linked into the tests).
#include "tests/support/postgres_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>

namespace testsupport {
namespace {

bool AdminSql(const PostgresServer& server, const std::string& sql, std::string* error) {
  PGconn* conn = PQconnectdb(PostgresLocator(server, "postgres").c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(conn, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
  }
  if (!ok && error) *error = PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}

}  // namespace

bool PostgresRun() {
  const char* dir = getenv("CONSOLE_TEST_POSTGRES");
  return dir && *dir;
}

bool FindPostgresServer(PostgresServer* server, std::string* error) {
  const char* dir = getenv("CONSOLE_TEST_POSTGRES");
  if (!dir || !*dir) {
    *error = "CONSOLE_TEST_POSTGRES is not set (run through ctest, which starts the server)";
    return false;
  }
  std::ifstream in(std::string(dir) + "/server.info");
  if (!in) {
    *error = std::string("no PostgreSQL test server: ") + dir +
             "/server.info is missing (did postgres_server_start run?)";
    return false;
  }
  std::map<std::string, std::string> info;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (info.count("error")) {
    *error = "the PostgreSQL test server did not start: " + info["error"];
    return false;
  }
  server->socketDir = info["socket"];
  server->port = info["port"];
  server->dataDir = info["data"];
  server->binDir = info["bin"];
  if (server->socketDir.empty() || server->port.empty()) {
    *error = std::string(dir) + "/server.info names no server";
    return false;
  }
  return true;
}

std::string PostgresLocator(const PostgresServer& server, const std::string& database) {
  return "postgresql:///" + database + "?host=" + server.socketDir + "&port=" + server.port +
         "&user=postgres";
}

TestPostgresDatabase::TestPostgresDatabase() {
  if (!FindPostgresServer(&server_, &error_)) return;
  static std::atomic<int> counter{0};
  name_ = "console_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  if (!AdminSql(server_, "DROP DATABASE IF EXISTS " + name_, &error_) ||
      !AdminSql(server_, "CREATE DATABASE " + name_ + " TEMPLATE template0", &error_)) {
    error_ = "cannot create database " + name_ + ": " + error_;
    return;
  }
  locator_ = PostgresLocator(server_, name_);
}

TestPostgresDatabase::~TestPostgresDatabase() {
  if (ok()) AdminSql(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", nullptr);
}

bool TestPostgresDatabase::Admin(const std::string& sql, std::string* error) const {
  return AdminSql(server_, sql, error);
}

}  // namespace testsupport
