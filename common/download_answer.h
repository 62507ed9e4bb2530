// download_answer.h: the answer of a download: tab-separated UTF-16 rows
// (client list, client status list, remote install status, assets),
// written to standard output after the byte-order mark of the header step.
// Each character goes out as one little-endian UTF-16 unit; a cell is its
// text and a tab, the last cell of a row its text and CR LF. A value is
// made safe for its cell (common/spreadsheet_cell.h): a TAB or line break
// inside it becomes a blank, so it can neither shift the cells after it nor
// start a row, and an apostrophe goes before a value a spreadsheet would
// run as a formula. Names come from endpoints.
//
// Rows are collected in a buffer and handed to stdout every 64 KB and at
// the end, so a download of any length takes constant memory and the web
// server receives it while the database is still being read.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "common/page_answer.h"

namespace pagekit {

class DownloadAnswer {
 public:
  DownloadAnswer() = default;
  DownloadAnswer(const DownloadAnswer&) = delete;
  DownloadAnswer& operator=(const DownloadAnswer&) = delete;
  // Writes what is buffered and flushes stdout.
  ~DownloadAnswer();

  // A cell followed by a tab.
  void Cell(std::u16string_view text);
  // An ASCII or UTF-8 cell (converted), followed by a tab.
  void CellUtf8(std::string_view text);
  // The last cell of a row, followed by CR LF.
  void LastCell(std::u16string_view text);
  // A row of the program's own fixed text (a report's rule of '='), written
  // as it stands: only a literal can be one, so no stored text escapes the
  // cell rules this way.
  void FixedRow(FixedText text);
  void LastCellUtf8(std::string_view text);

  // Hands the buffered rows to stdout and flushes it.
  void Flush();
  // Drops the rows not yet handed to stdout: a list that fails to read ends
  // at a whole row, without the rows of the part that was not written.
  void Discard() { bytes_.clear(); }
  // The failure of a download: traces `why` (with the service error) at the
  // handler, drops the rows not handed over yet; the handler's result 0.
  int Fail(uint32_t error, const char* why,
           std::source_location where = std::source_location::current());

 private:
  void Append(std::u16string_view text);
  void EndCell();
  void EndRow();
  void AppendUnit(char16_t unit);
  void AppendAscii(std::string_view text);
  void MaybeWrite();

  std::string bytes_;
};

}  // namespace pagekit
