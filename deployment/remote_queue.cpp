// remote_queue.cpp: the installer's queue pages: stop the installer (its
// pending machines become stopped), clear entries by status, and whether
// the installer runs.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/rmdply_cgi.h"
#include "services/installer_objects.h"
#include "services/ledger.h"
#include "services/service_errors.h"

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;
namespace Status = RemoteInstallStatus;

namespace {

// A child's text as an unsigned decimal number; anything else is 0, and a
// number too large for 64 bits is not 1 either.
uint64_t UnsignedText(const std::string& text) {
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || text.find('-') != std::string::npos) return 0;
  return value;
}

}  // namespace

int CRmDply::RmStop() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  const std::u16string name = installer::VersionedName(installer::kStopEventBase);
  if (name.empty()) return answer.False("GetEventNameByVersionW failed.");
  int error = 0;
  const auto event = platform::NamedEventHandle::Open(installer::ObjectDir(), name, &error);
  if (!event) return answer.False(static_cast<uint32_t>(error), "OpenEvent failed.");
  if (!event->Set(&error)) return answer.False(static_cast<uint32_t>(error), "SetEvent failed.");
  const uint32_t pending = Status::kPending;
  uint32_t dbError = 0;
  if (!DBUpdateRmInstallationStatus(kRmInstallByStatusMask, &pending, nullptr, Status::kStopped,
                                    &dbError, nullptr) &&
      dbError != service::kErrNothingToDo)
    return answer.False(dbError, "DBUpdateRmInstallationStatus failed.");
  return answer.True();
}

int CRmDply::rmClear() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Parse(requestXml_) || !document.Root())
    return answer.False("The clear request cannot be read.");
  uint32_t mask = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (UnsignedText(NodeText(node)) != 1) return;
    if (NameIs(name, "Failed"))
      mask |= Status::kFailed;
    else if (NameIs(name, "Stopped"))
      mask |= Status::kStopped;
    else if (NameIs(name, "Success"))
      mask |= Status::kSuccess;
  });
  uint32_t error = 0;
  if (!DBDeleteRmInstallData(kRmInstallByStatusMask, &mask, nullptr, &error))
    return answer.False(error, "DBDeleteRmInstallData failed.");
  return answer.True();
}

int CRmDply::RmIsInstRunning() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  const std::u16string name = installer::VersionedName(installer::kMutexBase);
  // A state that cannot be told is shown as running, so the page keeps
  // watching rather than reporting an installer at work as ended.
  bool running = true;
  if (name.empty())
    TRACE_ERROR("GetEventNameByVersionW failed.");
  else
    running = platform::OpenNamedMutex(installer::ObjectDir(), name) !=
              platform::NamedObjectState::kAbsent;
  if (running)
    answer << "<IsRmInstRunning>1</IsRmInstRunning>";
  else
    answer << "<IsRmInstRunning>0</IsRmInstRunning>";
  return 1;
}
