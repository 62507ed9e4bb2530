// md5.h: the MD5 message digest (RFC 1321), used to stamp the agent
// configuration file in its upgrade manifest. Incremental (Init, Update,
// Final) or over a whole buffer or file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
 public:
  Md5() { Init(); }
  void Init();
  void Update(const void* data, size_t length);
  // Appends the padding and the bit length; the digest is then Digest().
  void Final();
  const Md5Digest& Digest() const { return digest_; }

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bits_ = 0;
  uint8_t buffer_[64];
  Md5Digest digest_{};
};

Md5Digest Md5OfBuffer(const void* data, size_t length);
// False when the file cannot be opened or read; it is read in binary mode.
bool Md5OfFile(const std::string& path, Md5Digest* digest);
// 32 lower-case hex digits.
std::string Md5Hex(const Md5Digest& digest);

}  // namespace platform
