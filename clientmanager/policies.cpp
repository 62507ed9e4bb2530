// policies.cpp: the group tree page beyond the tree itself: applying a
// policy to a group (recorded as a server event), listing the policies and
// the group administrators, assigning and unassigning group
// administrators, and moving clients into a group. Checks and answers only;
// the data lives in teamrules and ledger.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clientmanager/group_pages.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/docwalk.h"
#include "services/ledger.h"
#include "services/records/group_records.h"
#include "services/records/policy_records.h"
#include "services/teamrules.h"

using pagekit::AtoiNode;
using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

namespace {

constexpr size_t kPolicyNameChars = sizeof(PolicyRecord::wszPolicyName) / sizeof(char16_t);
constexpr size_t kRecordNameChars = sizeof(SubGroupRecord::wszGroupName) / sizeof(char16_t);

// Copies a GUID text into its field: at most 39 bytes, terminated.
void CopyGuid(char (&field)[kGuidFieldSize], const std::string& text) {
  const size_t n = std::min(text.size(), sizeof field - 1);
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The group administrator pair of an assign or unassign request; false when
// the request cannot be read.
bool ReadAdminPair(const std::string& xml, GaGroupAssociation& pair) {
  memset(&pair, 0, sizeof pair);
  RequestDocument document;
  if (!document.Open(xml, ChildNodes::kAny)) return false;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupAdminGUID"))
      CopyGuid(pair.szGroupAdminGuid, pagekit::NodeText(node));
    else if (NameIs(name, "GroupGUID"))
      CopyGuid(pair.szGroupGuid, pagekit::NodeText(node));
  });
  return true;
}

// Splits the client list at every ";", keeping order and dropping empty
// parts; blanks are part of a GUID.
std::vector<std::string> SplitGuids(const std::string& text) {
  std::vector<std::string> guids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) guids.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return guids;
}

// Records who applied which policy to which group as a server event. Any
// failure here is traced and skips the event: the change has been made and
// answered already.
void RecordPolicyChange(uint16_t groupId, uint16_t policyId) {
  uint32_t error = 0;
  SubGroupRecord group;
  memset(&group, 0, sizeof group);
  if (!GetGroupDetails(groupId, &group, &error)) {
    TRACE_ERROR("GetGroupDetails() failed.");
    return;
  }
  PolicyRecord policy;
  memset(&policy, 0, sizeof policy);
  if (!GetPolicyDetails(policyId, &policy, &error)) {
    TRACE_ERROR("GetPolicyDetails Failed");
    return;
  }
  WriteConsoleEvent(kMsgPolicyApplied, {platform::U16View(policy.wszPolicyName, kPolicyNameChars),
                                        platform::U16View(group.wszGroupName, kRecordNameChars)});
}

}  // namespace

int CHubDeskCgi::SetPolicy() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny))
    return answer.False("The policy request cannot be read.");
  int32_t groupId = 0, policyId = 0, applyToSubGroups = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupID"))
      groupId = AtoiNode(node);
    else if (NameIs(name, "PolicyID"))
      policyId = AtoiNode(node);
    else if (NameIs(name, "ApplyToSubgroups"))
      applyToSubGroups = AtoiNode(node);
  });
  TRACE_INFO("GroupID:(%d), PolicyID:(%d), ApplyToSubgroups:(%d).", groupId, policyId,
             applyToSubGroups);
  uint16_t group = 0, policy = 0;
  if (!pagekit::ReadObjectId(groupId, &group) || !pagekit::ReadObjectId(policyId, &policy))
    return answer.False("No such group or policy.");
  uint32_t error = 0;
  if (!ChangePolicyForGroup(group, policy, static_cast<uint8_t>(applyToSubGroups), &error))
    return answer.False(error, "ChangePolicyForGroup() failed");
  grouppages::NotifyGroupChange(group);
  grouppages::RequestBackup();
  answer.True();
  answer.Flush();
  RecordPolicyChange(group, policy);
  return 1;
}

