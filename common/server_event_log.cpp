// server_event_log.cpp: writing server events through the report module and
// reading their messages from the message table. Both are loaded from the
// console root on every call and released before the call returns, so a
// module replaced on disk takes effect at the next event.
#include "common/server_event_log.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "common/trace.h"
#include "platform/loaded_module.h"
#include "platform/string_table.h"
#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/hostpaths.h"

namespace {

constexpr uint32_t kPathChars = 260;

// <root><fileName> as UTF-8, or false (traced) when the root is
// unknown or the path does not fit in kPathChars characters.
bool ModulePath(const char* fileName, std::string& path) {
  char16_t root[kPathChars] = {};
  if (!GetAdmnConRootDir(root, kPathChars * sizeof(char16_t))) {
    TRACE_ERROR("GetAdmnConRootDir Fail...");
    return false;
  }
  std::u16string full(root, platform::U16Len(root));
  for (const char* p = fileName; *p; ++p) full.push_back(static_cast<char16_t>(*p));
  // A cut path would name another file: it is a failure, not a shorter path.
  if (full.size() >= kPathChars) {
    TRACE_ERROR("StringCchCat Fail...");
    return false;
  }
  path = platform::Utf16ToUtf8(full);
  return true;
}

}  // namespace

bool WriteToServerEventLog(const ServerEvent* event) {
  TRACE_INFO("Start.");
  if (!event) {
    TRACE_ERROR("Invalid parameter");
    return false;
  }
  std::string path;
  if (!ModulePath(kDigestModuleFile, path)) return false;

  // RTLD_NOW: a module whose symbols the process cannot satisfy (the SQLite
  // calls it takes from its host) fails here, not half-way through a call.
  errno = 0;
  const LoadedModule module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module.get()) {
    const unsigned long error = static_cast<unsigned long>(errno);
    const char* why = dlerror();
    TRACE_ERROR("Load Library Fail... with error (%lu)", error);
    TRACE_INFO("%s", why ? why : path.c_str());
    return false;
  }
  const auto create = module.Entry<ReportObjectCreateFn>(kCreateReportObjectName);
  if (!create) {
    TRACE_ERROR("GetProcAddress fail for CreateReportObject... with error (%lu)",
                static_cast<unsigned long>(errno));
    return false;
  }
  const auto release = module.Entry<ReportObjectFreeFn>(kFreeReportObjectName);
  if (!release) {
    TRACE_ERROR("GetProcAddress fail for FreeReportObject");
    return false;
  }
  // Optional: older modules record events without a user.
  if (const auto setUser = module.Entry<ReportActingUserFn>(kSetReportActingUserName))
    setUser(actinguser::Name().c_str());

  IReportObject* report = nullptr;
  if (!create(kReportObjectVersion, &report) || !report) {
    TRACE_ERROR("CreateReportObject failed");
    return false;
  }
  uint32_t value = 0;  // the module's own number; not used here
  if (!report->AddReportDataValues(kReportTypeServerEvent, event, &value)) {
    TRACE_ERROR("AddReportDataValues failed");
    if (!release(kReportObjectVersion, report)) TRACE_ERROR("FreeReportObject failed...");
    return false;
  }
  TRACE_INFO("After AddReportObject");
  TRACE_INFO("HMODULE is :: %p", module.get());
  if (!release(kReportObjectVersion, report)) {
    TRACE_ERROR("FreeReportObject failed...");
    return false;
  }
  TRACE_INFO("After FreeReportObject");
  TRACE_INFO("HMODULE is :: %p", module.get());
  TRACE_INFO("Success");
  return true;
}

bool GetResourceStringByID(uint32_t id, char16_t* buffer, uint32_t* length, uint32_t* error) {
  TRACE_INFO("Called...");
  if (!buffer || !length || *length == 0) {
    TRACE_ERROR("Invalid input to function.");
    return false;
  }
  std::string path;
  if (!ModulePath(platform::kMsgcatalogFile, path)) return false;
  const std::unique_ptr<platform::StringTable> table = platform::StringTable::Load(path);
  if (!table) {
    const int loadError = errno;
    if (error) *error = static_cast<uint32_t>(loadError);
    TRACE_ERROR("Load Library Fail... with error (%lu)", static_cast<unsigned long>(loadError));
    return false;
  }
  TRACE_INFO("LoadLibraryEx Success...");
  TRACE_INFO("Loading string (ID = %lu)", static_cast<unsigned long>(id));

  // Read through Find, not StringTable::LoadString: the caller's buffer
  // keeps its fallback text until a text is known to exist.
  const std::u16string* text = table->Find(id);
  if (!text || text->empty()) {
    if (error) *error = ENOENT;
    TRACE_ERROR("LoadString failed. Copying backup string... (%s).",
                platform::Utf16ToUtf8(platform::U16View(buffer, *length)).c_str());
    return false;
  }
  size_t n = text->size() < *length ? text->size() : *length - 1;
  // Never leave half of a surrogate pair at the end of a cut text.
  if (n < text->size() && n > 0 && ((*text)[n - 1] & 0xFC00) == 0xD800) --n;
  text->copy(buffer, n);
  buffer[n] = 0;
  *length = static_cast<uint32_t>(n);
  TRACE_INFO("FreeLibrary Success...");
  TRACE_INFO("Success");
  return true;
}

bool FormatEventMessage(std::u16string_view format, std::initializer_list<std::u16string_view> args,
                        char16_t (&out)[kServerEventMessageChars]) {
  std::u16string text;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      if (next != args.end()) text += *next++;
      ++i;
    } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
      text.push_back(u'%');
      ++i;
    } else {
      text.push_back(format[i]);
    }
  }
  size_t n = text.size() < kServerEventMessageChars ? text.size() : kServerEventMessageChars - 1;
  if (n < text.size() && n > 0 && (text[n - 1] & 0xFC00) == 0xD800) --n;
  text.copy(out, n);
  out[n] = 0;
  return n == text.size();
}

bool WriteConsoleEvent(uint32_t messageId, std::initializer_list<std::u16string_view> args) {
  char16_t format[kServerEventMessageChars] = {};
  uint32_t length = kServerEventMessageChars, error = 0;
  if (!GetResourceStringByID(messageId, format, &length, &error)) {
    TRACE_ERROR("GetResourceStringByID failed with Error (%lu).",
                static_cast<unsigned long>(error));
    return false;
  }
  ServerEvent event{};
  event.kind = kServerEventKindConsole;
  event.time = static_cast<int64_t>(time(nullptr));
  FormatEventMessage(std::u16string_view(format, length), args, event.message);
  TRACE_DETAIL("Event message ('%s')", platform::Utf16ToUtf8(event.message).c_str());
  if (WriteToServerEventLog(&event)) return true;
  TRACE_ERROR("WriteToServerEventLog failed.");
  return false;
}
