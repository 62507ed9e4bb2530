// remote_install_status.cpp: the remote installer's task list as the
// console shows it ("GetRmInstStatus", a script-array list) and downloads it
// ("DownloadInstallStatusListInCsvFile", tab-separated UTF-16 rows). The
// installer runs elsewhere (started by the deployment program); when its
// single-instance mutex is free it is not running, and the pending and
// in-progress tasks it left are closed as failed before the list is read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clientmanager/download_rows.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/list_datetime.h"
#include "common/text_convert.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/named_objects.h"
#include "platform/utf16.h"
#include "services/buildstamp.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"
#include "services/ledger.h"
#include "services/store/store.h"

namespace {

constexpr const char16_t* kInstallerMutex = u"RemoteInstallSingleInstanceMutex";
constexpr uint32_t kObjectNameChars = 260;
constexpr uint32_t kRootChars = 260;
constexpr const char* kEmptyList = "[[],[],[],[]]";

// Whether the remote installer runs, as far as it can be told.
enum class Installer { kRunning, kNotRunning, kUnknown };

// The installer holds its versioned single-instance mutex while it runs. A
// name that cannot be formed or a lock that cannot be probed says nothing
// either way, and is not taken for "not running": that would fail the
// tasks of an installer at work.
Installer InstallerState() {
  char16_t name[kObjectNameChars] = {};
  if (!GetEventNameByVersionW(kInstallerMutex, name, kObjectNameChars)) {
    TRACE_ERROR("GetEventNameByVersionW Failed");
    return Installer::kUnknown;
  }
  switch (platform::OpenNamedMutex(hostpaths::Dir(hostpaths::kRunDir), name)) {
    case platform::NamedObjectState::kPresent:
      return Installer::kRunning;
    case platform::NamedObjectState::kAbsent:
      return Installer::kNotRunning;
    case platform::NamedObjectState::kError:
      break;
  }
  TRACE_ERROR("OpenMutex failed. Error (%d).", errno);
  return Installer::kUnknown;
}

// Narrow text of a task record, bounded by its field.
template <size_t N>
std::string_view Field(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// A quoted item of the list: the stored text with the XML entities the page
// expects, then made safe for a single-quoted script item (a backslash or a
// line break must not end the quotes).
template <size_t N>
std::string ListItem(const char (&field)[N]) {
  return docwalk::EscapeList(platform::Utf8ToUtf16(EscapeXmlText(Field(field))));
}

void PrintList(const std::vector<RemoteInstallTaskRecord>* tasks) {
  if (!tasks || tasks->empty()) {
    fputs(kEmptyList, stdout);
    return;
  }
  std::string out = "[[";
  for (size_t i = 0; i < tasks->size(); ++i) {
    const RemoteInstallTaskRecord& task = (*tasks)[i];
    if (i) out += ',';
    out += "['" + std::to_string(task.dwTaskId) + "',";
    out += "'" + ListItem(task.szEndpointName) + "',";
    out += "' ',";
    out += "'" + ListItem(task.szDomainName) + "',";
    out += "'" + docwalk::EscapeList(platform::Utf8ToUtf16(FormatListDateTime(task.llTaskTime))) +
           "',";
    out += "' ',";
    out += "'" + std::to_string(static_cast<int32_t>(task.dwStatus)) + "',";
    out += "'" + std::to_string(static_cast<int32_t>(task.dwErrorCode)) + "',";
    out += "'" + ListItem(task.szGroupName) + "']";
  }
  out += "],[],[],[]]";
  fwrite(out.data(), 1, out.size(), stdout);
}

void PrintUnreachable() {
  printf("<Response>%s</Response>", "RPT_ERROR_COULD_NOT_CONNECT_TO_DB");
}

// The status text of a task: by its status and, for a failed task, by its
// error code, in this order. 0 for a status that has no text.
uint32_t StatusTextId(uint32_t status, uint32_t errorCode) {
  switch (status) {
    case RemoteInstallStatus::kPending:
      return 3162;
    case RemoteInstallStatus::kSuccess:
      return 3108;
    case RemoteInstallStatus::kInProgress:
      return 3164;
    case RemoteInstallStatus::kStopped:
      return 3165;
    case RemoteInstallStatus::kFailed:
      break;
    default:
      return 0;
  }
  static const struct {
    uint32_t codes[4];
    uint32_t textId;
  } kFailures[] = {
      {{1000, 101}, 120},
      {{53, 67}, 3138},
      {{100}, 1101},
      {{109}, 3111},
      {{112}, 3112},
      {{114}, 3113},
      {{115, 129, 997}, 3114},
      {{116}, 3115},
      {{126, 127, 128, 277}, 3116},
      {{130}, 3117},
      {{5, 86, 1326, 1327}, 3128},
  };
  for (const auto& failure : kFailures)
    for (const uint32_t code : failure.codes)
      if (code != 0 && code == errorCode) return failure.textId;
  return 3166;
}

// Column titles of the download: endpoint, domain, time, group, status.
constexpr uint32_t kColumnIds[] = {112, 3070, 3161, 4176, 3160};

void WriteRemoteInstallStatusListToCSV(const std::vector<RemoteInstallTaskRecord>& tasks,
                                       const platform::StringTable& strings) {
  downloads::DownloadRows rows;
  char16_t text[kUiStringChars];
  for (size_t i = 0; i < std::size(kColumnIds); ++i) {
    text[0] = 0;
    if (strings.LoadString(kColumnIds[i], text, kUiStringChars) == 0)
      TRACE_ERROR("LoadString failed for ID %u.", kColumnIds[i]);
    if (i + 1 == std::size(kColumnIds))
      rows.LastCell(text);
    else
      rows.Cell(text);
  }
  for (const RemoteInstallTaskRecord& task : tasks) {
    rows.CellUtf8(Field(task.szEndpointName));
    rows.CellUtf8(Field(task.szDomainName));
    rows.CellUtf8(FormatListDateTime(task.llTaskTime));
    rows.CellUtf8(Field(task.szGroupName));
    text[0] = 0;
    const uint32_t id = StatusTextId(task.dwStatus, task.dwErrorCode);
    if (id == 0)
      TRACE_ERROR("Task status %u has no text.", task.dwStatus);
    else if (strings.LoadString(id, text, kUiStringChars) == 0)
      TRACE_ERROR("LoadString failed for ID %u.", id);
    rows.LastCell(text);
  }
}

}  // namespace

int CHubDeskCgi::GetRmInstStatus() {
  TRACE_INFO("Start..");
  uint32_t error = 0;
  if (InstallerState() == Installer::kNotRunning) {
    // Tasks left pending or in progress by an installer that is gone.
    const uint32_t mask = RemoteInstallStatus::kPending | RemoteInstallStatus::kInProgress;
    if (!DBUpdateRmInstallationStatus(kRmInstallByStatusMask, &mask, nullptr,
                                      RemoteInstallStatus::kFailed, &error, nullptr)) {
      if (error == store::kErrUnreachable) {
        PrintUnreachable();
        return 0;
      }
      if (error != store::kErrNothingToDo)
        TRACE_ERROR("DBUpdateRmInstallationStatus failed. Error (%lu).",
                    static_cast<unsigned long>(error));
    }
  }
  std::vector<RemoteInstallTaskRecord>* list = nullptr;
  error = 0;
  const bool listed = DBGetClientListForRmInstall(&list, &error);
  const RmInstallList tasks(list);
  if (!listed) {
    TRACE_ERROR("DBGetClientListForRmInstall failed. Error (%lu).",
                static_cast<unsigned long>(error));
    if (error == store::kErrUnreachable) {
      PrintUnreachable();
      return 0;
    }
  }
  PrintList(tasks.get());
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::DownloadInstallStatusListInCsvFile() {
  TRACE_INFO("Start..");
  std::vector<RemoteInstallTaskRecord>* list = nullptr;
  uint32_t error = 0;
  const bool listed = DBGetClientListForRmInstall(&list, &error);
  const RmInstallList tasks(list);
  if (!listed || !tasks) {
    TRACE_ERROR("DBGetClientListForRmInstall failed. Error (%lu).",
                static_cast<unsigned long>(error));
    return 0;
  }
  char16_t root[kRootChars] = {};
  if (!GetAdmnConRootDir(root, kRootChars)) {
    TRACE_ERROR("GetAdmnConRootDir() Failed.");
    return 0;
  }
  std::u16string path;
  const UiStrings strings = LoadUistringsFromRoot(root, &path);
  if (!strings) {
    TRACE_ERROR("Load Library failed. Path:(%s), Error code:(%lu).",
                platform::Utf16ToUtf8(path).c_str(), static_cast<unsigned long>(errno));
    return 0;
  }
  WriteRemoteInstallStatusListToCSV(*tasks, *strings);
  TRACE_INFO("End.");
  return 1;
}
