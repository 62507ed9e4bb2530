// shared_root.h: the one console root of a test process. The console root
// is fixed the first time anything asks for it (tracing does), so every
// test in a binary shares this one. It is made before main in each test
// binary that links this file (with config/ and logs/ and the default
// uistrings.tsv of resources/), CONSOLE_ROOT is set to it, and it is
// removed when the process exits. Tests write the files they need into it
// and put back what they change.
#pragma once

#include <string>

namespace testsupport {

// The root's path, ending with "/". Aborts when the process's console root
// was already fixed elsewhere, since tests would then write into it.
const std::string& SharedConsoleRoot();

// Rewrites <root>/uistrings.tsv with the default table of resources/.
void RestoreDefaultUistrings();

}  // namespace testsupport
