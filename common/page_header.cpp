// page_header.cpp: the download header.
#include "common/page_header.h"

#include <cstdio>

#include "common/uistrings.h"

namespace {
constexpr size_t kFileNameBytes = 260;
}  // namespace

void PrintDownloadHeader(uint32_t fileNameId, const char* defaultName) {
  fputs("Content-Type: text/plain; charset=utf-16\n", stdout);
  const HUISTRINGS strings = RequestUiStrings();
  char fileName[kFileNameBytes] = {};
  if (!strings || strings->LoadStringUtf8(fileNameId, fileName, sizeof fileName) == 0)
    snprintf(fileName, sizeof fileName, "%s", defaultName ? defaultName : "");
  printf("Content-Disposition: attachment; filename= %s\n\n", fileName);
  printf("%c%c", 0xFF, 0xFE);  // UTF-16 little-endian byte-order mark
}
