// groups.cpp: the group pages of the client manager: list the sub-groups of
// a group, create, delete, rename and move groups. Checks and answers only;
// the tree and its rules (no loops, no deleting the root or a group still in
// use, sibling names unique) live in teamrules, which makes each change in
// one transaction. Every change asks the agent server for a configuration
// backup; a rename also tells the agents that the group changed.
//
// These pages walk every child node of the request's root (ChildNodes::kAny).
// Group ids are 16-bit: an id outside 0..65535 names no group and is
// refused, never wrapped onto another one (65537 would be the root).
#include <string>

#include "clientmanager/group_pages.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/records/group_records.h"
#include "services/teamrules.h"

using pagekit::AtoiNode;
using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::ReadObjectId;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

int CHubDeskCgi::ShowSubGroupsForGroup() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny))
    return answer.False("The sub-group request cannot be read.");
  int32_t groupId = 0, showSubGroups = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupID"))
      groupId = AtoiNode(node);
    else if (NameIs(name, "ShowSubgroup"))
      showSubGroups = AtoiNode(node);
  });
  uint16_t group = 0;
  if (!ReadObjectId(groupId, &group)) return answer.False("No such group.");
  SubGroupRecord* records = nullptr;
  uint32_t count = 0, error = 0;
  if (!GetSubGroups(group, static_cast<uint8_t>(showSubGroups), &records, &count, &error))
    return answer.FalseOrUnreachable(error, "Unable to get subgroups.");
  const teamrules::SubGroups groups(records);
  answer << "<subgroups>";
  for (uint32_t i = 0; i < count; ++i) {
    const SubGroupRecord& group = records[i];
    answer << "<subgroup id=\"" << group.wGroupId << "\" name='" << group.wszGroupName
           << "' haschild=\"" << group.byHasChild << "\" parentid='" << group.wParentGroupId
           << "' policyid=\"" << group.wPolicyId << "\" policyname=\"" << group.wszPolicyName
           << "\" syncstatus=\"" << group.bySyncStatus << "\" />";
  }
  answer << "</subgroups>";
  return 1;
}

int CHubDeskCgi::CreateGrp() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestPayload_, ChildNodes::kAny))
    return answer.False("The new group's request cannot be read.");
  char16_t groupName[grouppages::kNameChars] = {};
  int32_t parentId = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupName"))
      pagekit::ReadName(pagekit::NodeText(node), groupName);
    else if (NameIs(name, "ParentGroupID"))
      parentId = AtoiNode(node);
  });
  uint16_t parent = 0;
  if (!ReadObjectId(parentId, &parent)) return answer.False("No such parent group.");
  uint16_t newGroupId = 0;
  uint32_t error = 0;
  if (!CreateGroup(groupName, parent, &newGroupId, &error)) {
    TRACE_ERROR("CreateGroup() failed for parent group id (%d).", parentId);
    return answer.False(error, "CreateGroup() failed.");
  }
  grouppages::RequestBackup();
  answer << "<Response>" << newGroupId << "</Response>";
  return 1;
}

int CHubDeskCgi::DeleteGrp() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestPayload_, ChildNodes::kAny))
    return answer.False("The delete request cannot be read.");
  // The first child node is the id, whatever its name.
  const int32_t groupId = AtoiNode(document.FirstChild(ChildNodes::kAny));
  uint16_t group = 0;
  if (!ReadObjectId(groupId, &group)) return answer.False("No such group.");
  uint32_t error = 0;
  if (!DeleteGroup(group, &error)) {
    TRACE_ERROR("DeleteGroup() for group id (%d) failed.", groupId);
    return answer.False(error, "DeleteGroup() failed.");
  }
  grouppages::RequestBackup();
  return answer.True();
}

int CHubDeskCgi::RenameGrp() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestPayload_, ChildNodes::kAny))
    return answer.False("The rename request cannot be read.");
  char16_t groupName[grouppages::kNameChars] = {};
  int32_t groupId = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupID"))
      groupId = AtoiNode(node);
    else if (NameIs(name, "GroupName"))
      pagekit::ReadName(pagekit::NodeText(node), groupName);
  });
  TRACE_INFO("Inputs::Group ID:(%d), New group name:(%.260s).", groupId,
             platform::Utf16ToUtf8(groupName).c_str());
  uint16_t group = 0;
  if (!ReadObjectId(groupId, &group)) return answer.False("No such group.");
  uint32_t error = 0;
  if (!RenameGroup(group, groupName, &error)) {
    TRACE_ERROR("RenameGroup() failed for Group ID (%d).", groupId);
    return answer.False(error, "RenameGroup() failed.");
  }
  grouppages::NotifyGroupChange(group);
  grouppages::RequestBackup();
  return answer.True();
}

int CHubDeskCgi::MoveGrp() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny))
    return answer.False("The move request cannot be read.");
  int32_t sourceId = 0, destinationId = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "SrcGrpID"))
      sourceId = AtoiNode(node);
    else if (NameIs(name, "DestGrpID"))
      destinationId = AtoiNode(node);
  });
  uint16_t source = 0, destination = 0;
  if (!ReadObjectId(sourceId, &source) || !ReadObjectId(destinationId, &destination))
    return answer.False("No such group.");
  uint32_t error = 0;
  // teamrules refuses a new parent that is the group itself or lies below
  // it, so a move never cuts a sub-tree off the root.
  if (!MoveGroup(source, destination, /*flags=*/0, &error)) {
    TRACE_ERROR("MoveGroup() failed for group id:(%d).", sourceId);
    return answer.False(error, "MoveGroup() failed.");
  }
  grouppages::RequestBackup();
  return answer.True();
}
