// directory_import.cpp: "ImportActDirectories", mirroring the directory
// containers the administrator selected as groups below a group. The page
// sends the selection as a pre-order listing, each container with the
// number of its children; the tree is rebuilt here with a stack and handed
// to ledger, which creates the groups in one transaction.
//
// A listing nested deeper than kMaxDepth levels, or with more containers
// than there can be groups, is refused before anything is written.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "clientmanager/group_pages.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/ledger.h"
#include "services/records/directory_sync_records.h"

using pagekit::AtoiNode;
using pagekit::ChildNodes;
using pagekit::NameIs;

namespace {

// Levels of containers in one listing, the selected top container included.
constexpr size_t kMaxDepth = 64;
// Group ids are 16-bit: a longer listing could never be mirrored.
constexpr size_t kMaxContainers = 65535;
constexpr size_t kContainerNameChars = 64;

// The rebuilt tree: every node owned here, linked through its raw pointers.
struct ContainerTree {
  std::vector<std::unique_ptr<ADSyncObject>> nodes;
  ADSyncObject* root = nullptr;
  uint16_t groupId = 0;
};

// A container whose children are still being listed: how many more it
// expects, and its last child so far (the next one is linked after it).
struct OpenContainer {
  ADSyncObject* node;
  int32_t expected;
  ADSyncObject* lastChild;
};

ADSyncObject* NewContainer(ContainerTree& tree, const std::string& name) {
  tree.nodes.push_back(std::make_unique<ADSyncObject>());  // zeroed, links null
  ADSyncObject* node = tree.nodes.back().get();
  // Up to kContainerNameChars characters, the pair at the cut kept whole.
  platform::U16Copy(node->wszCommonName, kContainerNameChars + 1, platform::Utf8ToUtf16(name));
  return node;
}

void AppendChild(OpenContainer& parent, ADSyncObject* child) {
  if (parent.lastChild)
    parent.lastChild->pNextSibling = child;
  else
    parent.node->pFirstChild = child;
  parent.lastChild = child;
  --parent.expected;
}

// Rebuilds the listed tree. A container without CommonName or Childrens
// takes the previous container's value; entries beyond the counts join the
// container open at that moment. False for a request that cannot be read,
// one without containers or without a first name, or one that is too deep
// or too long.
bool ParseXmlAndCreateTree(std::string xml, ContainerTree& tree) {
  pagekit::RequestDocument document;
  if (!document.Open(xml, ChildNodes::kAny)) return false;
  xmlNodePtr containers = nullptr;
  int32_t groupId = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupID")) groupId = AtoiNode(node);
    if (NameIs(name, "Containers")) containers = node;
  });
  if (!pagekit::ReadObjectId(groupId, &tree.groupId)) return false;
  if (!containers) {
    TRACE_ERROR("No Containers element.");
    return false;
  }
  std::string name;
  bool named = false;
  int32_t children = 0;
  OpenContainer current{nullptr, 0, nullptr};
  std::vector<OpenContainer> stack;
  // Blanks and comments between containers are layout, not containers.
  for (xmlNodePtr entry = containers->children; entry; entry = entry->next) {
    if (entry->type != XML_ELEMENT_NODE) continue;
    pagekit::RequestDocument::ForEachChildOf(entry, ChildNodes::kElements,
                                             [&](const char* fieldName, xmlNodePtr field) {
                                               if (NameIs(fieldName, "CommonName")) {
                                                 name = pagekit::NodeText(field);
                                                 named = true;
                                               } else if (NameIs(fieldName, "Childrens")) {
                                                 // A negative count lists no children (and could
                                                 // not be counted down without overflowing).
                                                 children = std::max(AtoiNode(field), 0);
                                               }
                                             });
    if (!named) {
      TRACE_ERROR("The first container has no name.");
      return false;
    }
    if (tree.nodes.size() == kMaxContainers) {
      TRACE_ERROR("More than %zu containers refused.", kMaxContainers);
      return false;
    }
    ADSyncObject* node = NewContainer(tree, name);
    if (!tree.root) {
      tree.root = node;
      current = {node, children, nullptr};
      continue;
    }
    // The new container sits one level below the open one.
    if (stack.size() + 2 > kMaxDepth) {
      TRACE_ERROR("Containers nested deeper than %zu levels refused.", kMaxDepth);
      return false;
    }
    AppendChild(current, node);
    if (children > 0) {
      stack.push_back(current);
      current = {node, children, nullptr};
    }
    while (current.expected <= 0 && !stack.empty()) {
      current = stack.back();
      stack.pop_back();
    }
  }
  if (!tree.root) {
    TRACE_ERROR("No container listed.");
    return false;
  }
  return true;
}

}  // namespace

int CHubDeskCgi::ImportActDirectories() {
  TRACE_INFO("Start..");
  pagekit::XmlAnswer answer;
  answer.Declaration();
  ContainerTree tree;
  if (!ParseXmlAndCreateTree(requestXml_, tree))
    return answer.False("ParseXmlAndCreateTree() failed.");
  uint32_t error = 0;
  // The top container stands for the receiving group itself: its children
  // become the sub-groups.
  if (!DBSyncGroupWithADSyncObjectList(tree.root->pFirstChild, uint32_t{tree.groupId}, &error))
    return answer.False(error, "DBSyncGroupWithADSyncObjectList() failed.");
  grouppages::RequestBackup();
  return answer.True();
}
