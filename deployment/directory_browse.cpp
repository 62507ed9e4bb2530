// directory_browse.cpp: the directory pages' look-ups: containers of a
// domain, domain controllers, the sub-groups with their bindings, whether a
// container is bound, checking credentials and a domain's path. Nothing
// here writes; the directory is read through lanwalk, bindings through
// teamrules.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/directory_fields.h"
#include "deployment/fieldkit_cgi.h"
#include "platform/utf16.h"
#include "services/commander.h"
#include "services/lanwalk.h"
#include "services/teamrules.h"

using directorypages::Credentials;
using directorypages::ReadStrict;
using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

namespace directorypages {

bool RewriteUserName(std::u16string_view name, char16_t (&out)[kTextChars]) {
  std::fill(out, out + kTextChars, u'\0');
  // Without a backslash the whole name is the part before it.
  std::u16string_view before = name, after;
  if (const size_t slash = name.find(u'\\'); slash != std::u16string_view::npos) {
    before = name.substr(0, slash);
    after = name.substr(slash + 1);
  }
  if (before.size() >= kUserPartChars || after.size() >= kUserPartChars) return false;
  std::u16string rewritten(after);
  rewritten += u'@';
  rewritten += before;
  return platform::U16Copy(out, kTextChars, rewritten);
}

}  // namespace directorypages

namespace {

// Reads DomainName, Username and Password; false when the document cannot
// be read or a text does not fit its field.
bool ReadCredentials(const std::string& document, Credentials& credentials) {
  RequestDocument request;
  if (!request.Open(document, ChildNodes::kElements)) return false;
  bool fits = true;
  request.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "DomainName"))
      fits = ReadStrict(NodeText(node), credentials.domain) && fits;
    else if (NameIs(name, "Username"))
      fits = ReadStrict(NodeText(node), credentials.user) && fits;
    else if (NameIs(name, "Password"))
      fits = ReadStrict(NodeText(node), credentials.password) && fits;
  });
  if (!fits) TRACE_ERROR("A domain, user name or password longer than its field is refused.");
  return fits;
}

// The container list: every node in pre-order, printed flat, each with the
// number of its direct children and its parent's name (the domain for the
// top level).
void PrintContainers(XmlAnswer& answer, const ADSyncObject* first, std::u16string_view domainName) {
  struct Pending {
    const ADSyncObject* node;
    std::u16string_view parent;
  };
  std::vector<Pending> stack;
  if (first) stack.push_back({first, domainName});
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const ADSyncObject* node = p.node;
    uint32_t children = 0;
    for (const ADSyncObject* c = node->pFirstChild; c; c = c->pNextSibling) ++children;
    answer << "<container>";
    answer.Element("common_name", node->wszCommonName)
        .Element("ads_path", node->wszAdsPath)
        .Element("Object_type", node->wszObjectType)
        .Element("childrens", children)
        .Element("parent", p.parent);
    answer << "</container>";
    if (node->pNextSibling) stack.push_back({node->pNextSibling, p.parent});
    if (node->pFirstChild)
      stack.push_back({node->pFirstChild, platform::U16View(node->wszCommonName, kAdNameChars)});
  }
}

int ListContainers(const std::string& payload, uint8_t withContainers) {
  XmlAnswer answer(pagekit::Delivery::kWhole);
  answer.Declaration();
  Credentials credentials;
  if (!ReadCredentials(payload, credentials)) {
    answer << "<containers></containers>";
    answer.Flush();
    return 0;
  }
  ADSyncObject* first = nullptr;
  uint32_t error = 0;
  const bool ok = GetAllContainerObjectsForDomain(
      credentials.domain, credentials.user, credentials.password, &first, &error, withContainers);
  const lanwalk::ContainerTree tree(first);
  if (!ok) TRACE_ERROR("GetAllContainerObjectsForDomain failed: error(%u).", error);
  answer << "<containers>";
  PrintContainers(answer, first,
                  platform::U16View(credentials.domain, std::size(credentials.domain)));
  answer << "</containers>";
  answer.Flush();
  return ok ? 1 : 0;
}

// syncstatus of a sub-group: 1 bound, else 2 when the page asks for 1 or 2.
int SyncStatusOf(const SubGroupRecord& record, int32_t requested) {
  if (record.bySyncStatus == 1) return 1;
  return requested == 1 || requested == 2 ? 2 : 0;
}

}  // namespace

int CFieldKitCgi::GetAllADC() {
  TRACE_INFO("Start..");
  return ListContainers(requestPayload_, 1);
}

int CFieldKitCgi::GetAllADCFolders() {
  TRACE_INFO("Start..");
  return ListContainers(requestPayload_, 0);
}

