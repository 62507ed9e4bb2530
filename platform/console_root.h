// console_root.h: where this console lives on disk. Everything the programs
// read or write (configuration, database, logs, string tables, reports) lies
// below this directory.
#pragma once

#include <string>

namespace platform {

// CONSOLE_ROOT from the environment, else the directory of the running
// program; always ends with "/". Computed once per process.
const std::string& ConsoleRoot();

// Directory of the running program (from /proc/self/exe), ending with "/".
std::string ProgramDir();

}  // namespace platform
