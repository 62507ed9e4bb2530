// ledger_rm_worker.h: the remote installer's own queue calls: take the next
// pending machine (it becomes in progress), record how it ended, and count
// what is still pending. Only the installer process calls these; it is the
// only writer of the statuses success and in progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/records/remote_install.h"

namespace ledger {

// A machine the installer works on. Passwords as stored (sealed).
struct RmInstallJob {
  int64_t taskId = 0;
  std::string machineName;
  std::string domainName;
  uint16_t groupId = 0;
  std::vector<RemoteInstallAccount> accounts;
};

// Takes the pending entry with the lowest task id, sets it in progress and
// fills *job, in one transaction. False with error 11 when nothing is
// pending, 3 when the database cannot be reached, 2 for a null job.
bool TakeNextRmInstallJob(RmInstallJob* job, uint32_t* error);

// Ends an entry that is in progress with `status` (success, failed or
// stopped) and `errorCode`. Error 11 when the entry is no longer in progress
// (cleared or re-queued meanwhile), 2 for another status.
bool FinishRmInstallJob(int64_t taskId, uint32_t status, uint32_t errorCode, uint32_t* error);

// The number of pending entries; -1 when the database cannot be read.
int64_t CountPendingRmInstall(uint32_t* error);

}  // namespace ledger
