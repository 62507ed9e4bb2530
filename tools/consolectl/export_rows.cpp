// export_rows.cpp: CSV, JSON and NDJSON rows for consolectl export.
#include "tools/consolectl/export_rows.h"

#include "common/spreadsheet_cell.h"
#include "tools/consolectl/table_text.h"

namespace consolectl {

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
  if (name == "csv") return ExportFormat::kCsv;
  if (name == "json") return ExportFormat::kJson;
  if (name == "ndjson") return ExportFormat::kNdjson;
  return std::nullopt;
}

std::string CsvField(std::string_view text) {
  // The downloads' rule: a TAB, CR or LF is a blank and a formula gets a
  // leading "'". Blanked here only at the start, where a spreadsheet skips
  // it and would read a formula behind it; further in the quotes keep it.
  size_t breaks = 0;
  while (breaks < text.size() && IsCellBreak(static_cast<unsigned char>(text[breaks]))) ++breaks;
  std::string value(breaks, ' ');
  value += text.substr(breaks);
  std::string field;
  if (StartsSpreadsheetFormula(value)) field += '\'';
  field += value;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, invalid UTF-8 replaced by U+FFFD.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.data() + i, n);
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

}  // namespace

ExportWriter::ExportWriter(std::ostream& out, ExportFormat format, std::vector<std::string> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  for (const std::string& column : columns_) {
    std::string key;
    AppendJsonString(key, column);
    keys_.push_back(key + ":");
  }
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
  // One object a row, built in a buffer kept between rows.
  line_.clear();
  if (format_ == ExportFormat::kJson) line_ += first_ ? "\n" : ",\n";
  line_ += '{';
  for (size_t i = 0; i < values.size() && i < keys_.size(); ++i) {
    if (i) line_ += ',';
    line_ += keys_[i];
    if (const auto* text = std::get_if<std::string>(&values[i]))
      AppendJsonString(line_, *text);
    else if (const auto* number = std::get_if<int64_t>(&values[i]))
      line_ += std::to_string(*number);
    else
      line_ += "null";
  }
  line_ += '}';
  if (format_ == ExportFormat::kNdjson) line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  first_ = false;
}

bool ExportWriter::Finish() {
  if (format_ == ExportFormat::kJson) out_ << (first_ ? "]\n" : "\n]\n");
  out_.flush();
  return ok();
}

}  // namespace consolectl
