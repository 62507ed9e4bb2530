// export_rows.h: the row writer of `consolectl export KIND --format F`: one
// row at a time to a stream, as CSV (RFC 4180, UTF-8, CR LF, a header
// line), a JSON array or NDJSON (one object a line). Nothing is kept
// between rows but the column names, so an export of any length needs the
// memory of one row.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace consolectl {

enum class ExportFormat { kCsv, kJson, kNdjson };
std::optional<ExportFormat> ParseExportFormat(std::string_view name);

// One cell: text, a whole number, or nothing (empty in CSV, null in JSON).
using ExportValue = std::variant<std::monostate, std::string, int64_t>;

class ExportWriter {
 public:
  ExportWriter(std::ostream& out, ExportFormat format, std::vector<std::string> columns);
  // Writes one row, a value per column in order.
  void Row(const std::vector<ExportValue>& values);
  // Ends the output (the JSON array's bracket) and flushes; false when
  // anything could not be written.
  bool Finish();
  // False once the stream failed (a closed pipe): the caller stops reading.
  bool ok() const { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
  ExportFormat format_;
  std::vector<std::string> columns_;
  std::vector<std::string> keys_;  // each column as a JSON key and its colon
  std::string line_;               // the row being written
  bool first_ = true;
};

// A CSV field: quoted when it holds a comma, quote, CR or LF (quotes
// doubled); the TAB, CR and LF a text starts with are blanks, and a text a
// spreadsheet would run as a formula gets a leading apostrophe, as in the
// downloads.
std::string CsvField(std::string_view text);

}  // namespace consolectl
