// fuzz_container_tree.cpp: the directory-import listing rebuilt into the
// container tree the group library mirrors. Whatever the listing, a tree
// that is accepted holds every container exactly once, reachable from its
// root, no deeper than the limit, and every name ends within its field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clientmanager/container_tree.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Visit {
  const ADSyncObject* node;
  size_t depth;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  containertree::ContainerTree tree;
  if (!containertree::ParseXmlAndCreateTree(xml, tree)) return 0;
  FUZZ_REQUIRE(tree.root != nullptr);
  FUZZ_REQUIRE(tree.nodes.size() <= containertree::kMaxContainers);

  // An explicit walk: a cycle or a node linked twice shows as more visits
  // than nodes, which stops the walk before it could run forever.
  size_t visited = 0;
  std::vector<Visit> pending{{tree.root, 1}};
  while (!pending.empty()) {
    const Visit visit = pending.back();
    pending.pop_back();
    FUZZ_REQUIRE(++visited <= tree.nodes.size());
    FUZZ_REQUIRE(visit.depth <= containertree::kMaxContainerDepth);
    const char16_t* name = visit.node->wszCommonName;
    bool ended = false;
    for (size_t i = 0; i < kAdNameChars && !ended; ++i) ended = name[i] == u'\0';
    FUZZ_REQUIRE(ended);
    for (const ADSyncObject* child = visit.node->pFirstChild; child; child = child->pNextSibling) {
      FUZZ_REQUIRE(pending.size() <= tree.nodes.size());
      pending.push_back({child, visit.depth + 1});
    }
  }
  FUZZ_REQUIRE(visited == tree.nodes.size());
  return 0;
}
