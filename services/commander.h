// commander.h: the agent-server library: the commands and notifications the
// pages send towards the client agents. A call returns true once the agent
// server has accepted it, and accepted means durable: the command is a row of
// the outbox (table agent_outbox, with one agent_outbox_targets row per
// client GUID), committed in one transaction before the call returns.
// Delivering it to the clients is the agent server's business, not the
// pages'.
//
// While the agent server is stopped (consolectl agent-server stop) every call
// returns false and writes nothing.
//
// A call that adds nothing new is still accepted (true) and writes no row:
// the same request (same acting user, call, arguments and targets) within
// the retry window of a row not cancelled, expired or failed; a request
// whose every client already has the identical action queued (each such
// client is left out of a new row). Notifications are queued each time.
// Every accepted call, and every refused one, is an audit row
// (audit.h) saying which rows it joined.
//
// Error numbers (store.h, and one of this library):
//   2  bad argument (null or empty GUID list, null GUID, access code longer
//      than 10 characters, unknown directory-sync code), or the write failed
//   3  the database cannot be reached
//   4  kErrAgentServerStopped: the agent server is stopped
//
// What each call stores (columns of agent_outbox; every row also has its id,
// the time and the acting user):
//   AgentServerPerformActionForClients   clients-command  command, targets
//   AgentServerPerformScanForClients     clients-scan     command, boot_time_scan,
//                                                         boot_time_mode, targets
//   AgentServerPerformAction             client-action    command, one target
//   AgentServerPerformActionOverride     client-override  command, access_code, one target
//   AgentServerPerformPatchInstallForClients
//                                        patch-install    targets with their scan_type
//   AgentServerNotifyGroupChange         group-change     group_id
//   CPAgentServerAutobackup              autobackup       command (the request value)
//   AgentServerNotifySyncWithADC         directory-sync   command (1 new, 2 edited,
//                                                         3 removed binding)
//   AgentServerNotifyBandwidthForClient  bandwidth        manage_bandwidth, bandwidth
//                                                         (the stored client-installation
//                                                         setting, null while none is stored)
//
// Target GUIDs: each is narrow text cut at its first NUL and to 39
// characters (the width of a GUID field everywhere else); empty ones are
// skipped and repeats kept once, at their first place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/records/patch_records.h"
#include "services/service_errors.h"

namespace commander {
using service::kErrAgentServerStopped;
using service::kErrWrongState;

// Configuration (console.conf): how long a command may wait in the outbox
// before it expires undelivered, and the window within which the same
// request again (same user, action and clients) is taken as a retry of the
// first and not queued twice.
inline constexpr std::string_view kLifetimeKey = "agent_command_lifetime_seconds";
inline constexpr int64_t kDefaultLifetimeSeconds = 7 * 86400;
inline constexpr std::string_view kRetryWindowKey = "agent_command_retry_seconds";
inline constexpr int64_t kDefaultRetryWindowSeconds = 60;
}  // namespace commander

// ---------------------------------------------------------------------------
// Commands and notifications (commander_calls.cpp)
// ---------------------------------------------------------------------------

// Agent command `command` (scan 1 ... RW settings 30, client removal 26) for
// every client in `clientGuids`.
bool AgentServerPerformActionForClients(const std::vector<std::string>* clientGuids,
                                        uint32_t command, uint32_t* error);

// An on-demand scan (command 1) with the two-byte boot-time pair (boot-time
// scan flag, boot-time scan mode); a null pair is sent as 0, 0.
bool AgentServerPerformScanForClients(const std::vector<std::string>* clientGuids, uint32_t command,
                                      const uint8_t* bootTimePair, uint32_t* error);

// Result values of AgentServerPerformAction.
namespace commander {
// The command is queued for the client (the only answer this agent server
// gives while it accepts commands: it does not wait for the agent).
inline constexpr uint32_t kActionAccepted = 1;
// The agent reported that it cannot carry the command out (kept for agents
// that answer at once; not given by the outbox).
inline constexpr uint32_t kActionRefused = 2;
// The call failed; nothing was sent.
inline constexpr uint32_t kActionNotSent = 0;
}  // namespace commander

// Command `action` (0: remote uninstall) for one client. *result is 1 when
// the command was accepted, 0 when the call fails; the reason of a failure
// goes to `error` when given (never to *result, where 2 has a meaning of its
// own).
bool AgentServerPerformAction(const char* clientGuid, uint32_t action, uint32_t* result,
                              uint32_t* error = nullptr);

// Delivers a temporary access code (at most 10 characters; an empty code is
// sent as it is) with action code `actionCode` (22) to one client.
bool AgentServerPerformActionOverride(const char* clientGuid, uint32_t actionCode,
                                      const char* accessCode, uint32_t* error);

// Orders patch installation; each target keeps its own scan type (1, 2, or 0
// for any other value).
bool AgentServerPerformPatchInstallForClients(const std::vector<PatchInstallTarget>* targets,
                                              uint32_t* error);

// Tells the agents that group `groupId` changed (membership or policy).
bool AgentServerNotifyGroupChange(uint16_t groupId, uint32_t* error);

