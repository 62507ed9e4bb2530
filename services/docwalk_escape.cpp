// docwalk_escape.cpp: the page-text and list-text escapers (rules in
// docwalk.h).
#include <cstring>

#include "platform/utf16.h"
#include "services/docwalk.h"

namespace {

// Whether XML 1.0 allows the code point in a document: TAB, LF, CR, U+0020
// to U+D7FF, U+E000 to U+FFFD and the planes above. Surrogates never get
// here alone (ForEachCodePoint turns them into U+FFFD).
bool XmlAllows(char32_t c) {
  if (c < 0x20) return c == U'\t' || c == U'\n' || c == U'\r';
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The escaped form of one code point for page text, as UTF-16.
void AppendPageChar(std::u16string& out, char32_t c) {
  switch (c) {
    case U'&':
      out += u"&amp;";
      return;
    case U'<':
      out += u"&lt;";
      return;
    case U'>':
      out += u"&gt;";
      return;
    case U'\'':
      out += u"&apos;";
      return;
    case U'"':
      out += u"&quot;";
      return;
    default:
      break;
  }
  if (!XmlAllows(c)) {
    out += u'\xFFFD';
  } else if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

void AppendHex(std::string& out, unsigned value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The escaped form of one code point for list text, as UTF-8.
void AppendListChar(std::string& out, char32_t c) {
  switch (c) {
    case U'\\':
      out += "\\\\";
      return;
    case U'\'':
      out += "\\'";
      return;
    case U'"':
      out += "\\\"";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case 0x2028:
      out += "\\u2028";
      return;
    case 0x2029:
      out += "\\u2029";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F || c == U'<') {
    out += "\\x";
    AppendHex(out, static_cast<unsigned>(c), 2);
    return;
  }
  std::u16string unit;
  if (c >= 0x10000) {
    unit += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    unit += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    unit += static_cast<char16_t>(c);
  }
  out += platform::Utf16ToUtf8(unit);
}

// Walks code points of UTF-16 text; unpaired surrogates come out as U+FFFD.
template <typename Fn>
void ForEachCodePoint(std::u16string_view text, Fn fn) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (!fn(c)) return;
  }
}

}  // namespace

namespace docwalk {

std::u16string EscapePage(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 16);
  ForEachCodePoint(text, [&](char32_t c) {
    AppendPageChar(out, c);
    return true;
  });
  return out;
}

std::string EscapeList(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  ForEachCodePoint(text, [&](char32_t c) {
    AppendListChar(out, c);
    return true;
  });
  return out;
}

}  // namespace docwalk

bool EscapePageText(const char16_t* text, char16_t* dest, uint32_t destBytes) {
  if (!text || !dest || destBytes < sizeof(char16_t)) return false;
  const size_t capacity = destBytes / sizeof(char16_t);  // terminator included
  std::u16string out;
  std::u16string piece;
  // One character at a time, so an entity or a surrogate pair goes in whole
  // or not at all.
  ForEachCodePoint(std::u16string_view(text, platform::U16Len(text)), [&](char32_t c) {
    piece.clear();
    AppendPageChar(piece, c);
    if (out.size() + piece.size() + 1 > capacity) return false;
    out += piece;
    return true;
  });
  platform::U16Copy(dest, capacity, out);
  return true;
}

bool EscapeListText(const char16_t* text, char* dest, uint32_t destSize) {
  if (!text || !dest || destSize == 0) return false;
  std::string out;
  std::string piece;
  ForEachCodePoint(std::u16string_view(text, platform::U16Len(text)), [&](char32_t c) {
    piece.clear();
    AppendListChar(piece, c);
    if (out.size() + piece.size() + 1 > destSize) return false;
    out += piece;
    return true;
  });
  memcpy(dest, out.data(), out.size());
  dest[out.size()] = 0;
  return true;
}
