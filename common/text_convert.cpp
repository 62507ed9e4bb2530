// text_convert.cpp: UTF-8/UTF-16 conversions and EscapeXmlText.
#include "common/text_convert.h"

#include "common/trace.h"
#include "platform/utf16.h"

bool ConvertWideCharToUTF8(const char16_t* text, std::string& out) {
  out.clear();
  if (!text) return false;
  out = platform::Utf16ToUtf8(std::u16string_view(text, platform::U16Len(text)));
  return true;
}

bool ConvertWideCharToUTF8(const std::u16string& text, std::string& out) {
  out = platform::Utf16ToUtf8(text);
  return true;
}

bool ConvertUTF8ToWideChar(const std::string& text, std::u16string& out) {
  out = platform::Utf8ToUtf16(text);
  return true;
}

bool ConvertUTF8ToWideChar(const std::string& text, char16_t* buf, size_t size) {
  if (!buf || size == 0) return false;
  buf[0] = 0;
  const std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() + 1 > size) return false;
  return platform::U16Copy(buf, size, wide);
}

std::u16string GetWideCharString(const std::string& text) {
  std::u16string out;
  if (!ConvertUTF8ToWideChar(text, out)) {
    TRACE_ERROR("ConvertUTF8ToWideChar failed.");
    out.clear();
  }
  return out;
}

namespace {

template <typename Char, typename Text>
std::basic_string<Char> EscapeXml(Text text) {
  std::basic_string<Char> out;
  out.reserve(text.size() + text.size() / 8);
  for (Char c : text) {
    const char* entity = nullptr;
    switch (c) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&apos;";
        break;
      case '%':
        entity = "&#37;";
        break;
      default:
        out.push_back(c);
        continue;
    }
    for (const char* p = entity; *p; ++p) out.push_back(static_cast<Char>(*p));
  }
  return out;
}

}  // namespace

std::string EscapeXmlText(std::string_view text) {
  return EscapeXml<char>(text);
}
std::u16string EscapeXmlText(std::u16string_view text) {
  return EscapeXml<char16_t>(text);
}
