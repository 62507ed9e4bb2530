// blowfish.h: the Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1
// to 56 bytes) and its use in ECB mode over whole 8-byte blocks with the
// console's padding: p bytes of value p (1..8) make the length a multiple of
// 8. A block is read as two 32-bit halves, bytes 0-3 the left and bytes 4-7
// the right, each most significant byte first, and written back the same way.
// Base64 and the key's origin are the business of common/text_cipher.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class BlowFish {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr size_t kMaxKeyLength = 56;

  // The initial state (the hexadecimal digits of pi), not yet keyed: Encrypt
  // and Decrypt fail until SetKey has succeeded.
  BlowFish();
  // Wipes the keyed state: it is as secret as the key.
  ~BlowFish();
  BlowFish(const BlowFish&) = delete;
  BlowFish& operator=(const BlowFish&) = delete;

  // The standard key schedule over `key`. Bytes past the 56th are ignored
  // (an information trace says so). An empty key is refused with an error
  // trace and false, and leaves the state as it was.
  bool SetKey(std::string_view key);

  // Encrypt's output length for `inputLength` plaintext bytes: the next
  // multiple of 8 above it (a multiple of 8 gains a whole block of padding).
  static size_t GetOutputLength(size_t inputLength);

  // Pads `input` and encrypts it block by block into `output`. False (output
  // untouched, an error trace) when the state is not keyed.
  bool Encrypt(std::string_view input, std::string& output) const;

  // Decrypts `input` block by block and strips the padding: `output` is the
  // decrypted bytes less the last p, p being the value of the last byte; the
  // other padding bytes are not examined. False (output untouched, one error
  // trace) when the state is not keyed, when the input is empty or not a
  // multiple of 8 bytes, or when p is 0 or above 8.
  bool Decrypt(std::string_view input, std::string& output) const;

  // One 8-byte block; `in` and `out` may be the same buffer. Only meaningful
  // on a keyed state.
  void EncryptBlock(const unsigned char* in, unsigned char* out) const;
  void DecryptBlock(const unsigned char* in, unsigned char* out) const;

 private:
  uint32_t Round(uint32_t x) const;
  void EncipherHalves(uint32_t& left, uint32_t& right) const;
  void DecipherHalves(uint32_t& left, uint32_t& right) const;

  uint32_t p_[18];
  uint32_t s_[4][256];
  bool keyed_ = false;
};
