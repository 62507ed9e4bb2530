// container_tree.h: the directory containers the administrator selected,
// as the page lists them: a pre-order listing, each container with the
// number of its children, rebuilt here into the linked tree the group
// library mirrors as groups.
//
// A listing nested deeper than kMaxContainerDepth levels, or with more
// containers than there can be groups, is refused before anything is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/records/directory_sync_records.h"

namespace containertree {

// Levels of containers in one listing, the selected top container included.
constexpr size_t kMaxContainerDepth = 64;
// Group ids are 16-bit: a longer listing could never be mirrored.
constexpr size_t kMaxContainers = 65535;

// The rebuilt tree: every node owned here, linked through its raw pointers.
struct ContainerTree {
  std::vector<std::unique_ptr<ADSyncObject>> nodes;
  ADSyncObject* root = nullptr;
  uint16_t groupId = 0;
};

// Rebuilds the listed tree from the request document. A container without
// CommonName or Childrens takes the previous container's value; entries
// beyond the counts join the container open at that moment. False for a
// request that cannot be read, one without containers or without a first
// name, or one that is too deep or too long.
bool ParseXmlAndCreateTree(const std::string& xml, ContainerTree& tree);

}  // namespace containertree
