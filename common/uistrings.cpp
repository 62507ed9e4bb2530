// uistrings.cpp: loading the user-interface string module and reading texts.
#include "common/uistrings.h"

#include <cerrno>

#include "common/trace.h"
#include "platform/console_root.h"
#include "platform/utf16.h"

UiStrings LoadUistringsDll() {
  TRACE_INFO("Start..");
  UiStrings module =
      platform::StringTable::Load(platform::ConsoleRoot() + platform::kUistringsFile);
  const int error = errno;  // tracing may touch errno; callers may still want it
  if (!module)
    TRACE_ERROR("LoadLibraryExW failed (Error = %lu).", static_cast<unsigned long>(error));
  TRACE_INFO("End.");
  errno = error;
  return module;
}

UiStrings LoadUistringsFromRoot(const char16_t* rootDir, std::u16string* path) {
  if (path) path->clear();
  if (!rootDir) {
    errno = EINVAL;
    return nullptr;
  }
  std::u16string full(rootDir, platform::U16Len(rootDir));
  for (const char* p = platform::kUistringsFile; *p; ++p) full.push_back(static_cast<char16_t>(*p));
  if (path) *path = full;
  // The path buffers are 260 characters; a path that would be cut names
  // another file, so it is a failed load rather than a cut path.
  if (full.size() >= static_cast<size_t>(kUiStringChars)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return platform::StringTable::Load(platform::Utf16ToUtf8(full));
}

namespace {

struct RequestModule {
  bool tried = false;
  UiStrings module;
};

RequestModule& TheRequestModule() {
  static RequestModule request;
  return request;
}

}  // namespace

HUISTRINGS RequestUiStrings() {
  RequestModule& request = TheRequestModule();
  if (!request.tried) {
    request.tried = true;
    const std::string path = platform::ConsoleRoot() + platform::kUistringsFile;
    request.module = platform::StringTable::Load(path);
    if (!request.module)
      TRACE_ERROR("Load Library failed. Path:(%s), Error code:(%lu).", path.c_str(),
                  static_cast<unsigned long>(errno));
  }
  return request.module.get();
}

void ResetRequestUiStringsForTesting() {
  TheRequestModule() = RequestModule{};
}

bool LoadStringFromUistrings(HUISTRINGS module, uint32_t id, std::string& out) {
  out.clear();
  if (!module) {
    module = RequestUiStrings();
    if (!module) {
      TRACE_ERROR("LoadUistringsDll() failed.");
      return false;
    }
  }
  char16_t text[kUiStringChars];
  if (module->LoadString(id, text, kUiStringChars) == 0) {
    TRACE_ERROR("LoadStringW() failed for ID:: %u.", id);
    return false;
  }
  out = platform::Utf16ToUtf8(platform::U16View(text, kUiStringChars));
  return true;
}
