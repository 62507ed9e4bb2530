// directory_sync.cpp: binding a group to a directory container (with the
// computers chosen in it), editing and removing a binding. Everything the
// directory has to say is read first; then every write of the sync (groups
// mirrored and pruned, the binding, the computers, the agents'
// notification) is made in one transaction, so a sync that fails half-way
// leaves nothing half-written and a FALSE answer means nothing changed.
#include <cstring>
#include <string>
#include <vector>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "deployment/directory_fields.h"
#include "deployment/fieldkit_cgi.h"
#include "platform/utf16.h"
#include "services/commander.h"
#include "services/docwalk.h"
#include "services/lanwalk.h"
#include "services/ledger.h"
#include "services/teamrules.h"

using directorypages::ReadStrict;
using pagekit::AtoiNode;
using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

namespace {

// Computers the administrator may name in one request.
constexpr size_t kMaxSelectedComputers = 10000;

// What a sync or edit request carries. The password lives in the record
// and is wiped with it.
struct SyncRequest {
  GroupSyncRecord record;
  char16_t directoryName[directorypages::kTextChars] = {};  // ActiveDirectory
  std::vector<SelectedContainer> containers;
  SyncRequest() { std::memset(&record, 0, sizeof record); }
  SyncRequest(const SyncRequest&) = delete;
  SyncRequest& operator=(const SyncRequest&) = delete;
  ~SyncRequest() { explicit_bzero(record.wszPassword, sizeof record.wszPassword); }
};

// One SelContainer: its name, path and chosen computers. False for a
// container without children or a text that does not fit.
bool ReadContainer(xmlNodePtr element, std::vector<SelectedContainer>& containers,
                   size_t& selected) {
  SelectedContainer container;
  bool any = false, fits = true;
  RequestDocument::ForEachChildOf(
      element, ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
        any = true;
        if (NameIs(name, "CN")) {
          fits = ReadStrict(NodeText(node), container.wszCommonName) && fits;
        } else if (NameIs(name, "ADSPath")) {
          fits = ReadStrict(NodeText(node), container.wszAdsPath) && fits;
        } else if (NameIs(name, "CompName")) {
          SyncComputer computer;
          std::memset(&computer, 0, sizeof computer);
          fits = ReadStrict(NodeText(node), computer.wszCommonName) &&
                 ++selected <= kMaxSelectedComputers && fits;
          computer.bySelected = 1;
          container.vtComputers.push_back(computer);
        }
      });
  if (!any || !fits) return false;
  containers.push_back(std::move(container));
  return true;
}

// Reads the request; `rewriteUser` turns "domain\user" into "user@domain".
bool ReadSyncRequest(const std::string& document, bool rewriteUser, SyncRequest& request) {
  RequestDocument reader;
  if (!reader.Open(document, ChildNodes::kElements)) return false;
  bool fits = true, groupOk = true;
  size_t selected = 0;
  char16_t password[directorypages::kTextChars] = {};
  reader.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    GroupSyncRecord& r = request.record;
    if (NameIs(name, "DomainName")) {
      fits = ReadStrict(NodeText(node), r.wszDomainName) && fits;
    } else if (NameIs(name, "ActiveDirectory")) {
      fits = ReadStrict(NodeText(node), request.directoryName) && fits;
    } else if (NameIs(name, "GroupID")) {
      groupOk = pagekit::ReadObjectId(AtoiNode(node), &r.wGroupId);
    } else if (NameIs(name, "SyncInterval")) {
      r.wSyncInterval = static_cast<uint16_t>(AtoiNode(node));
    } else if (NameIs(name, "ADSPath")) {
      fits = ReadStrict(NodeText(node), r.wszAdsPath) && fits;
    } else if (NameIs(name, "Username")) {
      fits = ReadStrict(NodeText(node), r.wszUserName) && fits;
    } else if (NameIs(name, "Password")) {
      fits = ReadStrict(NodeText(node), password) && fits;
    } else if (NameIs(name, "IsInstallAuto")) {
      r.bInstallAuto = static_cast<uint8_t>(AtoiNode(node));
    } else if (NameIs(name, "SelContainer")) {
      fits = ReadContainer(node, request.containers, selected) && fits;
    }
  });
  // The record holds 127 characters of password: a longer one is refused.
  const std::u16string_view plain = platform::U16View(password, std::size(password));
  if (plain.size() >= std::size(request.record.wszPassword))
    fits = false;
  else
    platform::U16Copy(request.record.wszPassword, std::size(request.record.wszPassword), plain);
  explicit_bzero(password, sizeof password);
  if (fits && rewriteUser) {
    char16_t rewritten[directorypages::kTextChars];
    fits = directorypages::RewriteUserName(
        platform::U16View(request.record.wszUserName, std::size(request.record.wszUserName)),
        rewritten);
    if (fits) std::memcpy(request.record.wszUserName, rewritten, sizeof rewritten);
  }
  if (!groupOk) TRACE_ERROR("A group id outside 0-65535 is refused.");
  if (!fits) TRACE_ERROR("A text longer than its field is refused.");
  return fits && groupOk;
}

