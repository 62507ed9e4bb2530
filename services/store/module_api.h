// module_api.h: the console store as run-time loaded modules (digest.so)
// reach it: a few C functions the host program exports, over the host's
// own connection (store::Db()), so a module works on either backend and
// never opens a second connection of its own. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct ConsoleStoreStmt;

// A statement on the host's console database; null when the database is
// unreachable or the statement cannot be prepared (*rc says which, as a
// store result code).
ConsoleStoreStmt* console_store_prepare(const char* sql, int* rc);
void console_store_bind_int(ConsoleStoreStmt* stmt, int index, int64_t value);
void console_store_bind_text(ConsoleStoreStmt* stmt, int index, const char* text, size_t size);
void console_store_bind_null(ConsoleStoreStmt* stmt, int index);
int console_store_step(ConsoleStoreStmt* stmt);  // store::kRow, kDone or an error code
int64_t console_store_column_int(ConsoleStoreStmt* stmt, int column);
const char* console_store_column_text(ConsoleStoreStmt* stmt, int column, size_t* size);
void console_store_finalize(ConsoleStoreStmt* stmt);
// The key of the host connection's last INSERT.
int64_t console_store_last_insert_id(void);
}