int CHubDeskCgi::PrintAllPoliciesAndGAs() {
  TRACE_INFO("Start..");
  PolicyRecord* first = nullptr;
  if (!GetAllPolicies(&first)) {
    TRACE_ERROR("GetAllPolicies failed");
    return 0;
  }
  const teamrules::Policies policies(first);
  XmlAnswer answer;
  answer.Declaration() << "<PrintAllPoliciesAndGA><PolicyList>";
  for (const PolicyRecord* p = first; p; p = p->pNext)
    answer << "<Policy id='" << p->wPolicyId << "'>" << p->wszPolicyName << "</Policy>";
  answer << "</PolicyList>";
  uint16_t userType = 0;
  if (!GetUserType(sessionNumber_, &userType)) {
    TRACE_ERROR("GetUserType failed.");
  } else if (userType == 0) {
    // Only an administrator of the whole console (type 0) sees who
    // administers which group.
    GetGroupAdminsDetailsAndPrint(answer);
  }
  answer << "</PrintAllPoliciesAndGA>";
  return 1;
}

void CHubDeskCgi::GetGroupAdminsDetailsAndPrint(XmlAnswer& answer) {
  std::vector<GaGroupAssociation>* list = nullptr;
  uint32_t error = 0;
  if (!DBGetGroupAssociationInfoList(&list, &error) || !list)
    TRACE_ERROR("DBGetGroupAssociationInfoList Failed Error: %lu",
                static_cast<unsigned long>(error));
  const ledger::GroupAssociations associations(list);
  if (!list || list->empty()) {
    TRACE_INFO("No group administrator present");
    return;
  }
  answer << "<GAlist>";
  for (const GaGroupAssociation& link : *list)
    answer << "<GroupAdmin gaguid='" << pagekit::Utf8(link.szGroupAdminGuid) << "' grouguid='"
           << pagekit::Utf8(link.szGroupGuid) << "' >" << link.wszGroupAdminName << "</GroupAdmin>";
  answer << "</GAlist>";
}

namespace {

// Assigning and unassigning: the pair of the request, one ledger call.
int ChangeGroupAdmin(const std::string& xml, bool (*change)(const GaGroupAssociation*, uint32_t*),
                     const char* failure) {
  XmlAnswer answer;
  answer.Declaration();
  GaGroupAssociation pair;
  if (!ReadAdminPair(xml, pair))
    return answer.False("The group administrator request cannot be read.");
  uint32_t error = 0;
  if (!change(&pair, &error)) return answer.False(error, failure);
  return answer.True();
}

}  // namespace

int CHubDeskCgi::AssignGroupAdminToGroup() {
  TRACE_INFO("Start..");
  return ChangeGroupAdmin(requestXml_, DBSetGAGroupInfo, "DBSetGAGroupInfo() failed");
}

int CHubDeskCgi::UnAssignGroupAdminFromGroup() {
  TRACE_INFO("Start..");
  return ChangeGroupAdmin(
      requestXml_,
      [](const GaGroupAssociation* pair, uint32_t* error) {
        return DBDeleteGAGroupInfo(pair, /*mode=*/1, error);
      },
      "DBDeleteGAGroupInfo() failed");
}

int CHubDeskCgi::MoveClient() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny))
    return answer.False("The client move request cannot be read.");
  int32_t groupId = 0;
  moveClientText_.clear();
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupID"))
      groupId = AtoiNode(node);
    else if (NameIs(name, "GUIDs"))
      moveClientText_ += pagekit::NodeText(node);
  });
  TRACE_INFO("GroupID:(%d), GUIDs:(%.400s).", groupId, moveClientText_.c_str());
  const std::vector<std::string> guids = SplitGuids(moveClientText_);
  uint16_t group = 0;
  if (!pagekit::ReadObjectId(groupId, &group)) return answer.False("No such group.");
  uint32_t error = 0;
  if (!MoveClientsToNewGroupById(guids, group, &error))
    return answer.False(error, "MoveClientsToNewGroupById failed");
  grouppages::NotifyGroupChange(group);
  return answer.True();
}
