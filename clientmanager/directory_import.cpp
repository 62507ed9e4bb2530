// directory_import.cpp: "ImportActDirectories", mirroring the directory
// containers the administrator selected as groups below a group: the
// listing is rebuilt into a tree (container_tree.h) and handed to ledger,
// which creates the groups in one transaction.
#include "clientmanager/container_tree.h"
#include "clientmanager/group_pages.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/trace.h"
#include "services/ledger.h"

int CHubDeskCgi::ImportActDirectories() {
  TRACE_INFO("Start..");
  pagekit::XmlAnswer answer;
  answer.Declaration();
  containertree::ContainerTree tree;
  if (!containertree::ParseXmlAndCreateTree(requestXml_, tree))
    return answer.False("ParseXmlAndCreateTree() failed.");
  uint32_t error = 0;
  // The top container stands for the receiving group itself: its children
  // become the sub-groups.
  if (!DBSyncGroupWithADSyncObjectList(tree.root->pFirstChild, uint32_t{tree.groupId}, &error))
    return answer.False(error, "DBSyncGroupWithADSyncObjectList() failed.");
  grouppages::RequestBackup();
  return answer.True();
}
