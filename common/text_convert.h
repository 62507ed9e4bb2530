// text_convert.h: the programs' crossings between UTF-8 (the wire) and UTF-16
// (records, resource strings, downloads), and the XML escaping table.
// Conversions never fail on invalid input (U+FFFD stands in); they fail only
// on a null input or a buffer too small, leaving an empty result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

bool ConvertWideCharToUTF8(const char16_t* text, std::string& out);
bool ConvertWideCharToUTF8(const std::u16string& text, std::string& out);
bool ConvertUTF8ToWideChar(const std::string& text, std::u16string& out);
// Clears buf[size] and converts into it; false (buffer cleared) when the
// buffer is null, its size 0, or the text and its terminator do not fit.
bool ConvertUTF8ToWideChar(const std::string& text, char16_t* buf, size_t size);
// The text as UTF-16; an empty string (and a trace line) on failure.
std::u16string GetWideCharString(const std::string& text);

// & < > " ' % become &amp; &lt; &gt; &quot; &apos; &#37;; all else is copied.
std::string EscapeXmlText(std::string_view text);
std::u16string EscapeXmlText(std::u16string_view text);
