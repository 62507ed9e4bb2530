// schema.h: the console database's schema as numbered migrations. Migration
// i (from 1) takes a database from user_version i-1 to i. Append new
// migrations at the end; never edit one that has shipped.
#pragma once

#include <vector>

namespace store {

// Marks a file as a console database (PRAGMA application_id).
inline constexpr int kApplicationId = 0x434F4E53;

const std::vector<const char*>& Migrations();

// The tables of the console's data, one file per area, applied together as
// migration 2: groups, policies and directory bindings (schema_groups.cpp);
// clients, their agent data, actions and install tasks (schema_clients.cpp);
// administrator settings and the agent server's outbox (schema_prefs.cpp);
// feature settings records such as the DLP settings (schema_features.cpp).
extern const char* const kGroupsSchema;
extern const char* const kClientsSchema;
extern const char* const kPrefsSchema;
extern const char* const kFeaturesSchema;
extern const char* const kEventsSchema;     // the server event log (schema_events.cpp)
extern const char* const kIncidentsSchema;  // virus incidents (schema_incidents.cpp)
extern const char* const kInventorySchema;  // asset inventory (schema_inventory.cpp), migration 3
extern const char* const kAccountsSchema;   // accounts, sign-in (schema_accounts.cpp), migration 4
extern const char* const kAuditSchema;      // the audit trail (schema_audit.cpp), migration 5
extern const char* const kOutboxLifecycleSchema;  // outbox states (schema_outbox.cpp), migration 6

}  // namespace store
