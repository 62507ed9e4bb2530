// spreadsheet_cell.h: what makes a value safe as a cell of the files the
// console hands to spreadsheet programs (the downloads and the status
// report). Names come from endpoints: one starting with '=', '+', '-' or
// '@' would be run as a formula, and a TAB or line break inside it would
// shift the cells or start a new row.
#pragma once

#include <string_view>

// Whether a spreadsheet would read `value` as a formula: it starts with
// '=', '+', '-' or '@', and it is not a plain number ("-5", "+1.5") or the
// lone "-" the pages show for a missing value.
bool StartsSpreadsheetFormula(std::u16string_view value);
bool StartsSpreadsheetFormula(std::string_view value);

// TAB, CR and LF, which become blanks inside a cell.
inline bool IsCellBreak(char32_t c) {
  return c == u'\t' || c == u'\r' || c == u'\n';
}
