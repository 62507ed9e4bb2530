// fuzz_payload.cpp: the encrypted request document: Base64, the cipher and
// its padding, and the URL decoding after it, through OpenPayload as the
// request object calls it once it holds the payload key.
//
// The first byte picks what the rest is: received text (anything a client
// may send in exml/ejson), or a plaintext a page encrypts, which must come
// back from the receiver exactly as it would from the page's own encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/request_payload.h"
#include "common/text_cipher.h"
#include "common/url_encode.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  if (mode & 1) {
    // A page's request: URL-encoded, encrypted, Base64.
    const std::string plaintext(rest.substr(0, rest.find('\0')));
    std::string sent;
    FUZZ_REQUIRE(EncryptData(kKey, UrlEncode(plaintext), sent));
    std::string document;
    FUZZ_REQUIRE(OpenPayload(kKey, sent, document));
    FUZZ_REQUIRE(document == plaintext);
    std::string decoded;
    FUZZ_REQUIRE(Base64Encoder::Decode(Base64Encoder::Encode(rest), decoded) || rest.empty());
    FUZZ_REQUIRE(decoded == rest);
    return 0;
  }

  // Received text under the console's key, and under a key taken from it.
  std::string document = "untouched";
  if (!rest.empty() && !OpenPayload(kKey, rest, document)) FUZZ_REQUIRE(document == "untouched");
  if (mode & 2) {
    // The key schedule is most of an input's cost: a key of the input's own
    // bytes only every other time.
    const std::string key(rest.substr(0, mode % 64));
    std::string plaintext;
    DecryptData(key, rest, plaintext);
  }
  std::string bytes;
  Base64Encoder::Decode(rest, bytes);
  FUZZ_REQUIRE(bytes.size() <= (rest.size() + 3) / 4 * 3);
  return 0;
}
