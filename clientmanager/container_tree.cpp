// container_tree.cpp: see container_tree.h.
#include "clientmanager/container_tree.h"

#include <algorithm>

#include "common/request_document.h"
#include "common/trace.h"
#include "platform/utf16.h"

using pagekit::AtoiNode;
using pagekit::ChildNodes;
using pagekit::NameIs;

namespace containertree {
namespace {

constexpr size_t kContainerNameChars = 64;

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

}  // namespace

bool ParseXmlAndCreateTree(const std::string& xml, ContainerTree& tree) {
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
    if (stack.size() + 2 > kMaxContainerDepth) {
      TRACE_ERROR("Containers nested deeper than %zu levels refused.", kMaxContainerDepth);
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

}  // namespace containertree