int CFieldKitCgi::GetAllDC() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration() << "<domain_controllers>";
  DomainControllerNode* first = nullptr;
  uint32_t error = 0;
  if (!GetAllDomainControllerInForest(&first, &error))
    TRACE_ERROR("GetAllDomainControllerInForest failed: error(%u).", error);
  const lanwalk::ControllerTree tree(first);
  std::vector<const DomainControllerNode*> stack;
  if (first) stack.push_back(first);
  while (!stack.empty()) {
    const DomainControllerNode* node = stack.back();
    stack.pop_back();
    uint32_t children = 0;
    for (const DomainControllerNode* c = node->pFirstChild; c; c = c->pNextSibling) ++children;
    answer << "<domain_controller>";
    answer.Element("dc_name", std::u16string_view(node->pwszName ? node->pwszName : u""))
        .Element("childrens", children);
    answer << "</domain_controller>";
    if (node->pNextSibling) stack.push_back(node->pNextSibling);
    if (node->pFirstChild) stack.push_back(node->pFirstChild);
  }
  answer << "</domain_controllers>";
  return 1;
}

int CFieldKitCgi::GetSyncGroups() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  int32_t groupValue = 0, requested = 0;
  uint16_t groupId = 0;
  const bool read = request.Open(requestXml_, ChildNodes::kElements);
  if (read)
    request.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
      if (NameIs(name, "GroupID"))
        groupValue = pagekit::AtoiNode(node);
      else if (NameIs(name, "SyncStatus"))
        requested = pagekit::AtoiNode(node);
    });
  if (!read || !pagekit::ReadObjectId(groupValue, &groupId)) {
    TRACE_ERROR("The sub-group request cannot be read.");
    answer << "<subgroups></subgroups>";
    return 0;
  }
  SubGroupRecord* records = nullptr;
  uint32_t count = 0, error = 0;
  if (!GetSubGroups(groupId, 0, &records, &count, &error) && error != service::kErrNothingToDo) {
    if (error == service::kErrUnreachable) return answer.FalseOrUnreachable(error, "GetSubGroups");
    TRACE_ERROR("GetSubGroups failed: error(%u).", error);
    return 0;
  }
  const teamrules::SubGroups owned(records);
  answer << "<subgroups>";
  for (uint32_t i = 0; i < count; ++i) {
    const SubGroupRecord& group = records[i];
    GroupSyncRecord binding;
    std::memset(&binding, 0, sizeof binding);
    if (group.bySyncStatus == 1 && !GetGroupSyncInfo(group.wGroupId, &binding, &error))
      TRACE_ERROR("GetGroupSyncInfo failed: error(%u).", error);
    answer << "<subgroup id=\"" << group.wGroupId << "\" guid='" << pagekit::Utf8(group.szGroupGuid)
           << "' name='" << group.wszGroupName << "' haschild=\"" << group.byHasChild
           << "\" policyid=\"" << group.wPolicyId << "\" policyname=\"" << group.wszPolicyName
           << "\" syncstatus=\"" << SyncStatusOf(group, requested) << "\" username=\""
           << binding.wszUserName << "\" interval=\"" << binding.wSyncInterval << "\" adspath=\""
           << binding.wszAdsPath << "\" dcname=\"" << binding.wszDcName << "\" />";
  }
  answer << "</subgroups>";
  return 1;
}

int CFieldKitCgi::IsADSSync() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kElements))
    return answer.False("The request cannot be read.");
  char16_t domain[directorypages::kTextChars] = {};
  char16_t path[kAdPathChars] = {};
  bool fits = true;
  request.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "DomainName"))
      fits = ReadStrict(NodeText(node), domain) && fits;
    else if (NameIs(name, "ADSPath"))
      fits = ReadStrict(NodeText(node), path) && fits;
  });
  if (!fits) return answer.False("A domain or path longer than its field is refused.");
  uint8_t flag = 0;
  uint32_t error = 0;
  if (!IsContainerAlreadySynchronized(domain, path, &flag, &error))
    TRACE_ERROR("IsContainerAlreadySynchronized failed: error(%u).", error);
  return flag == 1 ? answer.True() : answer.False("The container is not bound.");
}

int CFieldKitCgi::ValidateUser() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  Credentials credentials;
  if (!ReadCredentials(requestPayload_, credentials))
    return answer.False("The credentials cannot be read.");
  char16_t rewritten[directorypages::kTextChars];
  if (!directorypages::RewriteUserName(
          platform::U16View(credentials.user, std::size(credentials.user)), rewritten))
    return answer.False("A user name part longer than its field is refused.");
  uint32_t error = 0;
  if (AgentServerVerifyDomainUser(credentials.domain, rewritten, credentials.password, &error)) {
    answer << "<Response>VALID_USER</Response>";
    return 1;
  }
  TRACE_ERROR("AgentServerVerifyDomainUser failed: error(%u).", error);
  if (error == lanwalk::kErrDirectoryUnreachable)
    answer << "<Response>CONNECTION_FAILED</Response>";
  else
    answer << "<Response>INVALID_CREDENTIALS</Response>";
  return 0;
}

int CFieldKitCgi::GetADSPath() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  Credentials credentials;
  if (!ReadCredentials(requestPayload_, credentials))
    return answer.False("The request cannot be read.");
  char16_t path[directorypages::kTextChars] = {};
  uint32_t error = 0;
  if (!GetADSPathOfObject(credentials.domain, credentials.user, credentials.password, path,
                          directorypages::kTextChars, &error))
    return answer.False(error, "GetADSPathOfObject failed.");
  answer.Element("Response", path);
  return 1;
}
