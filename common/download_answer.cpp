// download_answer.cpp: UTF-16 little-endian cells and rows on standard output.
#include "common/download_answer.h"

#include <cstdio>

#include "common/page_answer.h"
#include "common/spreadsheet_cell.h"
#include "platform/utf16.h"

namespace pagekit {
namespace {

constexpr size_t kWriteAtBytes = 64 * 1024;

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

DownloadAnswer::~DownloadAnswer() {
  Flush();
}

void DownloadAnswer::AppendUnit(char16_t unit) {
  const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  bytes_.append(bytes, 2);
}

// Little-endian whatever the host: each unit low byte first, written in
// place rather than appended byte by byte (this runs for every character of
// a 100,000-row download). A TAB or line break inside a value is a blank.
void DownloadAnswer::Append(std::u16string_view text) {
  if (StartsSpreadsheetFormula(text)) AppendUnit(u'\'');
  const size_t at = bytes_.size();
  bytes_.resize(at + 2 * text.size());
  char* out = bytes_.data() + at;
  for (char16_t unit : text) {
    if (IsCellBreak(unit)) unit = u' ';
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>(unit >> 8);
  }
}

// Plain ASCII, the common case of addresses, versions and dates, widens
// without a conversion.
void DownloadAnswer::AppendAscii(std::string_view text) {
  if (!IsAscii(text)) {
    Append(platform::Utf8ToUtf16(text));
    return;
  }
  if (StartsSpreadsheetFormula(text)) AppendUnit(u'\'');
  const size_t at = bytes_.size();
  bytes_.resize(at + 2 * text.size());
  char* out = bytes_.data() + at;
  for (const char c : text) {
    *out++ = IsCellBreak(static_cast<unsigned char>(c)) ? ' ' : c;
    *out++ = 0;
  }
}

void DownloadAnswer::EndCell() {
  AppendUnit(u'\t');
}

void DownloadAnswer::EndRow() {
  AppendUnit(u'\r');
  AppendUnit(u'\n');
  MaybeWrite();
}

void DownloadAnswer::FixedRow(FixedText text) {
  for (const char* c = text.text(); *c; ++c) AppendUnit(static_cast<unsigned char>(*c));
  EndRow();
}

void DownloadAnswer::Cell(std::u16string_view text) {
  Append(text);
  EndCell();
}

void DownloadAnswer::CellUtf8(std::string_view text) {
  AppendAscii(text);
  EndCell();
}

void DownloadAnswer::LastCell(std::u16string_view text) {
  Append(text);
  EndRow();
}

void DownloadAnswer::LastCellUtf8(std::string_view text) {
  AppendAscii(text);
  EndRow();
}

void DownloadAnswer::MaybeWrite() {
  if (bytes_.size() < kWriteAtBytes) return;
  fwrite(bytes_.data(), 1, bytes_.size(), stdout);
  bytes_.clear();
}

int DownloadAnswer::Fail(uint32_t error, const char* why, std::source_location where) {
  TraceAnswerFailure(why, error, /*withError=*/true, where);
  Discard();
  return 0;
}

void DownloadAnswer::Flush() {
  if (!bytes_.empty()) fwrite(bytes_.data(), 1, bytes_.size(), stdout);
  bytes_.clear();
  fflush(stdout);
}

}  // namespace pagekit
