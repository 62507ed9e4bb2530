// inventory_internal.h: what the inventory library's files share: the
// kinds of device and address rows, and versions as the store keeps them.
// Not for the programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/records/asset_records.h"

namespace inventory::internal {

// asset_devices.kind
enum DeviceKind : int { kVideo = 1, kSound = 2, kOptical = 3, kMonitor = 4, kPrinter = 5 };
// asset_adapter_addresses.kind
enum AddressKind : int {
  kIpv4 = 1,
  kIpv6 = 2,
  kSubnetMask = 3,
  kIpv4Gateway = 4,
  kIpv6Gateway = 5,
  kIpv4Dns = 6,
  kIpv6Dns = 7,
  kWins = 8,
};

// "10.0.19045" into its parts, the missing ones kAssetNoVersionPart; false
// for text that is not up to four dot-separated numbers below 2^32 - 1
// (the empty text is a version with no part).
bool ParseVersion(std::string_view text, AssetVersion* version);
// The parts up to the first missing one, joined with dots.
std::string VersionText(const AssetVersion& version);

}  // namespace inventory::internal
