// store_copy.cpp: moving a console's data from one database to another
// (consolectl store copy): every table, in the order the migrations create
// them (parents before the tables that refer to them), checked by row count.
#include <regex>
#include <vector>

#include "services/store/schema.h"
#include "services/store/store.h"

namespace store {
namespace {

// The console's tables in creation order, from the migrations themselves,
// so a table a later migration adds is copied without a list to keep.
std::vector<std::string> ConsoleTables() {
  static const std::regex create(R"(CREATE TABLE (\w+))");
  std::vector<std::string> tables;
  for (const char* sql : Migrations()) {
    const std::string text(sql);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), create);
         it != std::sregex_iterator(); ++it)
      tables.push_back((*it)[1]);
  }
  return tables;
}

int64_t CountRows(Connection* db, const std::string& table) {
  Stmt count(db, "SELECT count(*) FROM " + table);
  return count.Step() == kRow ? count.Int(0) : -1;
}

// Copies `table` row by row; false with a message.
bool CopyTable(Connection* source, Connection* target, const std::string& table,
               std::string& error) {
  Stmt rows(source, "SELECT * FROM " + table);
  std::unique_ptr<Stmt> insert;
  int rc;
  while ((rc = rows.Step()) == kRow) {
    const int columns = rows.ColumnCount();
    if (!insert) {
      std::string sql = "INSERT INTO " + table + " VALUES (";
      for (int c = 0; c < columns; ++c) sql += c ? ", ?" : "?";
      insert = std::make_unique<Stmt>(target, sql + ")");
    }
    insert->Reset();
    for (int c = 0; c < columns; ++c) {
      if (rows.IsNull(c))
        insert->BindNull(c + 1);
      else if (rows.IsBlob(c))
        insert->BindBlob(c + 1, rows.Blob(c), static_cast<size_t>(rows.Bytes(c)));
      else  // numbers as their text: the target's column type reads them
        insert->Bind(c + 1, rows.TextView(c));
    }
    if (!insert->Run()) {
      error = table + ": " + ErrorMessage(target);
      return false;
    }
  }
  if (rc != kDone) {
    error = table + ": " + ErrorMessage(source);
    return false;
  }
  return true;
}

}  // namespace

bool CopyDatabase(Connection* source, const std::string& target, std::string* report,
                  std::string& error) {
  if (!source) {
    error = "the console database is unreachable";
    return false;
  }
  // Holding the source's write lock: no request changes it while it is read.
  Transaction reading(source);
  if (!reading.ok()) {
    error = "cannot lock the console database: " + ErrorMessage(source);
    return false;
  }
  const std::vector<std::string> tables = ConsoleTables();
  std::string lines;
  const auto copyAll = [&](Connection* to, std::string& why) {
    // A new database holds the rows its migrations insert (the root group,
    // the default policy): the source's take their place.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
      if (!Exec(to, "DELETE FROM " + *it, &why)) {
        why = *it + ": " + why;
        return false;
      }
    }
    for (const std::string& table : tables) {
      if (!CopyTable(source, to, table, why)) return false;
      const int64_t from = CountRows(source, table);
      const int64_t copied = CountRows(to, table);
      if (from < 0 || from != copied) {
        why = table + ": " + std::to_string(from) + " rows in the console, " +
              std::to_string(copied) + " copied";
        return false;
      }
      lines += table + " " + std::to_string(copied) + "\n";
    }
    return true;
  };
  // Schema and rows in one transaction on the target.
  if (!CreateDatabase(target, error, copyAll)) return false;
  if (report) *report = lines;
  return true;
}

}  // namespace store
