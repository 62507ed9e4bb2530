// directory_fields.h: what the directory pages read from their requests
// into the fixed UTF-16 fields of the directory records. A text longer than
// its field is refused, never cut: a cut path or domain would name another
// object, and a cut password would bind as a different secret.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace directorypages {

// Field widths, terminator included.
inline constexpr size_t kTextChars = 260;      // domain, user name, directory name
inline constexpr size_t kPasswordChars = 128;  // the binding's password field
inline constexpr size_t kUserPartChars = 100;  // each side of "domain\user"

// Copies UTF-8 `text` into field[N] as UTF-16; false (the field left
// zeroed) when it does not fit with its terminator.
template <size_t N>
bool ReadStrict(std::string_view text, char16_t (&field)[N]) {
  std::fill(field, field + N, u'\0');
  const std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() >= N) return false;
  std::copy(wide.begin(), wide.end(), field);
  return true;
}

// "domain\user" as "user@domain"; a name without a backslash becomes
// "@name". False when a part does not fit kUserPartChars - 1 characters.
bool RewriteUserName(std::u16string_view name, char16_t (&out)[kTextChars]);

// The credentials a request carries; the password is wiped when the
// request is done with it.
struct Credentials {
  char16_t domain[kTextChars] = {};
  char16_t user[kTextChars] = {};
  char16_t password[kTextChars] = {};
  Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials() { explicit_bzero(password, sizeof password); }
};

}  // namespace directorypages
