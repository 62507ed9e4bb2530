// postgres_conninfo.cpp: a PostgreSQL connection string read by libpq's own
// parser, so that what the console refuses is what libpq would use.
#include <memory>
#include <string_view>

#include "services/store/postgres_library.h"
#include "services/store/store.h"

namespace store {

bool PostgresLocatorWithoutPassword(const std::string& locator, std::string* error) {
  if (!IsPostgresLocator(locator)) {
    *error = "not a PostgreSQL connection string (postgresql://...)";
    return false;
  }
  std::string loadError;
  const backend::PostgresLibrary* pq = backend::LoadPostgresLibrary(&loadError);
  if (!pq) {
    *error = "cannot read the connection string: " + loadError;
    return false;
  }
  char* parseError = nullptr;
  PQconninfoOption* options = pq->conninfoParse(locator.c_str(), &parseError);
  // libpq's message may quote the string (a password with it): not shown.
  if (parseError) pq->freemem(parseError);
  if (!options) {
    *error = "libpq cannot read the connection string";
    return false;
  }
  const auto release = [pq](PQconninfoOption* o) { pq->conninfoFree(o); };
  const std::unique_ptr<PQconninfoOption, decltype(release)> held(options, release);
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    const std::string_view keyword(o->keyword);
    if ((keyword == "password" || keyword == "sslpassword") && o->val && *o->val) {
      *error =
          "no password in the connection string (--store-password-file, or libpq's password "
          "file)";
      return false;
    }
  }
  return true;
}

}  // namespace store
