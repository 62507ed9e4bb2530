// utf16.h: UTF-8 <-> UTF-16 conversion. The wire speaks UTF-8; records,
// resource strings and downloads hold UTF-16. Invalid input never fails a
// conversion: each bad sequence or unpaired surrogate becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a NUL-terminated UTF-16 text (wcslen).
size_t U16Len(const char16_t* text);

// Copies `text` into buf[size] with a terminator, cutting what does not fit
// (the fixed 260-character buffers of the records) and never between the two
// halves of a surrogate pair. Returns false when cut. Every place that cuts
// a name into a fixed buffer uses this.
bool U16Copy(char16_t* buf, size_t size, std::u16string_view text);

// Views a NUL-terminated UTF-16 buffer of at most `size` characters.
std::u16string_view U16View(const char16_t* buf, size_t size);

}  // namespace platform
