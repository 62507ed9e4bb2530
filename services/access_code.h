// access_code.h: temporary access codes. A code grants a client access for
// a number of minutes once it is activated before a deadline; the console
// makes it (GenerateOTP) and the checking side reads back which deadline and
// duration it carries (CheckAccessCode, `consolectl access-code verify`).
//
// A code is 10 characters of 0-9 and A-Z: six characters of an
// HMAC-SHA-256 tag keyed with the console's access-code secret (key 3,
// made by `consolectl init`) over the client GUID's letters and digits, the
// deadline and the access duration, then four characters carrying the
// deadline's minute (modulo 46656 minutes, about 32 days) and the duration,
// masked with a second keyed value. Without the secret a code can be neither
// made nor read, whatever one knows of the GUID and the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace accesscode {

// Key number of the console's access-code secret in the key table (ledger).
inline constexpr uint32_t kSecretKeyNumber = 3;
inline constexpr size_t kCodeChars = 10;
// Letters and digits of a GUID that a code covers.
inline constexpr size_t kKeptGuidChars = 32;

// 15, 30, 45, 60, 90, 120, 150, 180, 240 and 300 minutes.
bool IsAcceptedDuration(uint32_t minutes);

// The letters and digits of `guid` in order, at most kKeptGuidChars.
std::string KeptGuidChars(std::string_view guid);

// `seconds` since the epoch rounded to a whole minute: up when more than 30
// seconds past it, down otherwise.
int64_t RoundToMinute(int64_t seconds);

// The code of `guid` for an activation deadline (seconds since the epoch, a
// whole minute) and an access duration; empty when the duration is not
// accepted, the GUID has no letters or digits, or the secret is empty.
std::string DeriveCode(std::string_view secret, std::string_view guid, int64_t deadline,
                       uint32_t accessMinutes);

struct CodeContents {
  int64_t deadline = 0;  // seconds since the epoch, a whole minute
  uint32_t accessMinutes = 0;
};

// What a code made for `guid` carries, read as of `now` (a deadline is
// taken as the one nearest to `now`); nothing when the code was not made
// with `secret` for this GUID. Letters may be given in either case.
std::optional<CodeContents> CheckAccessCode(std::string_view secret, std::string_view guid,
                                            std::string_view code, int64_t now);

// The console's secret (key 3); empty when it cannot be read (*error says
// why: 11 none stored, 3 the database cannot be reached).
std::string ReadSecret(uint32_t* error);

}  // namespace accesscode

// Writes the code of `clientGuid` for an access of `accessDuration` minutes
// that must be activated within `activationDuration` minutes of now (rounded
// to the minute) into code[codeSize], terminated. False, the buffer
// untouched, for a null argument, codeSize below 11, a duration not
// accepted, a GUID without letters or digits, or no secret to key it with.
bool GenerateOTP(const char* clientGuid, uint32_t accessDuration, uint32_t activationDuration,
                 char* code, size_t codeSize);
