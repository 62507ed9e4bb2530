// table_text.cpp: UTF-8 lengths and the cells of consolectl's tables
// (rules in table_text.h).
#include "tools/consolectl/table_text.h"

#include <cstddef>

namespace consolectl {

// The lead byte picks the length, and for E0, ED, F0 and F4 it narrows the second byte's range. E0
// needs A0 to BF, which rejects overlong three-byte forms; ED stops at 9F, which rejects
// surrogates; F4 stops at 8F, which rejects values beyond U+10FFFF. C0, C1, F5 to FF and lone
// continuation bytes return 0.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is checked against the text before any continuation byte is read.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::string TableCell(std::string_view text, std::string_view empty) {
  if (text.empty()) return std::string(empty);
  std::string cell;
  cell.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      cell += '?';
      ++at;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      cell += ' ';
      ++at;
    } else if (c < 0x20 || c == 0x7F ||
               (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)) {
      // C0 and DEL; U+0080 to U+009F are C2 80 to C2 9F.
      cell += '?';
      // C0 controls and DEL advance by 1, and a C2 80 to C2 9F pair advances by 2, each becoming a
      // single '?'. Reading text[at + 1] above stays in range, because a valid C2 lead made
      // Utf8Length return 2.
      at += length;
    } else {
      cell.append(text, at, length);
      at += length;
    }
  }
  return cell;
}

}  // namespace consolectl
