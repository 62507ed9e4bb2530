// export_rows.cpp: CSV, JSON and NDJSON rows for consolectl export.
#include "tools/consolectl/export_rows.h"

#include <nlohmann/json.hpp>

#include "common/spreadsheet_cell.h"

namespace consolectl {

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
  if (name == "csv") return ExportFormat::kCsv;
  if (name == "json") return ExportFormat::kJson;
  if (name == "ndjson") return ExportFormat::kNdjson;
  return std::nullopt;
}

std::string CsvField(std::string_view text) {
  std::string field;
  if (StartsSpreadsheetFormula(text)) field += '\'';
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

ExportWriter::ExportWriter(std::ostream& out, ExportFormat format, std::vector<std::string> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  if (format_ == ExportFormat::kCsv) {
    for (size_t i = 0; i < columns_.size(); ++i) out_ << (i ? "," : "") << CsvField(columns_[i]);
    out_ << "\r\n";
  } else if (format_ == ExportFormat::kJson) {
    out_ << "[";
  }
}

void ExportWriter::Row(const std::vector<ExportValue>& values) {
  if (format_ == ExportFormat::kCsv) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out_ << ',';
      if (const auto* text = std::get_if<std::string>(&values[i]))
        out_ << CsvField(*text);
      else if (const auto* number = std::get_if<int64_t>(&values[i]))
        out_ << *number;
    }
    out_ << "\r\n";
    return;
  }
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&values[i]))
      row[columns_[i]] = *text;
    else if (const auto* number = std::get_if<int64_t>(&values[i]))
      row[columns_[i]] = *number;
    else
      row[columns_[i]] = nullptr;
  }
  if (format_ == ExportFormat::kJson) out_ << (first_ ? "\n" : ",\n");
  // Invalid UTF-8 (a name as an endpoint sent it) is replaced, not fatal.
  out_ << row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (format_ == ExportFormat::kNdjson) out_ << '\n';
  first_ = false;
}

bool ExportWriter::Finish() {
  if (format_ == ExportFormat::kJson) out_ << (first_ ? "]\n" : "\n]\n");
  out_.flush();
  return ok();
}

}  // namespace consolectl