// Adds what the directory lists in the container to its chosen computers:
// a chosen name takes the computer's path, the others join unchosen.
bool MergeComputers(SelectedContainer& container, const GroupSyncRecord& record) {
  DirectoryComputer* first = nullptr;
  uint32_t error = 0;
  if (!GetAllComputersForObject(container.wszAdsPath, record.wszUserName, record.wszPassword,
                                &first, &error)) {
    TRACE_ERROR("GetAllComputersForObject failed: error(%u).", error);
    return false;
  }
  const lanwalk::ComputerList list(first);
  const size_t chosen = container.vtComputers.size();
  for (const DirectoryComputer* c = first; c; c = c->pNext) {
    const std::u16string_view name = platform::U16View(c->wszCommonName, kAdNameChars);
    bool found = false;
    for (size_t i = 0; i < chosen; ++i) {
      SyncComputer& mine = container.vtComputers[i];
      if (platform::U16View(mine.wszCommonName, kAdNameChars) == name) {
        std::memcpy(mine.wszAdsPath, c->wszAdsPath, sizeof mine.wszAdsPath);
        found = true;
        break;
      }
    }
    if (found) continue;
    SyncComputer added;
    std::memset(&added, 0, sizeof added);
    std::memcpy(added.wszCommonName, c->wszCommonName, sizeof added.wszCommonName);
    std::memcpy(added.wszAdsPath, c->wszAdsPath, sizeof added.wszAdsPath);
    added.bySelected = 0;
    container.vtComputers.push_back(added);
  }
  return true;
}

// The writes of a sync, inside the caller's transaction.
bool WriteSync(const ADSyncObject* tree, SyncRequest& request) {
  uint32_t error = 0;
  const GroupSyncRecord& record = request.record;
  if (tree) {
    if (!SyncGroupWithObjectListByDel(tree, &record, &error)) {
      TRACE_ERROR("SyncGroupWithObjectListByDel failed: error(%u).", error);
      return false;
    }
    if (!DBSyncGroupWithADSyncObjectList(tree, &record, &error)) {
      TRACE_ERROR("DBSyncGroupWithADSyncObjectList failed: error(%u).", error);
      return false;
    }
    const uint32_t backup = 1;
    if (!CPAgentServerAutobackup(&backup, &error))
      TRACE_ERROR("CPAgentServerAutobackup() failed. Error:(%u).", error);
  }
  if (!SynchronizeGroup(&record, &error)) {
    TRACE_ERROR("SynchronizeGroup failed: error(%u).", error);
    return false;
  }
  // The former selection must go before the new one is added: kept, the two
  // would mix into a selection nobody made.
  if (!DBPrepareSyncComputers(&record, &error)) {
    TRACE_ERROR("DBPrepareSyncComputers failed: error(%u).", error);
    return false;
  }
  for (const SelectedContainer& container : request.containers) {
    if (!DBAddSyncComputers(&record, container.vtComputers, &error)) {
      TRACE_ERROR("DBAddSyncComputers failed: error(%u).", error);
      return false;
    }
  }
  if (!AgentServerNotifySyncWithADC(1, &error)) {
    TRACE_ERROR("AgentServerNotifySyncWithADC failed: error(%u).", error);
    return false;
  }
  return true;
}

