// page_header.h: the response headers of the programs' answers. Every answer
// header is written through PrintAnswerHeader, so the lines each answer
// must carry cannot be left out of one.
#pragma once

#include <cstdint>
#include <string_view>

// Writes `typeLine` ("Content-Type: text/xml", as the answer's family has
// always spelled it), the lines every answer carries ("Cache-Control:
// no-store": the answers of an administration console hold what browsers
// and proxies must not keep; "X-Content-Type-Options: nosniff": a browser
// takes the answer as the type it says, never guesses a page or script from
// its bytes), then `moreLines` (whole lines, each ending in LF, e.g. a
// Set-Cookie line) and the blank line. LF line ends, as the programs' other
// header lines.
void PrintAnswerHeader(std::string_view typeLine, std::string_view moreLines = {});

// The standard header: "Content-Type: text/xml" through PrintAnswerHeader.
void PrintStandardHttpHeader();

// The header of a UTF-16 download: its content type, the attachment with
// the file name of string `fileNameId` of the request's uistrings module
// (`defaultName` when it has none) as a quoted string that never holds a
// line break, the blank line, then the UTF-16 little-endian byte-order mark
// that starts the body.
void PrintDownloadHeader(uint32_t fileNameId, const char* defaultName);
