// groups.cpp: the group pages of the client manager: list the sub-groups of
// a group, create, delete, rename and move groups. Checks and answers only;
// the tree and its rules (no loops, no deleting the root or a group still in
// use, sibling names unique) live in teamrules, which makes each change in
// one transaction. Every change asks the agent server for a configuration
// backup; a rename also tells the agents that the group changed.
#include <cstdio>
#include <string>

#include "clientmanager/group_pages.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/docwalk.h"
#include "services/records/group_records.h"
#include "services/store/store.h"
#include "services/teamrules.h"

using grouppages::AtoiText;
using grouppages::NameIs;

namespace {

constexpr size_t kRecordNameChars = sizeof(SubGroupRecord::wszGroupName) / sizeof(char16_t);

// A record's name, escaped for an attribute value, as UTF-8.
std::string PageText(const char16_t* field) {
  return platform::Utf16ToUtf8(docwalk::EscapePage(platform::U16View(field, kRecordNameChars)));
}

void PrintSubGroup(const SubGroupRecord& group) {
  printf(
      "<subgroup id=\"%u\" name='%s' haschild=\"%u\" parentid='%u' policyid=\"%u\" "
      "policyname=\"%s\" syncstatus=\"%u\" />",
      unsigned{group.wGroupId}, PageText(group.wszGroupName).c_str(), unsigned{group.byHasChild},
      unsigned{group.wParentGroupId}, unsigned{group.wPolicyId},
      PageText(group.wszPolicyName).c_str(), unsigned{group.bySyncStatus});
}

}  // namespace

int CHubDeskCgi::ShowSubGroupsForGroup() {
  TRACE_INFO("Start..");
  fputs(grouppages::kXmlDeclaration, stdout);
  grouppages::RequestDocument document;
  if (!document.Open(requestXml_)) return grouppages::AnswerUnreadable();
  int32_t groupId = 0, showSubGroups = 0;
  document.ForEachChild([&](const char* name, const std::string& text) {
    if (NameIs(name, "GroupID"))
      groupId = AtoiText(text);
    else if (NameIs(name, "ShowSubgroup"))
      showSubGroups = AtoiText(text);
  });
  SubGroupRecord* records = nullptr;
  uint32_t count = 0, error = 0;
  if (!GetSubGroups(static_cast<uint16_t>(groupId), static_cast<uint8_t>(showSubGroups), &records,
                    &count, &error)) {
    TRACE_ERROR("Unable to get subgroups.Error(%d)", static_cast<int>(error));
    if (error == store::kErrUnreachable)
      printf("<Response>%s</Response>", "RPT_ERROR_COULD_NOT_CONNECT_TO_DB");
    else
      fputs(grouppages::kFalse, stdout);
    return 0;
  }
  const teamrules::SubGroups groups(records);
  fputs("<subgroups>", stdout);
  for (uint32_t i = 0; i < count; ++i) PrintSubGroup(records[i]);
  fputs("</subgroups>", stdout);
  return 1;
}

int CHubDeskCgi::CreateGrp() {
  TRACE_INFO("Start..");
  fputs(grouppages::kXmlDeclaration, stdout);
  grouppages::RequestDocument document;
  if (!document.Open(requestPayload_)) return grouppages::AnswerUnreadable();
  char16_t groupName[grouppages::kNameChars] = {};
  int32_t parentId = 0;
  document.ForEachChild([&](const char* name, const std::string& text) {
    if (NameIs(name, "GroupName"))
      grouppages::ReadName(text, groupName);
    else if (NameIs(name, "ParentGroupID"))
      parentId = AtoiText(text);
  });
  NoteActingUser();
  uint16_t newGroupId = 0;
  uint32_t error = 0;
  if (!CreateGroup(groupName, static_cast<uint16_t>(parentId), &newGroupId, &error)) {
    fputs(grouppages::kFalse, stdout);
    TRACE_ERROR("CreateGroup() failed for parent group id (%d) with ERR(%d).", parentId,
                static_cast<int>(error));
    return 0;
  }
  grouppages::RequestBackup();
  printf("<Response>%d</Response>", static_cast<int>(newGroupId));
  return 1;
}

int CHubDeskCgi::DeleteGrp() {
  TRACE_INFO("Start..");
  fputs(grouppages::kXmlDeclaration, stdout);
  grouppages::RequestDocument document;
  if (!document.Open(requestPayload_)) return grouppages::AnswerUnreadable();
  // The first child node is the id, whatever its name.
  const int32_t groupId = AtoiText(grouppages::NodeText(document.Root()->children));
  NoteActingUser();
  uint32_t error = 0;
  if (!DeleteGroup(static_cast<uint16_t>(groupId), &error)) {
    fputs(grouppages::kFalse, stdout);
    TRACE_ERROR("DeleteGroup() for group id (%d) failed with ERR(%d).", groupId,
                static_cast<int>(error));
    return 0;
  }
  grouppages::RequestBackup();
  fputs(grouppages::kTrue, stdout);
  return 1;
}

int CHubDeskCgi::RenameGrp() {
  TRACE_INFO("Start..");
  fputs(grouppages::kXmlDeclaration, stdout);
  grouppages::RequestDocument document;
  if (!document.Open(requestPayload_)) return grouppages::AnswerUnreadable();
  char16_t groupName[grouppages::kNameChars] = {};
  int32_t groupId = 0;
  document.ForEachChild([&](const char* name, const std::string& text) {
    if (NameIs(name, "GroupID"))
      groupId = AtoiText(text);
    else if (NameIs(name, "GroupName"))
      grouppages::ReadName(text, groupName);
  });
  TRACE_INFO("Inputs::Group ID:(%d), New group name:(%s).", groupId,
             platform::Utf16ToUtf8(groupName).c_str());
  NoteActingUser();
  uint32_t error = 0;
  if (!RenameGroup(static_cast<uint16_t>(groupId), groupName, &error)) {
    fputs(grouppages::kFalse, stdout);
    TRACE_ERROR("RenameGroup() failed for Group ID (%d) with Error: (%d).", groupId,
                static_cast<int>(error));
    return 0;
  }
  grouppages::NotifyGroupChange(static_cast<uint16_t>(groupId));
  grouppages::RequestBackup();
  fputs(grouppages::kTrue, stdout);
  return 1;
}

int CHubDeskCgi::MoveGrp() {
  TRACE_INFO("Start..");
  fputs(grouppages::kXmlDeclaration, stdout);
  grouppages::RequestDocument document;
  if (!document.Open(requestXml_)) return grouppages::AnswerUnreadable();
  int32_t sourceId = 0, destinationId = 0;
  document.ForEachChild([&](const char* name, const std::string& text) {
    if (NameIs(name, "SrcGrpID"))
      sourceId = AtoiText(text);
    else if (NameIs(name, "DestGrpID"))
      destinationId = AtoiText(text);
  });
  NoteActingUser();
  uint32_t error = 0;
  // teamrules refuses a new parent that is the group itself or lies below
  // it, so a move never cuts a sub-tree off the root.
  if (!MoveGroup(static_cast<uint16_t>(sourceId), static_cast<uint16_t>(destinationId),
                 /*flags=*/0, &error)) {
    fputs(grouppages::kFalse, stdout);
    TRACE_ERROR("MoveGroup() failed for group id:(%d) with Error:(%d).", sourceId,
                static_cast<int>(error));
    return 0;
  }
  grouppages::RequestBackup();
  fputs(grouppages::kTrue, stdout);
  return 1;
}
