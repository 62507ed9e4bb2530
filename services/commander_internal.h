// commander_internal.h: what the agent-server library's files share. Not
// for the programs.
#pragma once

#include "services/store/store.h"

#include <cstdint>
#include <vector>

#include "services/commander.h"

namespace commander::internal {

// Reads the rows of `only` (every row when null) with their targets and
// histories into `entries`, oldest first. A service error number.
uint32_t ReadOutbox(store::Connection* db, const std::vector<int64_t>* only,
                    std::vector<OutboxEntry>& entries);

}  // namespace commander::internal
