// table_text.h: how consolectl writes stored texts into what it prints.
//
// TableCell is the one way a stored text goes into a row of a table
// (events, audit, outbox, sessions, users). Stored texts come from outside
// (a user name typed at the sign-in, a reason sent by a page): written as
// they are, a control sequence in one would move the cursor, erase lines or
// retitle the administrator's terminal, and a tab or a line break would
// make a row of its own. The JSON listings leave this to the JSON writer,
// which escapes control characters as JSON does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace consolectl {

// The length of the valid UTF-8 sequence at text[at] (1 for ASCII), or 0
// when the bytes there are not one (RFC 3629: no overlong forms, surrogates
// or values beyond U+10FFFF).
size_t Utf8Length(std::string_view text, size_t at);

// The text for one table cell: TAB, CR and LF become a blank; every other
// control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) and every
// byte that is not part of valid UTF-8 becomes '?'. An empty text becomes
// `empty`.
std::string TableCell(std::string_view text, std::string_view empty = "");

}  // namespace consolectl
