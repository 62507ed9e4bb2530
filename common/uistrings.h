// uistrings.h: the console's user-interface string module. It is the
// string table platform::kUistringsFile in the console root, loaded per use
// and released when its guard goes; a missing file is a failed load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/string_table.h"

// A loaded module; passed on as a borrowed handle (HUISTRINGS, may be null).
using UiStrings = std::unique_ptr<platform::StringTable>;
using HUISTRINGS = const platform::StringTable*;

// Texts are read into buffers of this many characters (terminator included),
// so a longer text is cut to 259 characters.
inline constexpr int kUiStringChars = 260;

// Loads the module from the console root. Null on failure, traced as
// "LoadLibraryExW failed (Error = %lu)." with errno.
UiStrings LoadUistringsDll();

// Loads `rootDir` followed directly by the module's file name; `rootDir` is
// the console root as GetAdmnConRootDir gives it, ending with "/". Does not
// trace: callers trace the path and errno in their own words. Null on
// failure with errno set (ENAMETOOLONG when the path does not fit in 260
// characters, EINVAL for a null `rootDir`). `path`, when given, receives the
// path tried.
UiStrings LoadUistringsFromRoot(const char16_t* rootDir, std::u16string* path = nullptr);

// The module of this request: loaded from the console root on the first
// call and kept until the process ends, so a request reads the file once
// however many texts, dates and headers it shows. Null (traced with the
// path and errno, once) when it cannot be loaded.
HUISTRINGS RequestUiStrings();
// For tests only: forgets the request's module so the next call loads again.
void ResetRequestUiStringsForTesting();

// The text of `id` as UTF-8, cut to 259 UTF-16 characters. With a null
// `module` the request's module is used. False,
// `out` empty, when the module cannot be loaded ("LoadUistringsDll()
// failed.") or has no text for `id` ("LoadStringW() failed for ID:: %u.").
bool LoadStringFromUistrings(HUISTRINGS module, uint32_t id, std::string& out);
