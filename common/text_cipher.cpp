// text_cipher.cpp: Base64 and the encrypted-text calls over BlowFish.
#include "common/text_cipher.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/blowfish.h"
#include "common/trace.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> 6-bit value; everything outside the alphabet is 63.
constexpr std::array<unsigned char, 256> kValues = [] {
  std::array<unsigned char, 256> values{};
  values.fill(63);
  for (unsigned char i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

// The key as the database hands it out: a C string, whatever follows a NUL
// is not part of it.
std::string_view KeyBytes(std::string_view key) {
  return key.substr(0, key.find('\0'));
}

}  // namespace

std::string Base64Encoder::Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint32_t v = (uint32_t{b[i]} << 16) | (rest == 2 ? uint32_t{b[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool Base64Encoder::Decode(std::string_view text, std::string& out) {
  if (text.empty()) return false;
  // The output grows with the text itself, so a text whose length is not a
  // multiple of 4 (its last group completed with "A") cannot overrun it.
  std::string decoded;
  decoded.reserve((text.size() + 3) / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    char c[4];
    for (size_t k = 0; k < 4; ++k) c[k] = i + k < text.size() ? text[i + k] : 'A';
    uint32_t v[4];
    for (size_t k = 0; k < 4; ++k) v[k] = kValues[static_cast<unsigned char>(c[k])];
    decoded.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (c[2] != '=') decoded.push_back(static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)));
    if (c[3] != '=') decoded.push_back(static_cast<char>(((v[2] & 0x03) << 6) | v[3]));
  }
  out = std::move(decoded);
  return true;
}

bool DecryptData(std::string_view key, std::string_view text, std::string& out) {
  TRACE_DETAIL("Entry...");
  key = KeyBytes(key);
  if (key.empty()) {
    TRACE_ERROR("Invalid parameter...");
    return false;
  }
  if (text.empty()) {
    TRACE_ERROR("Input string is empty.");
    out.clear();
    return true;
  }
  BlowFish cipher;
  cipher.SetKey(key);
  std::string decoded;
  if (!Base64Encoder::Decode(text, decoded)) {
    TRACE_ERROR("encoder.Decode() failed.");
    return false;
  }
  std::string plain;
  if (!cipher.Decrypt(decoded, plain)) {
    TRACE_ERROR("BlowFish.Decrypt() failed.");
    return false;
  }
  if (const size_t nul = plain.find('\0'); nul != std::string::npos) plain.resize(nul);
  out = std::move(plain);
  TRACE_DETAIL("Exit.");
  return true;
}

bool DecryptData(const char* key, std::string_view text, std::string& out) {
  return DecryptData(std::string_view(key ? key : ""), text, out);
}

bool EncryptData(std::string_view key, std::string_view plaintext, std::string& out) {
  key = KeyBytes(key);
  if (key.empty()) {
    TRACE_ERROR("Invalid parameter...");
    return false;
  }
  BlowFish cipher;
  cipher.SetKey(key);
  std::string encrypted;
  if (!cipher.Encrypt(plaintext, encrypted)) return false;
  out = Base64Encoder::Encode(encrypted);
  return true;
}
