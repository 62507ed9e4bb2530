// shared_root.cpp: the process-wide console root for tests.
#include "tests/support/shared_root.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console_root.h"
#include "platform/string_table.h"
#include "services/hostpaths.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

void WriteDefaultUistrings(const std::string& root) {
  const std::string text = ReadFile(std::string(CONSOLE_SOURCE_DIR) + "/resources/uistrings.tsv");
  WriteFile(root + platform::kUistringsFile, text);
}

}  // namespace

const std::string& SharedConsoleRoot() {
  static TempDir root;  // removed with its contents at exit
  static const bool ready = [] {
    mkdir((root.path() + hostpaths::kConfigDir).c_str(), 0755);
    mkdir((root.path() + hostpaths::kLogDir).c_str(), 0755);
    setenv("CONSOLE_ROOT", root.path().c_str(), 1);
    if (platform::ConsoleRoot() != root.path()) {
      fprintf(stderr, "console root already fixed as %s before SharedConsoleRoot()\n",
              platform::ConsoleRoot().c_str());
      std::abort();
    }
    WriteDefaultUistrings(root.path());
    return true;
  }();
  (void)ready;
  return root.path();
}

void RestoreDefaultUistrings() {
  WriteDefaultUistrings(SharedConsoleRoot());
}

}  // namespace testsupport

namespace {
// Made before main: any test that traces fixes the console root (the trace
// log lies below it), and which test runs first is not ours to choose.
const bool kRootMadeBeforeMain = (testsupport::SharedConsoleRoot(), true);
}  // namespace
