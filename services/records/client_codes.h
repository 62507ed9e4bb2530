// client_codes.h: the status, installation and platform codes that the
// client records carry (ClientListRecord, ClientTableRecord and the agent
// records). The database layer sets them; the pages only test them.
#pragma once

#include <cstdint>

// The 32-bit status word of a client.
namespace ClientStatusFlags {
inline constexpr uint32_t kOnline = 0x01;
// Wins over kOnline: a client with both bits set is not connected.
inline constexpr uint32_t kDisconnected = 0x02;
// First and second selection marks of the client-selection page.
inline constexpr uint32_t kSelectionMark1 = 0x10;
inline constexpr uint32_t kRoamingOnline = 0x20;
inline constexpr uint32_t kSelectionMark2 = 0x80;
// The client is left off the patch-exclusion page.
inline constexpr uint32_t kPatchExcluded = 0x200;
}  // namespace ClientStatusFlags

// The 32-bit installation word of a client.
namespace ClientInstallFlags {
inline constexpr uint32_t kAvInstalled = 0x01;
// A second installation mark; the pages only show it through the
// installation code, its meaning is the database layer's.
inline constexpr uint32_t kSecondMark = 0x02;
// Left out of the selection pages and of the remote-uninstall list.
inline constexpr uint32_t kNotSelectable = 0x04;
inline constexpr uint32_t kTuneupAvailable = 0x08;
}  // namespace ClientInstallFlags

// The signed 16-bit OS platform code. Only Windows has a name of its own;
// the pages accept platform 2 where they accept any non-Windows client.
namespace OsPlatform {
inline constexpr int16_t kWindows = 0;
inline constexpr int16_t kOther1 = 1;
inline constexpr int16_t kOther2 = 2;
}  // namespace OsPlatform

// Bit 0 of ClientListRecord::byRoaming.
inline constexpr uint8_t kClientRoamingBit = 0x01;

// A client is connected when it is not marked disconnected and is online,
// directly or through the roaming platform.
constexpr bool IsClientConnected(uint32_t statusFlags) {
  return (statusFlags & ClientStatusFlags::kDisconnected) == 0 &&
         (statusFlags & (ClientStatusFlags::kOnline | ClientStatusFlags::kRoamingOnline)) != 0;
}
