// postgres_sql.cpp: placeholders and schema types for PostgreSQL.
#include "services/store/postgres_sql.h"

#include <cctype>
#include <regex>
#include <vector>

namespace store::backend {

// Copies `sql` in one pass, rewriting only placeholders found outside quotes and comments. A
// doubled quote inside a string needs no special case: 'it''s' is copied as the span 'it' followed
// by the span 's'. An unterminated quote or block comment is copied through to the end of the
// text.
std::string PostgresPlaceholders(std::string_view sql, int* paramCount) {
  std::string out;
  out.reserve(sql.size() + 16);
  int largest = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // a quoted string or name, '' and "" inside
      const size_t end = sql.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '?') {
      size_t j = i + 1;
      int number = 0;
      // Digits stop being read once the number reaches 100000. For "?2, ?, ?1" the output is "$2,
      // $3, $1" (the bare ? takes largest + 1 = 3) and paramCount is 3.
      while (j < sql.size() && isdigit(static_cast<unsigned char>(sql[j])) && number < 100000)
        number = number * 10 + (sql[j++] - '0');
      if (j == i + 1) number = largest + 1;
      if (number > largest) largest = number;
      out += '$';
      out += std::to_string(number);
      // Setting i = j - 1 makes the loop's ++i resume at the first character after the digits.
      i = j - 1;
    } else {
      out += c;
    }
  }
  if (paramCount) *paramCount = largest;
  return out;
}

std::string PostgresSchema(std::string_view portableSql) {
  // Generated keys first, while the column still reads INTEGER.
  static const std::regex table(R"(CREATE TABLE (\w+) \()");
  // Only a column-level PRIMARY KEY written straight after INTEGER matches, with NOT NULL allowed
  // in between; a table-level PRIMARY KEY (a, b) does not. For "task_id INTEGER NOT NULL PRIMARY
  // KEY" in rm_install_tasks, group 4 keeps " NOT NULL PRIMARY KEY", and the sequence is named
  // rm_install_tasks_task_id_seq.
  static const std::regex key(R"(\n(\s*)(\w+)(\s+)INTEGER((?:\s+NOT NULL)?\s+PRIMARY KEY))");
  std::string sql(portableSql);
  std::string prologue, epilogue;
  std::string out;
  auto begin = std::sregex_iterator(sql.begin(), sql.end(), table);
  size_t copied = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const size_t start = static_cast<size_t>(it->position());
    // The table's definition runs to the first ");" after it.
    const size_t end = sql.find(");", start);
    // Without a closing ");" the loop stops; `copied` is unchanged, so the text from there on is
    // copied as is.
    if (end == std::string::npos) break;
    std::string definition = sql.substr(start, end - start);
    std::smatch m;
    // regex_search rewrites only the first matching column of each table.
    if (std::regex_search(definition, m, key)) {
      const std::string column = m[2];
      const std::string sequence = name + "_" + column + "_seq";
      definition.replace(static_cast<size_t>(m.position()), static_cast<size_t>(m.length()),
                         "\n" + std::string(m[1]) + column + std::string(m[3]) +
                             "BIGINT DEFAULT nextval('" + sequence + "')" + std::string(m[4]));
      // Sequences go before all tables because each rewritten DEFAULT nextval(...) names its
      // sequence when the CREATE TABLE runs.
      prologue += "CREATE SEQUENCE " + sequence + ";\n";
      // nextval's next result is last_value + 1 once the sequence has been called, and last_value
      // before its first call. An explicit key at or past that value makes the trigger call
      // setval, which marks the sequence as called. For a fresh sequence (last_value 1, not
      // called) and an inserted key 5, 5 >= 1, so setval(5) runs and the next generated key is 6.
      epilogue += "\nCREATE FUNCTION " + sequence +
                  "_follow() RETURNS trigger AS $$\nBEGIN\n"
                  "  IF NEW." +
                  column +
                  " >= (SELECT CASE WHEN is_called THEN last_value + 1 "
                  "ELSE last_value END FROM " +
                  sequence +
                  ") THEN\n"
                  "    PERFORM setval('" +
                  sequence + "', NEW." + column +
                  ");\n"
                  "  END IF;\n  RETURN NEW;\nEND $$ LANGUAGE plpgsql;\n"
                  "CREATE TRIGGER " +
                  sequence + "_follow BEFORE INSERT OR UPDATE ON " + name +
                  " FOR EACH ROW EXECUTE FUNCTION " + sequence + "_follow();\n";
      // OWNED BY needs the table to exist, so it goes in the epilogue; dropping the column or
      // table then drops the sequence.
      epilogue += "ALTER SEQUENCE " + sequence + " OWNED BY " + name + "." + column + ";\n";
    }
    out += sql.substr(copied, start - copied);
    out += definition;
    // `end` points at ");", so the close of this table is copied together with the following gap
    // on the next iteration, or at the final copy.
    copied = end;
  }
  out += sql.substr(copied);
  // Column types (in definitions and ALTER TABLE ... ADD COLUMN).
  static const std::regex integer(R"(\bINTEGER\b)");
  static const std::regex blob(R"(\bBLOB\b)");
  static const std::regex text(R"(((?:^|\n|,|ADD COLUMN)\s*\w+\s+)TEXT\b)");
  // This runs after the key rewrite, so keys already read BIGINT. Word boundaries leave names such
  // as last_group_id untouched.
  out = std::regex_replace(out, integer, "BIGINT");
  out = std::regex_replace(out, blob, "BYTEA");
  // TEXT is changed only where it follows a column name at the start of the text, after a newline,
  // after a comma or after ADD COLUMN. "  name  TEXT  NOT NULL" becomes "  name  TEXT COLLATE "C"
  // NOT NULL".
  out = std::regex_replace(out, text, "$1TEXT COLLATE \"C\"");
  return prologue + out + epilogue;
}

// CREATE OR REPLACE lets this run again at every migration without error. hex() returns upper-case
// digits. group_concat's state starts as NULL and the step function is not strict, so the first
// non-null value becomes the state, NULL values are skipped, and the separator defaults to ','.
const char* const kSqliteFunctions = R"sql(
CREATE OR REPLACE FUNCTION hex(bytea) RETURNS text
  AS $$ SELECT upper(encode($1, 'hex')) $$ LANGUAGE sql IMMUTABLE STRICT;
CREATE OR REPLACE FUNCTION hex(text) RETURNS text
  AS $$ SELECT upper(encode(convert_to($1, 'UTF8'), 'hex')) $$ LANGUAGE sql IMMUTABLE STRICT;
CREATE OR REPLACE FUNCTION group_concat_step(text, text, text) RETURNS text
  AS $$ SELECT CASE WHEN $2 IS NULL THEN $1 WHEN $1 IS NULL THEN $2 ELSE $1 || $3 || $2 END $$
  LANGUAGE sql IMMUTABLE;
CREATE OR REPLACE FUNCTION group_concat_step(text, text) RETURNS text
  AS $$ SELECT group_concat_step($1, $2, ',') $$ LANGUAGE sql IMMUTABLE;
CREATE OR REPLACE AGGREGATE group_concat(text, text) (SFUNC = group_concat_step, STYPE = text);
CREATE OR REPLACE AGGREGATE group_concat(text) (SFUNC = group_concat_step, STYPE = text);
)sql";

}  // namespace store::backend
