// page_header.h: response header lines the framework writes for a command's
// row (cgi.h) besides the standard header.
#pragma once

#include <cstdint>

// The header of a UTF-16 download: its content type, the attachment with
// the file name of string `fileNameId` of the request's uistrings module
// (`defaultName` when it has none) as a quoted string that never holds a
// line break, the blank line, then the UTF-16 little-endian byte-order mark
// that starts the body.
void PrintDownloadHeader(uint32_t fileNameId, const char* defaultName);
