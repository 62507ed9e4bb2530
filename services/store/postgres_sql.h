// postgres_sql.h: the SQL the callers and the migrations write, as
// PostgreSQL reads it. Every difference between the two dialects the console
// meets is handled here, in one place, not by branches in callers.
#pragma once

#include <string>
#include <string_view>

namespace store::backend {

// `?` and `?N` placeholders become `$N` (a bare `?` takes the number after
// the largest so far, as SQLite numbers it). Quoted strings, quoted names
// and comments are left alone. `paramCount` receives the largest number.
std::string PostgresPlaceholders(std::string_view sql, int* paramCount);

// A migration's portable DDL as PostgreSQL runs it:
// - INTEGER is SQLite's 64-bit integer: BIGINT; BLOB is BYTEA;
// - TEXT columns compare and sort byte by byte (COLLATE "C"), as SQLite's
//   do, whatever the database's locale;
// - a single-column INTEGER PRIMARY KEY is given a key when an INSERT
//   leaves it out, like SQLite's rowid: a sequence supplies it, and a
//   trigger moves the sequence past keys inserted explicitly so a later
//   generated key never collides with them.
std::string PostgresSchema(std::string_view portableSql);

// SQLite's functions that scripts and reports reading a console database
// use and PostgreSQL lacks (hex, group_concat), defined in the console's
// database with SQLite's results. Run again at every migration.
extern const char* const kSqliteFunctions;

}  // namespace store::backend
