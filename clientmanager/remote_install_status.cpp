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

#include "clientmanager/hubdesk_cgi.h"
#include "common/download_answer.h"
#include "common/page_answer.h"
#include "common/page_texts.h"
#include "common/text_convert.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/named_objects.h"
#include "platform/utf16.h"
#include "services/buildstamp.h"
#include "services/hostpaths.h"
#include "services/ledger.h"
#include "services/service_errors.h"

namespace {

constexpr const char16_t* kInstallerMutex = u"RemoteInstallSingleInstanceMutex";
constexpr uint32_t kObjectNameChars = 260;

using pagekit::ListAnswer;
using pagekit::Utf8;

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
// line break must not end the quotes). Not cut.
template <size_t N>
void EntityItem(ListAnswer& list, const char (&field)[N]) {
  list.Item(Utf8(EscapeXmlText(Field(field))));
}

void AnswerList(const std::vector<RemoteInstallTaskRecord>* tasks) {
  ListAnswer list(pagekit::Delivery::kStream, ListAnswer::kUnbounded);
  if (!tasks || tasks->empty()) {
    list << pagekit::kEmptyList;
    return;
  }
  list << "[[";
  for (size_t i = 0; i < tasks->size(); ++i) {
    const RemoteInstallTaskRecord& task = (*tasks)[i];
    if (i) list << ",";
    list << "[";
    list.Item(task.dwTaskId) << ",";
    EntityItem(list, task.szEndpointName);
    list << ",' ',";
    EntityItem(list, task.szDomainName);
    list << ",";
    list.Item(Utf8(FormatListDateTime(task.llTaskTime))) << ",' ',";
    list.Item(static_cast<int32_t>(task.dwStatus)) << ",";
    list.Item(static_cast<int32_t>(task.dwErrorCode)) << ",";
    EntityItem(list, task.szGroupName);
    list << "]";
  }
  list << "],[],[],[]]";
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
  pagekit::DownloadAnswer rows;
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
      if (error == service::kErrUnreachable)
        return ListAnswer().EmptyOrUnreachable(error, "DBUpdateRmInstallationStatus failed.");
      if (error != service::kErrNothingToDo)
        TRACE_ERROR("DBUpdateRmInstallationStatus failed. Error (%lu).",
                    static_cast<unsigned long>(error));
    }
  }
  std::vector<RemoteInstallTaskRecord>* list = nullptr;
  error = 0;
  const bool listed = DBGetClientListForRmInstall(&list, &error);
  const RmInstallList tasks(list);
  if (!listed) {
    // Any other failure lists nothing, as an empty task list.
    if (error == service::kErrUnreachable)
      return ListAnswer().EmptyOrUnreachable(error, "DBGetClientListForRmInstall failed.");
    TRACE_ERROR("DBGetClientListForRmInstall failed. Error (%lu).",
                static_cast<unsigned long>(error));
  }
  AnswerList(tasks.get());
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
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) return 0;
  WriteRemoteInstallStatusListToCSV(*tasks, *strings);
  TRACE_INFO("End.");
  return 1;
}
