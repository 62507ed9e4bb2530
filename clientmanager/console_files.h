// console_files.h: files of the console root that the status pages open by
// a name from the database or the string table (installer logs, the status
// report). A name may only name a file directly inside its directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Not empty, no directory separator of either system, no "..", no NUL.
bool IsPlainFileName(std::string_view name);

// A directory of hostpaths (ending with "/") as UTF-8; empty on failure.
std::string DirectoryUtf8(bool (*lookUp)(char16_t*, uint32_t));

// Whether `path` is a regular file itself (a symbolic link is not).
bool IsRegularFile(const std::string& path);
