// module_api.cpp: the exported C functions of module_api.h. The programs
// export them (console_link_deps), and keep this file's object in the link
// though nothing in the program calls it.
#include "services/store/module_api.h"

#include <new>

#include "services/store/store.h"

struct ConsoleStoreStmt {
  store::Stmt stmt;
  ConsoleStoreStmt(store::Connection* db, const char* sql) : stmt(db, sql) {}
};

extern "C" {

__attribute__((visibility("default"))) ConsoleStoreStmt* console_store_prepare(const char* sql,
                                                                               int* rc) {
  store::Connection* db = store::Db();
  if (!db) {
    if (rc) *rc = store::kCantOpen;
    return nullptr;
  }
  auto* stmt = new (std::nothrow) ConsoleStoreStmt(db, sql);
  if (!stmt || !stmt->stmt.ok()) {
    if (rc) *rc = stmt ? db->ErrorCode() : store::kNoMem;
    delete stmt;
    return nullptr;
  }
  if (rc) *rc = 0;
  return stmt;
}

__attribute__((visibility("default"))) void console_store_bind_int(ConsoleStoreStmt* stmt,
                                                                   int index, int64_t value) {
  stmt->stmt.Bind(index, value);
}

__attribute__((visibility("default"))) void console_store_bind_text(ConsoleStoreStmt* stmt,
                                                                    int index, const char* text,
                                                                    size_t size) {
  stmt->stmt.Bind(index, std::string_view(text, size));
}

__attribute__((visibility("default"))) void console_store_bind_null(ConsoleStoreStmt* stmt,
                                                                    int index) {
  stmt->stmt.BindNull(index);
}

__attribute__((visibility("default"))) int console_store_step(ConsoleStoreStmt* stmt) {
  return stmt->stmt.Step();
}

__attribute__((visibility("default"))) int64_t console_store_column_int(ConsoleStoreStmt* stmt,
                                                                        int column) {
  return stmt->stmt.Int(column);
}

__attribute__((visibility("default"))) const char* console_store_column_text(ConsoleStoreStmt* stmt,
                                                                             int column,
                                                                             size_t* size) {
  const std::string_view text = stmt->stmt.TextView(column);
  if (size) *size = text.size();
  return text.data();
}

__attribute__((visibility("default"))) void console_store_finalize(ConsoleStoreStmt* stmt) {
  delete stmt;
}

__attribute__((visibility("default"))) int64_t console_store_last_insert_id(void) {
  return store::LastInsertId(store::Db());
}
}
