// access_code_test.cpp: making and reading temporary access codes without a
// console: the minute rounding, what a code carries across the minute
// cycle, and that neither another secret nor another GUID reads it.
#include "services/access_code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using accesscode::CheckAccessCode;
using accesscode::DeriveCode;

constexpr int64_t kMinute = 60;
constexpr int64_t kCycle = 46656 * kMinute;  // minutes a code's deadline repeats after
constexpr int64_t kBase = 1767261600;        // 2026-01-01 10:00:00 UTC
const std::string kSecret = "s3cretS3cretS3cretS3cretS3cret00";

TEST(AccessCode, RoundsToTheNearestMinute) {
  const struct {
    int64_t in, out;
  } cases[] = {
      {kBase, kBase},
      {kBase + 30, kBase},
      {kBase + 31, kBase + kMinute},
      {kBase + 59, kBase + kMinute},
      {kBase - 1, kBase},
      {-31, -kMinute},
      {-30, -kMinute},
      {-29, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(accesscode::RoundToMinute(c.in), c.out);
  }
}

TEST(AccessCode, KeepsLettersAndDigitsOfTheGuid) {
  EXPECT_EQ(accesscode::KeptGuidChars("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
            "6F9619FF8B86D011B42D00C04FC964FF");
  EXPECT_EQ(accesscode::KeptGuidChars(std::string(40, 'a') + "-"), std::string(32, 'a'));
  EXPECT_EQ(accesscode::KeptGuidChars("{-}"), "");
}

// Every accepted duration, deadlines around the cycle's wrap and a code read
// long before or after its deadline (half a cycle is the limit).
TEST(AccessCode, CodeCarriesDeadlineAndDuration) {
  const std::string guid = "{AB-12}";
  const int64_t wrap = (kBase / kCycle + 1) * kCycle;  // a deadline minute of cycle 0
  for (uint32_t minutes : {15u, 30u, 45u, 60u, 90u, 120u, 150u, 180u, 240u, 300u}) {
    for (int64_t deadline : {kBase, wrap - kMinute, wrap, wrap + kMinute}) {
      SCOPED_TRACE(std::to_string(minutes) + " " + std::to_string(deadline));
      const std::string code = DeriveCode(kSecret, guid, deadline, minutes);
      ASSERT_EQ(code.size(), accesscode::kCodeChars);
      EXPECT_EQ(code.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
      for (int64_t now : {deadline - 300 * kMinute, deadline, deadline + kCycle / 2 - kMinute,
                          deadline - kCycle / 2 + kMinute}) {
        const auto read = CheckAccessCode(kSecret, guid, code, now);
        ASSERT_TRUE(read.has_value()) << now;
        EXPECT_EQ(read->deadline, deadline);
        EXPECT_EQ(read->accessMinutes, minutes);
      }
      std::string lower = code;
      for (char& ch : lower) ch = static_cast<char>(tolower(ch));
      EXPECT_TRUE(CheckAccessCode(kSecret, "AB12", lower, deadline).has_value());
    }
  }
}

TEST(AccessCode, OnlyItsSecretAndClientReadIt) {
  const std::string code = DeriveCode(kSecret, "{AB-12}", kBase, 60);
  const struct {
    const char* name;
    std::string secret, guid, code;
  } refused[] = {
      {"other_secret", kSecret + "x", "{AB-12}", code},
      {"other_client", kSecret, "{AB-13}", code},
      {"case_of_the_guid_counts", kSecret, "{ab-12}", code},
      {"short", kSecret, "{AB-12}", code.substr(0, 9)},
      {"not_the_alphabet", kSecret, "{AB-12}", code.substr(0, 9) + "-"},
      {"empty_secret", "", "{AB-12}", code},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CheckAccessCode(c.secret, c.guid, c.code, kBase).has_value());
  }
  // Changing any one character breaks it.
  for (size_t i = 0; i < code.size(); ++i) {
    std::string altered = code;
    altered[i] = altered[i] == 'Z' ? '0' : 'Z';
    EXPECT_FALSE(CheckAccessCode(kSecret, "{AB-12}", altered, kBase).has_value()) << i;
  }
  // Neighbouring deadlines and durations give unrelated codes.
  std::set<std::string> codes;
  for (int64_t d = 0; d < 50; ++d)
    for (uint32_t minutes : {15u, 30u})
      codes.insert(DeriveCode(kSecret, "{AB-12}", kBase + d * kMinute, minutes));
  EXPECT_EQ(codes.size(), 100u);
}

TEST(AccessCode, RefusesWhatItCannotKey) {
  EXPECT_EQ(DeriveCode(kSecret, "{AB-12}", kBase, 20), "");
  EXPECT_EQ(DeriveCode(kSecret, "{--}", kBase, 60), "");
  EXPECT_EQ(DeriveCode("", "{AB-12}", kBase, 60), "");
  char buffer[11] = "untouched";
  EXPECT_FALSE(GenerateOTP("{AB-12}", 60, 30, buffer, 10));
  EXPECT_FALSE(GenerateOTP("{AB-12}", 60, 31, buffer, sizeof buffer));
  EXPECT_FALSE(GenerateOTP(nullptr, 60, 30, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "untouched");
}

}  // namespace
