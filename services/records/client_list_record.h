// client_list_record.h: the client rows of a group as the client list pages
// read them. `ledger` fills arrays of ClientListRecord
// (DBGetClientsForGroupOrPolicyExForUI) and of ClientActionListRecord
// (DBGetClientsForGroupWithActionForUI) and takes them back through the
// paired free call; the client-list handlers copy the rows they keep.
//
// The row follows the client-table row (client_table_record.h) with a
// shorter computer name (130 characters, not 260) and no reserved area after
// the domain, so each later field sits 780 bytes before its place there; the
// group name and the policy name follow. Bytes that no page reads are
// reserved and zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/records/client_codes.h"
#include "services/records/record_common.h"

#pragma pack(push, 1)

struct ClientListRecord {
  char szClientGuid[kGuidFieldSize];
  char16_t wszComputerName[130];
  char16_t wszDomain[260];
  uint32_t dwDefaultIp;  // IPv4, lowest byte is the first dotted number
  uint8_t reserved824[16];
  uint32_t dwInstallFlags;  // ClientInstallFlags
  uint8_t reserved844[4];
  uint32_t dwStatusFlags;  // ClientStatusFlags
  uint8_t reserved852[62];
  uint32_t dwClientIp;  // as the client's own machine reports it
  // Up to three MAC addresses as text; an empty one is all zero. 18 bytes
  // hold the 17 characters of "00-11-22-33-44-55" and the terminator.
  char szMacAddress[3][18];
  uint8_t reserved972[1];
  uint8_t byRoaming;  // kClientRoamingBit
  uint8_t reserved974[1770];
  uint32_t dwRoamingIp;  // as the roaming platform knows it
  uint8_t reserved2748[12];
  // Printed as the last number of a row; its meaning is the database's.
  uint8_t byClientAttribute;
  uint8_t reserved2761[41];
  int16_t nOsPlatform;  // OsPlatform
  uint8_t reserved2804[1926];
  uint16_t wAvInstalled;  // 1 when the antivirus is installed
  uint8_t reserved4732[534];
  uint16_t wVersionMajor;
  uint16_t wVersionMinor;
  uint8_t reserved5270[24];
  SYSTEMTIME stVirusDbDate;
  uint8_t reserved5310[2];
  SYSTEMTIME stLastScanTime;
  uint8_t reserved5328[122];
  // Group names longer than 127 characters are cut to fit by the filler.
  char16_t wszGroupName[128];
  char szPolicyName[256];  // narrow, unlike the client table's UTF-16 name
};

static_assert(offsetof(ClientListRecord, szClientGuid) == 0);
static_assert(offsetof(ClientListRecord, wszComputerName) == 40);
static_assert(offsetof(ClientListRecord, wszDomain) == 300);
static_assert(offsetof(ClientListRecord, dwDefaultIp) == 820);
static_assert(offsetof(ClientListRecord, dwInstallFlags) == 840);
static_assert(offsetof(ClientListRecord, dwStatusFlags) == 848);
static_assert(offsetof(ClientListRecord, dwClientIp) == 914);
static_assert(offsetof(ClientListRecord, szMacAddress[0]) == 918);
static_assert(offsetof(ClientListRecord, szMacAddress[1]) == 936);
static_assert(offsetof(ClientListRecord, szMacAddress[2]) == 954);
static_assert(offsetof(ClientListRecord, byRoaming) == 973);
static_assert(offsetof(ClientListRecord, dwRoamingIp) == 2744);
static_assert(offsetof(ClientListRecord, byClientAttribute) == 2760);
static_assert(offsetof(ClientListRecord, nOsPlatform) == 2802);
static_assert(offsetof(ClientListRecord, wAvInstalled) == 4730);
static_assert(offsetof(ClientListRecord, wVersionMajor) == 5266);
static_assert(offsetof(ClientListRecord, wVersionMinor) == 5268);
static_assert(offsetof(ClientListRecord, stVirusDbDate) == 5294);
static_assert(offsetof(ClientListRecord, stLastScanTime) == 5312);
static_assert(offsetof(ClientListRecord, wszGroupName) == 5450);
static_assert(offsetof(ClientListRecord, szPolicyName) == 5706);
static_assert(sizeof(ClientListRecord) == 5962);

// A client row with the state of the client's last action of one type (the
// ActionType the page asked for).
struct ClientActionListRecord {
  ClientListRecord client;
  uint32_t dwActionStatus;  // ActionStatus; 0 when there was none
  int64_t llActionTime;     // seconds since 1970-01-01 UTC
  uint32_t dwRollbackId;    // of an update, for its rollback
};

static_assert(offsetof(ClientActionListRecord, client) == 0);
static_assert(offsetof(ClientActionListRecord, dwActionStatus) == 5962);
static_assert(offsetof(ClientActionListRecord, llActionTime) == 5966);
static_assert(offsetof(ClientActionListRecord, dwRollbackId) == 5974);
static_assert(sizeof(ClientActionListRecord) == 5978);

#pragma pack(pop)
