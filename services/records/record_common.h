// record_common.h: what the packed records of the service libraries share:
// the 40-byte GUID field, the 16-byte calendar time and the layout checks.
//
// Every record under services/records/ is a byte image: packed to 1, fields
// at fixed offsets, little-endian, UTF-16 text as char16_t arrays. Text
// fields are NUL-terminated by whoever fills them and cut to the field when
// longer; readers still bound every read by the field's size
// (platform::U16View, strnlen), because a record may come from a store that
// an older or foreign writer filled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/systemtime.h"

// A client or group GUID travels as narrow text of at most 39 characters and
// its terminator.
inline constexpr size_t kGuidFieldSize = 40;

// Records that hold pointers keep their data fields at the documented
// offsets up to the first pointer; from there on a 64-bit build is larger.
inline constexpr size_t kPointerSize = sizeof(void*);
