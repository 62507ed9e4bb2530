// access_code.cpp: making and reading temporary access codes (layout in
// access_code.h).
#include "services/access_code.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "services/ledger.h"

namespace accesscode {
namespace {

constexpr uint32_t kDurations[] = {15, 30, 45, 60, 90, 120, 150, 180, 240, 300};
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint64_t kBase = 36;
constexpr size_t kTagChars = 6;
constexpr size_t kBodyChars = kCodeChars - kTagChars;
constexpr uint64_t kTagRange = kBase * kBase * kBase * kBase * kBase * kBase;  // 36^6
constexpr uint64_t kBodyRange = kBase * kBase * kBase * kBase;                 // 36^4
constexpr int64_t kMinuteCycle = kBase * kBase * kBase;                        // 46656 minutes
constexpr uint64_t kDurationCount = std::size(kDurations);
static_assert(kMinuteCycle * kDurationCount <= kBodyRange);

int DurationIndex(uint32_t minutes) {
  for (size_t i = 0; i < kDurationCount; ++i)
    if (kDurations[i] == minutes) return static_cast<int>(i);
  return -1;
}

// The first eight bytes of HMAC-SHA-256(secret, message), big-endian.
uint64_t Mac(std::string_view secret, const std::string& message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
       &length);
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
  OPENSSL_cleanse(digest.data(), digest.size());
  return value;
}

std::string Digits(uint64_t value, size_t count) {
  std::string text(count, '0');
  for (size_t i = count; i-- > 0; value /= kBase) text[i] = kAlphabet[value % kBase];
  return text;
}

// The value of base-36 text; nothing for a character outside the alphabet.
std::optional<uint64_t> Value(std::string_view text) {
  uint64_t value = 0;
  for (const char c : text) {
    const char* at = strchr(kAlphabet, toupper(static_cast<unsigned char>(c)));
    if (!c || !at || !*at) return std::nullopt;
    value = value * kBase + static_cast<uint64_t>(at - kAlphabet);
  }
  return value;
}

std::string Tag(std::string_view secret, const std::string& kept, int64_t deadline,
                uint32_t accessMinutes) {
  return Digits(Mac(secret, "code|" + kept + "|" + std::to_string(deadline) + "|" +
                                std::to_string(accessMinutes)) %
                    kTagRange,
                kTagChars);
}

uint64_t Pad(std::string_view secret, const std::string& kept, const std::string& tag) {
  return Mac(secret, "pad|" + kept + "|" + tag) % kBodyRange;
}

}  // namespace

bool IsAcceptedDuration(uint32_t minutes) {
  return DurationIndex(minutes) >= 0;
}

std::string KeptGuidChars(std::string_view guid) {
  std::string kept;
  for (const char c : guid) {
    if (kept.size() == kKeptGuidChars) break;
    if (isalnum(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

int64_t RoundToMinute(int64_t seconds) {
  int64_t minute = seconds / 60, rest = seconds % 60;
  if (rest < 0) {
    --minute;
    rest += 60;
  }
  return (rest > 30 ? minute + 1 : minute) * 60;
}

std::string DeriveCode(std::string_view secret, std::string_view guid, int64_t deadline,
                       uint32_t accessMinutes) {
  const std::string kept = KeptGuidChars(guid);
  const int index = DurationIndex(accessMinutes);
  if (secret.empty() || kept.empty() || index < 0) return {};
  const std::string tag = Tag(secret, kept, deadline, accessMinutes);
  int64_t cycleMinute = (deadline / 60) % kMinuteCycle;
  if (cycleMinute < 0) cycleMinute += kMinuteCycle;
  const uint64_t body =
      static_cast<uint64_t>(cycleMinute) * kDurationCount + static_cast<uint64_t>(index);
  return tag + Digits((body + Pad(secret, kept, tag)) % kBodyRange, kBodyChars);
}

std::optional<CodeContents> CheckAccessCode(std::string_view secret, std::string_view guid,
                                            std::string_view code, int64_t now) {
  const std::string kept = KeptGuidChars(guid);
  if (secret.empty() || kept.empty() || code.size() != kCodeChars) return std::nullopt;
  const std::optional<uint64_t> tagValue = Value(code.substr(0, kTagChars));
  const std::optional<uint64_t> masked = Value(code.substr(kTagChars));
  if (!tagValue || !masked) return std::nullopt;
  const std::string tag = Digits(*tagValue, kTagChars);
  const uint64_t body = (*masked + kBodyRange - Pad(secret, kept, tag)) % kBodyRange;
  if (body >= kMinuteCycle * kDurationCount) return std::nullopt;
  CodeContents contents;
  contents.accessMinutes = kDurations[body % kDurationCount];
  const int64_t cycleMinute = static_cast<int64_t>(body / kDurationCount);
  // The deadline of that minute of the cycle nearest to now.
  const int64_t nowMinute = now / 60;
  int64_t best = nowMinute - ((nowMinute % kMinuteCycle) + kMinuteCycle) % kMinuteCycle +
                 cycleMinute - kMinuteCycle;
  for (int64_t candidate = best + kMinuteCycle; candidate <= best + 2 * kMinuteCycle;
       candidate += kMinuteCycle)
    if (std::llabs(candidate - nowMinute) < std::llabs(best - nowMinute)) best = candidate;
  contents.deadline = best * 60;
  const std::string expected = Tag(secret, kept, contents.deadline, contents.accessMinutes);
  if (CRYPTO_memcmp(expected.data(), tag.data(), kTagChars) != 0) return std::nullopt;
  return contents;
}

std::string ReadSecret(uint32_t* error) {
  char* text = nullptr;
  if (!DBGetORBKeyValue(kSecretKeyNumber, &text, error)) return {};
  const OrbKey key(text);
  return std::string(key.get());
}

}  // namespace accesscode

bool GenerateOTP(const char* clientGuid, uint32_t accessDuration, uint32_t activationDuration,
                 char* code, size_t codeSize) {
  if (!clientGuid || !code || codeSize < accesscode::kCodeChars + 1 ||
      !accesscode::IsAcceptedDuration(accessDuration) ||
      !accesscode::IsAcceptedDuration(activationDuration))
    return false;
  uint32_t error = 0;
  std::string secret = accesscode::ReadSecret(&error);
  const int64_t deadline = accesscode::RoundToMinute(static_cast<int64_t>(time(nullptr))) +
                           int64_t{activationDuration} * 60;
  const std::string derived = accesscode::DeriveCode(secret, clientGuid, deadline, accessDuration);
  OPENSSL_cleanse(secret.data(), secret.size());
  if (derived.size() != accesscode::kCodeChars) return false;
  memcpy(code, derived.c_str(), accesscode::kCodeChars + 1);
  return true;
}
