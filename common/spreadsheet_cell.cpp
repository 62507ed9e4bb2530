// spreadsheet_cell.cpp: the formula rule of spreadsheet cells.
#include "common/spreadsheet_cell.h"

namespace {

template <typename Char>
bool IsPlainNumber(std::basic_string_view<Char> v) {
  size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
  size_t digits = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) ++digits;
  if (i < v.size() && v[i] == '.')
    for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) ++digits;
  return digits > 0 && i == v.size();
}

template <typename Char>
bool StartsFormula(std::basic_string_view<Char> v) {
  if (v.empty()) return false;
  const Char c = v[0];
  if (c != '=' && c != '+' && c != '-' && c != '@') return false;
  if (v.size() == 1 && c == '-') return false;
  return !IsPlainNumber(v);
}

}  // namespace

bool StartsSpreadsheetFormula(std::u16string_view value) {
  return StartsFormula(value);
}

bool StartsSpreadsheetFormula(std::string_view value) {
  return StartsFormula(value);
}