// The group's name and the administrator's, for an event; false (traced)
// when either cannot be read.
bool EventNames(uint16_t groupId, int32_t session, SubGroupRecord& group,
                char16_t (&admin)[directorypages::kTextChars]) {
  uint32_t error = 0;
  std::memset(&group, 0, sizeof group);
  if (!GetGroupDetails(groupId, &group, &error)) {
    TRACE_ERROR("GetGroupDetails() failed.");
    return false;
  }
  if (!GetLoginUserName(session, admin, directorypages::kTextChars)) {
    TRACE_ERROR("GetLoginUserName failed.");
    return false;
  }
  return true;
}

}  // namespace

int CFieldKitCgi::SyncGroup() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  SyncRequest request;
  if (!ReadSyncRequest(requestPayload_, false, request))
    return answer.False("The sync request cannot be read.");
  GroupSyncRecord& record = request.record;

  // The directory first: the container tree below the path, the domain's
  // own path when the domain itself was chosen, and every chosen
  // container's computers.
  ADSyncObject* first = nullptr;
  uint32_t error = 0;
  if (!GetAllContainerObjectsForDomain(record.wszAdsPath, record.wszUserName, record.wszPassword,
                                       &first, &error, 0)) {
    const lanwalk::ContainerTree failed(first);
    return answer.False(error, "GetAllContainerObjectsForDomain failed.");
  }
  const lanwalk::ContainerTree tree(first);
  if (platform::U16View(record.wszDomainName, std::size(record.wszDomainName)) ==
      platform::U16View(record.wszAdsPath, kAdPathChars)) {
    char16_t path[kAdPathChars] = {};
    if (!GetADSPathOfObject(record.wszDomainName, record.wszUserName, record.wszPassword, path,
                            kAdPathChars, &error))
      return answer.False(error, "GetADSPathOfObject failed.");
    std::memcpy(record.wszAdsPath, path, sizeof path);
  }
  for (SelectedContainer& container : request.containers)
    if (!MergeComputers(container, record)) return answer.False("The computers cannot be read.");

  {
    teamrules::SyncTransaction transaction;
    if (!transaction.ok()) return answer.False("The database cannot be written.");
    if (!WriteSync(tree.get(), request)) return answer.False("The sync was not stored.");
    if (!transaction.Commit()) return answer.False("The sync could not be committed.");
  }
  answer.True();
  answer.Flush();

  SubGroupRecord group;
  char16_t admin[directorypages::kTextChars] = {};
  if (EventNames(record.wGroupId, sessionNumber_, group, admin))
    WriteConsoleEvent(kMsgDirectorySyncSet,
                      {platform::U16View(group.wszGroupName, std::size(group.wszGroupName)),
                       platform::U16View(request.directoryName, std::size(request.directoryName)),
                       platform::U16View(admin, std::size(admin))});
  return 1;
}

int CFieldKitCgi::EditSyncGroup() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  SyncRequest request;
  if (!ReadSyncRequest(requestPayload_, true, request))
    return answer.False("The edit request cannot be read.");
  uint32_t error = 0;
  teamrules::SyncTransaction transaction;
  if (!transaction.ok()) return answer.False("The database cannot be written.");
  if (!SynchronizeGroup(&request.record, &error))
    return answer.False(error, "SynchronizeGroup failed.");
  if (!AgentServerNotifySyncWithADC(2, &error))
    return answer.False(error, "AgentServerNotifySyncWithADC failed.");
  if (!transaction.Commit()) return answer.False("The edit could not be committed.");
  return answer.True();
}

int CFieldKitCgi::RemoveSync() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny)) return answer.False("No group id.");
  uint16_t groupId = 0;
  if (!pagekit::ReadObjectId(AtoiNode(request.FirstChild(ChildNodes::kAny)), &groupId))
    return answer.False("A group id outside 0-65535 is refused.");
  uint32_t error = 0;
  if (!RemoveSynchronizationForGroup(groupId, &error))
    return answer.False(error, "RemoveSynchronizationForGroup failed.");
  if (!AgentServerNotifySyncWithADC(3, &error))
    TRACE_ERROR("AgentServerNotifySyncWithADC failed: error(%u).", error);
  answer.True();
  answer.Flush();
  SubGroupRecord group;
  char16_t admin[directorypages::kTextChars] = {};
  if (EventNames(groupId, sessionNumber_, group, admin))
    WriteConsoleEvent(kMsgDirectorySyncRemoved,
                      {platform::U16View(group.wszGroupName, std::size(group.wszGroupName)),
                       platform::U16View(admin, std::size(admin))});
  return 1;
}