// Requests a configuration backup; *request is the caller's 32-bit 1.
// Error 2 for a null pointer.
bool CPAgentServerAutobackup(const uint32_t* request, uint32_t* error);

// A directory binding changed: 1 new, 2 edited, 3 removed.
bool AgentServerNotifySyncWithADC(uint32_t code, uint32_t* error = nullptr);

// Checks domain credentials against the configured directory server
// (lanwalk.h VerifyDirectoryUser): the user is looked up below the domain
// and bound as. Error 2 when the directory cannot be reached (none
// configured, connection or TLS failure); any other error means the
// credentials were refused (an empty password before any bind). Nothing is
// stored.
bool AgentServerVerifyDomainUser(const char16_t* domain, const char16_t* userName,
                                 const char16_t* password, uint32_t* error);

// Tells the agents that the bandwidth limit of the client-installation
// setting (type 5) changed; the row carries the setting as it is stored now.
bool AgentServerNotifyBandwidthForClient(uint32_t* error);

// ---------------------------------------------------------------------------
// Administration (commander_admin.cpp). Every row records the acting user
// of the process (acting_user.h); NULL when unknown.
// ---------------------------------------------------------------------------

namespace commander {

// Starts (true) or stops (false) accepting commands. Error 3 when the
// database cannot be reached, 2 when the write fails.
bool SetAgentServerRunning(bool running, uint32_t* error);
// *running is true while commands are accepted. Errors as above.
bool IsAgentServerRunning(bool* running, uint32_t* error);

struct OutboxTarget {
  std::string clientGuid;
  std::optional<uint32_t> scanType;  // patch-install only
};

// The states of an outbox row. A row starts queued; the agent server takes
// it (delivered), the agent says it has it (acknowledged) and how it ended
// (succeeded, failed). Only a queued row may be cancelled; a queued row past
// its expiry is expired. The moves allowed:
//   queued       -> delivered, cancelled, expired
//   delivered    -> acknowledged, succeeded, failed
//   acknowledged -> succeeded, failed
// succeeded, failed, cancelled and expired are final.
enum class OutboxState {
  kQueued,
  kDelivered,
  kAcknowledged,
  kSucceeded,
  kFailed,
  kCancelled,
  kExpired
};
const char* StateName(OutboxState state);
// The state of that name ("queued", ...); nothing for any other text.
std::optional<OutboxState> ParseState(std::string_view name);
bool MayMove(OutboxState from, OutboxState to);

struct OutboxStateChange {
  std::string state;
  int64_t at = 0;
  std::string reason;  // empty when none was given
};

struct OutboxEntry {
  int64_t id = 0;
  std::string state;  // StateName of the row's state
  int64_t stateChangedAt = 0;
  std::string stateReason;
  std::optional<int64_t> expiresAt;
  std::vector<OutboxStateChange> history;  // oldest first
  std::string kind;                        // clients-command, clients-scan, ... (table at the top)
  std::optional<uint32_t> command;
  std::optional<uint16_t> groupId;
  std::optional<uint8_t> bootTimeScan;
  std::optional<uint8_t> bootTimeScanMode;
  std::optional<std::string> accessCode;
  std::optional<uint8_t> manageBandwidth;
  std::optional<uint32_t> bandwidth;
  std::string actingUser;             // UTF-8; empty when unknown
  int64_t createdAt = 0;              // seconds since the epoch
  std::vector<OutboxTarget> targets;  // in request order
};

// Every row of the outbox, oldest first, with its targets (one query) and
// the history of its states. Error 3 when the database cannot be reached.
bool ListOutbox(std::vector<OutboxEntry>& entries, uint32_t* error);

// The agent server's side of the lifecycle (commander_lifecycle.cpp). Each
// move is one transaction with its history row and its audit row; a reason
// is cut to 512 bytes.

// Marks every queued row past its expiry expired. *expired (when given)
// counts them. Errors 2, 3.
bool ExpireOutbox(size_t* expired, uint32_t* error);

// Cancels row `id`. Error 1 when there is no such row, kErrWrongState when
// it is no longer queued (it may already be on its way), 2, 3.
bool CancelOutboxEntry(int64_t id, std::string_view reason, uint32_t* error);

// Takes queued rows for delivery, oldest first: those of `ids`, or (empty)
// every queued row, at most `limit`; expires due rows first. The rows taken
// are now delivered and come back in `delivered`. Error 4 while the agent
// server is stopped; an id that names no row is error 1, one not queued
// kErrWrongState, and then nothing is taken.
bool DeliverOutbox(const std::vector<int64_t>& ids, size_t limit,
                   std::vector<OutboxEntry>& delivered, uint32_t* error);

// Moves row `id` to `to` (acknowledged, succeeded or failed) as the agent
// reported it. Error 1 no such row, kErrWrongState when the move is not
// allowed from the row's state, 2, 3.
bool ReportOutboxEntry(int64_t id, OutboxState to, std::string_view reason, uint32_t* error);

}  // namespace commander
