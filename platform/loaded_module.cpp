// loaded_module.cpp: system libraries opened on first use.
#include "platform/loaded_module.h"

#include <cstdio>

namespace platform {

void* OpenKeptLibrary(std::initializer_list<const char*> names) {
  const char* why = nullptr;
  for (const char* name : names) {
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
    why = dlerror();
  }
  fprintf(stderr, "loading %s failed: %s\n", names.size() ? *names.begin() : "", why ? why : "");
  return nullptr;
}

void ReportMissingEntry(const char* name) {
  fprintf(stderr, "a loaded library lacks %s\n", name);
}

}  // namespace platform
