// remote_fields.h: how the remote-deployment pages read a request's texts
// into their fixed buffers: whole or not at all. A machine name, account or
// password cut to fit would name another machine or account.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace remotefields {

// Stores `utf8` in `buffer` (terminated, the rest zeroed); false, buffer
// empty, when it does not fit whole.
template <size_t N>
bool ReadWhole(std::string_view utf8, char16_t (&buffer)[N]) {
  std::fill(buffer, buffer + N, u'\0');
  std::u16string text = platform::Utf8ToUtf16(utf8);
  const bool fits = text.size() < N;
  if (fits) std::copy(text.begin(), text.end(), buffer);
  std::fill(text.begin(), text.end(), u'\0');
  return fits;
}

}  // namespace remotefields
