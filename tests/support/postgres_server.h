// postgres_server.h: the PostgreSQL server of a test run and a fresh
// database per test on it.
//
// One server serves a whole ctest run: the fixture test postgres_server_start
// (tests/postgres/pg_test_server.cpp) runs Debian's initdb into a temporary
// directory as an unprivileged user and starts it on a free loopback port and
// a socket directory; postgres_server_stop stops it, whatever the tests did.
// The server's address is written to CONSOLE_TEST_POSTGRES (a directory) for
// the tests, or the reason it could not start: the tests then fail with that
// reason, never pass or skip.
#pragma once

#include <string>

namespace testsupport {

// Whether this test process runs against PostgreSQL: CONSOLE_TEST_POSTGRES
// names the server's directory (the tests labelled postgresql have it).
bool PostgresRun();

// The test server's address (socket directory and port), read from
// CONSOLE_TEST_POSTGRES/server.info; false with the reason otherwise.
struct PostgresServer {
  std::string socketDir;
  std::string port;
  std::string dataDir;
  std::string binDir;
};
bool FindPostgresServer(PostgresServer* server, std::string* error);

// The superuser's connection string of a database on the test server.
std::string PostgresLocator(const PostgresServer& server, const std::string& database);

// A database made fresh on the test server for one test, dropped with the
// object (its connections ended first).
class TestPostgresDatabase {
 public:
  TestPostgresDatabase();
  ~TestPostgresDatabase();
  TestPostgresDatabase(const TestPostgresDatabase&) = delete;
  TestPostgresDatabase& operator=(const TestPostgresDatabase&) = delete;

  bool ok() const { return !locator_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  // postgresql:///<name>?host=<socket dir>&port=<port>&user=postgres
  const std::string& locator() const { return locator_; }
  const PostgresServer& server() const { return server_; }

  // Runs `sql` on the maintenance database as the superuser (roles,
  // passwords); false with the reason.
  bool Admin(const std::string& sql, std::string* error) const;

 private:
  PostgresServer server_;
  std::string name_;
  std::string locator_;
  std::string error_;
};

}  // namespace testsupport
