// crc32.h: the reflected CRC-32 of ZIP and zlib (polynomial 0xEDB88320,
// initial value all ones, final complement), used to stamp the agent
// configuration file in its upgrade manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Continues `crc` (0 to start) over `data`.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);
// False when the file cannot be opened or read.
bool Crc32OfFile(const std::string& path, uint32_t* crc);

}  // namespace platform
