// postgres_sql_test.cpp: the SQL the callers write, as the PostgreSQL
// backend sends it: placeholders and the schema's types.
#include "services/store/postgres_sql.h"

#include <gtest/gtest.h>

namespace {

using store::backend::PostgresPlaceholders;
using store::backend::PostgresSchema;

TEST(PostgresSql, Placeholders) {
  struct Case {
    const char* sql;
    const char* sent;
    int count;
  };
  const Case kCases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"SELECT ? , ?", "SELECT $1 , $2", 2},
      {"UPDATE t SET a = ?2 WHERE b = ?1", "UPDATE t SET a = $2 WHERE b = $1", 2},
      {"SELECT ?3, ?", "SELECT $3, $4", 4},  // a bare ? follows the largest so far
      {"SELECT 'a?b', \"c?\", ?", "SELECT 'a?b', \"c?\", $1", 1},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
      {"SELECT /* ? */ ?", "SELECT /* ? */ $1", 1},
      {"SELECT 'unterminated ?", "SELECT 'unterminated ?", 0},
      {"?10", "$10", 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    int count = -1;
    EXPECT_EQ(PostgresPlaceholders(c.sql, &count), c.sent);
    EXPECT_EQ(count, c.count);
  }
}

TEST(PostgresSql, SchemaTypes) {
  const std::string sql = PostgresSchema(R"sql(
CREATE TABLE events (
  event_id    INTEGER PRIMARY KEY,
  name        TEXT    NOT NULL,
  data        BLOB,
  note        TEXT
);
CREATE TABLE pairs (
  a  INTEGER NOT NULL,
  b  TEXT NOT NULL,
  PRIMARY KEY (a, b)
);
ALTER TABLE pairs ADD COLUMN c TEXT;
)sql");
  EXPECT_NE(sql.find("CREATE SEQUENCE events_event_id_seq;"), std::string::npos) << sql;
  EXPECT_NE(sql.find("event_id    BIGINT DEFAULT nextval('events_event_id_seq') PRIMARY KEY"),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("name        TEXT COLLATE \"C\"    NOT NULL"), std::string::npos) << sql;
  EXPECT_NE(sql.find("data        BYTEA"), std::string::npos) << sql;
  EXPECT_NE(sql.find("a  BIGINT NOT NULL"), std::string::npos) << sql;
  EXPECT_NE(sql.find("ADD COLUMN c TEXT COLLATE \"C\""), std::string::npos) << sql;
  // A composite key gets no sequence.
  EXPECT_EQ(sql.find("pairs_a_seq"), std::string::npos) << sql;
  EXPECT_EQ(sql.find("INTEGER"), std::string::npos) << sql;
}

}  // namespace
