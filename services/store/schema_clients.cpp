// schema_clients.cpp: the tables of clients, their agent and antivirus data, action records and remote-install tasks.
#include "services/store/schema.h"

namespace store {

const char* const kClientsSchema = R"sql(
)sql";

}  // namespace store
