// directory_import.cpp: "ImportActDirectories", mirroring the directory
// containers the administrator selected as groups below a group. The page
// sends the selection as a pre-order listing, each container with the
// number of its children; the tree is rebuilt here with a stack and handed
// to ledger, which creates the groups in one transaction.
//
// A listing nested deeper than kMaxDepth levels, or with more containers
// than there can be groups, is refused before anything is written.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "clientmanager/group_pages.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/text_convert.h"
#include "common/trace.h"
#include "services/ledger.h"
#include "services/records/directory_sync_records.h"

using grouppages::AtoiText;
using grouppages::NameIs;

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
  std::u16string wide;
  ConvertUTF8ToWideChar(name, wide);
  size_t length = std::min(wide.size(), kContainerNameChars);
  if (length < wide.size() && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF) --length;
  std::copy_n(wide.begin(), length, node->wszCommonName);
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
  grouppages::RequestDocument document;
  if (!document.Open(xml)) return false;
  xmlNodePtr containers = nullptr;
  for (xmlNodePtr node = document.Root()->children; node; node = node->next) {
    const char* name = reinterpret_cast<const char*>(node->name);
    if (NameIs(name, "GroupID"))
      tree.groupId = static_cast<uint16_t>(AtoiText(grouppages::NodeText(node)));
    else if (NameIs(name, "Containers"))
      containers = node;
  }
  if (!containers) {
    TRACE_ERROR("No Containers element.");
    return false;
  }
  std::string name;
  bool named = false;
  int32_t children = 0;
  OpenContainer current{nullptr, 0, nullptr};
  std::vector<OpenContainer> stack;
  for (xmlNodePtr entry = containers->children; entry; entry = entry->next) {
    // Blanks and comments between containers are layout, not containers.
    if (entry->type != XML_ELEMENT_NODE) continue;
    for (xmlNodePtr field = entry->children; field; field = field->next) {
      if (field->type != XML_ELEMENT_NODE) continue;
      const char* fieldName = reinterpret_cast<const char*>(field->name);
      if (NameIs(fieldName, "CommonName")) {
        name = grouppages::NodeText(field);
        named = true;
      } else if (NameIs(fieldName, "Childrens")) {
        children = AtoiText(grouppages::NodeText(field));
      }
    }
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
  fputs(grouppages::kXmlDeclaration, stdout);
  ContainerTree tree;
  if (!ParseXmlAndCreateTree(requestXml_, tree)) {
    TRACE_ERROR("ParseXmlAndCreateTree() failed.");
    return grouppages::AnswerUnreadable();
  }
  NoteActingUser();
  uint32_t error = 0;
  // The top container stands for the receiving group itself: its children
  // become the sub-groups.
  if (!DBSyncGroupWithADSyncObjectList(tree.root->pFirstChild, uint32_t{tree.groupId}, &error)) {
    TRACE_ERROR("DBSyncGroupWithADSyncObjectList() failed: error(%lu)",
                static_cast<unsigned long>(error));
    TRACE_ERROR("ParseXmlAndCreateTree() failed.");
    fputs(grouppages::kFalse, stdout);
    return 0;
  }
  grouppages::RequestBackup();
  fputs(grouppages::kTrue, stdout);
  return 1;
}
