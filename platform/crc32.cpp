// crc32.cpp: table-driven, one byte at a time.
#include "platform/crc32.h"

#include <array>
#include <cstdio>
#include <memory>

namespace platform {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool Crc32OfFile(const std::string& path, uint32_t* crc) {
  if (!crc) return false;
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  uint32_t value = 0;
  uint8_t block[1024];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
    value = Crc32(value, block, got);
  if (std::ferror(file.get())) return false;
  *crc = value;
  return true;
}

}  // namespace platform
