// client_action.h: the action records of the client pages. The action
// handlers fill one ClientActionInfo per client and hand the list to
// `clientrows` SetClientActionInfo; the client list shows the stored state
// back through ClientActionListRecord. `ledger` DBGetClientOSPlatformInfo
// answers with ClientOsPlatformInfo elements, which the rollback uses to
// keep the notification to Windows clients.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/record_common.h"

// What an action record is about; the same codes select the action state
// of the client list.
enum ActionType : uint32_t {
  kActionScan = 1,
  kActionUpdate = 2,
  kActionTuneup = 3,
  kActionAppControl = 4,
  kActionVulnScan = 5,
  kActionDlpScan = 6,
  kActionPatchScan = 7,
  kActionRemoteUninstall = 9,
  kActionRollback = 10,
  kActionRwSettings = 11,
};

enum ActionStatus : uint32_t {
  kActionStatusNone = 0,  // no action of that type stored for the client
  kActionStarted = 1,
  kActionStopRequested = 2,
  // A remote uninstall stores what the agent answered: its result 2 as 3 and
  // its result 1 as 5. What the two results mean on the client is the agent
  // server's business, so the names stay neutral.
  kActionAgentResult2 = 3,
  kActionAgentResult1 = 5,
  kActionStartNotifyFailed = 7,
  kActionStopNotifyFailed = 8,
  kActionPatchNotifyFailed = 12,  // start or stop of a patch scan
  kActionNotSupported = 13,       // the client's platform lacks the action
};

enum ActionDetail : uint32_t {
  kActionDetailNone = 0,
  kActionDetailUpdate = 1,
  kActionDetailRollback = 2,
};

#pragma pack(push, 1)

// One client's action, 60 bytes. The fields are plain integers, not the
// enums, because a stored record may hold a code this build does not know.
struct ClientActionInfo {
  char szClientGuid[kGuidFieldSize];
  uint32_t dwActionType;    // ActionType
  uint32_t dwActionStatus;  // ActionStatus
  int64_t llActionTime;     // seconds since 1970-01-01 UTC
  uint32_t dwActionDetail;  // ActionDetail
};

static_assert(offsetof(ClientActionInfo, szClientGuid) == 0);
static_assert(offsetof(ClientActionInfo, dwActionType) == 40);
static_assert(offsetof(ClientActionInfo, dwActionStatus) == 44);
static_assert(offsetof(ClientActionInfo, llActionTime) == 48);
static_assert(offsetof(ClientActionInfo, dwActionDetail) == 56);
static_assert(sizeof(ClientActionInfo) == 60);

// One client of a group with its OS platform, 42 bytes.
struct ClientOsPlatformInfo {
  int16_t nOsPlatform;  // OsPlatform (client_codes.h)
  char szClientGuid[kGuidFieldSize];
};

static_assert(offsetof(ClientOsPlatformInfo, nOsPlatform) == 0);
static_assert(offsetof(ClientOsPlatformInfo, szClientGuid) == 2);
static_assert(sizeof(ClientOsPlatformInfo) == 42);

#pragma pack(pop)
