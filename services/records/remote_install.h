// remote_install.h: the records of remote installation. The deployment
// program builds RemoteInstallClient lists and queues them with `ledger`
// DBAddClientListToRmInstall; `ledger` DBGetClientListForRmInstall hands
// the queue back to the client manager as RemoteInstallTaskRecords (freed by
// DBFreeClientListForRmInstall); `lanwalk` answers network browsing with a
// linked list of NetResourceEntry (freed by FreeNetResourceList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/records/record_common.h"

// The status of a queued machine. Single bits, so that several statuses are
// selected at once by their OR.
namespace RemoteInstallStatus {
inline constexpr uint32_t kPending = 1;
inline constexpr uint32_t kSuccess = 2;     // set by the installer only
inline constexpr uint32_t kInProgress = 4;  // set by the installer only
inline constexpr uint32_t kStopped = 8;
inline constexpr uint32_t kFailed = 16;
}  // namespace RemoteInstallStatus

#pragma pack(push, 1)

// One queued machine as the status page lists it, 110 bytes. The status
// download reads the status and error code at 72 and 76; the texts share the
// rest of the frame: a host name or dotted address in 40 bytes, a domain in
// 20 and a group name in 28. `ledger` cuts longer UTF-8 text at a
// character boundary and always terminates it, since a page prints these
// fields as they are.
struct RemoteInstallTaskRecord {
  uint32_t dwTaskId;  // printed first; the queue's own number
  char szEndpointName[40];
  char szDomainName[20];
  int64_t llTaskTime;    // seconds since 1970-01-01 UTC
  uint32_t dwStatus;     // RemoteInstallStatus
  uint32_t dwErrorCode;  // of a failed installation, 0 otherwise
  uint16_t wGroupId;     // the console group the machine joins
  char szGroupName[28];  // UTF-8
};

static_assert(offsetof(RemoteInstallTaskRecord, dwTaskId) == 0);
static_assert(offsetof(RemoteInstallTaskRecord, szEndpointName) == 4);
static_assert(offsetof(RemoteInstallTaskRecord, szDomainName) == 44);
static_assert(offsetof(RemoteInstallTaskRecord, llTaskTime) == 64);
static_assert(offsetof(RemoteInstallTaskRecord, dwStatus) == 72);
static_assert(offsetof(RemoteInstallTaskRecord, dwErrorCode) == 76);
static_assert(offsetof(RemoteInstallTaskRecord, wGroupId) == 80);
static_assert(offsetof(RemoteInstallTaskRecord, szGroupName) == 82);
static_assert(sizeof(RemoteInstallTaskRecord) == 110);

// Type codes of NetResourceEntry::wType; any other value is a node.
namespace NetResourceType {
inline constexpr uint16_t kDomain = 2;
inline constexpr uint16_t kServer = 3;
}  // namespace NetResourceType

// One browsed domain, server or node. The link makes the entry 522 bytes
// plus a pointer: 530 on a 64-bit build.
struct NetResourceEntry {
  char16_t wszName[260];
  uint16_t wType;  // NetResourceType
  NetResourceEntry* pNext;
};

static_assert(offsetof(NetResourceEntry, wszName) == 0);
static_assert(offsetof(NetResourceEntry, wType) == 520);
static_assert(offsetof(NetResourceEntry, pNext) == 522);
static_assert(sizeof(NetResourceEntry) == 522 + kPointerSize);

#pragma pack(pop)

// One account to try on a machine. Text as the request carried it (UTF-8).
struct RemoteInstallAccount {
  std::string strUserName;
  std::string strPassword;
};

// One machine to install, in the order of the queue's columns. Not a byte
// image: it never leaves the process as bytes, so its texts and its account
// list are owned C++ values of any length. The reserved members are stored
// as given (0) and keep their places so the queue's columns line up.
struct RemoteInstallClient {
  std::vector<RemoteInstallAccount> vtAccounts;
  uint32_t dwReserved1[4] = {};
  std::string strMachineName;
  std::string strDomainName;  // host-name mode only; empty for addresses
  uint32_t dwFlag = 1;        // always 1 for a queued machine
  uint32_t dwReserved2 = 0;
  uint16_t wReserved3 = 0;
  std::string strGroupName;  // UTF-8
  uint8_t byReserved4 = 0;
  uint16_t wGroupId = 0;
  uint32_t dwReserved5 = 0;
};
