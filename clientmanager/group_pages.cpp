// group_pages.cpp: the follow-up steps shared by the group pages.
#include "clientmanager/group_pages.h"

#include "common/trace.h"
#include "services/commander.h"

namespace grouppages {

void RequestBackup() {
  const uint32_t request = 1;
  uint32_t error = 0;
  if (!CPAgentServerAutobackup(&request, &error))
    TRACE_ERROR("CPAgentServerAutobackup() failed. Error:(%lu).",
                static_cast<unsigned long>(error));
}

void NotifyGroupChange(uint16_t groupId) {
  uint32_t error = 0;
  if (!AgentServerNotifyGroupChange(groupId, &error))
    TRACE_ERROR("AgentServerNotifyGroupChange failed.");
}

}  // namespace grouppages
