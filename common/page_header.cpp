// page_header.cpp: the answer headers: every one through PrintAnswerHeader.
#include "common/page_header.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "common/uistrings.h"

namespace {

constexpr size_t kFileNameBytes = 260;

// The file name as a quoted string of the header: the name comes from an
// editable string table, so a line break (which would start header lines
// of its own) or another control character becomes "_", and a quote or
// backslash is escaped.
std::string QuotedFileName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      quoted += '_';
    else if (c == '"' || c == '\\')
      quoted += {'\\', c};
    else
      quoted += c;
  }
  return quoted + '"';
}

}  // namespace

void PrintAnswerHeader(std::string_view typeLine, std::string_view moreLines) {
  std::string header(typeLine);
  header += "\nCache-Control: no-store\nX-Content-Type-Options: nosniff\n";
  header += moreLines;
  header += '\n';
  fwrite(header.data(), 1, header.size(), stdout);
}

void PrintStandardHttpHeader() {
  PrintAnswerHeader("Content-Type: text/xml");
}

void PrintDownloadHeader(uint32_t fileNameId, const char* defaultName) {
  const HUISTRINGS strings = RequestUiStrings();
  char fileName[kFileNameBytes] = {};
  if (!strings || strings->LoadStringUtf8(fileNameId, fileName, sizeof fileName) == 0)
    snprintf(fileName, sizeof fileName, "%s", defaultName ? defaultName : "");
  PrintAnswerHeader(
      "Content-Type: text/plain; charset=utf-16",
      "Content-Disposition: attachment; filename= " + QuotedFileName(fileName) + "\n");
  printf("%c%c", 0xFF, 0xFE);  // UTF-16 little-endian byte-order mark
}
