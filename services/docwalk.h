// docwalk.h: the console's page and login-session services.
//
// Login sessions live in the database: a random positive 31-bit number, the
// user's name and type, and an expiry that slides forward by the session's
// idle time on a successful check once a tenth of it (at least a minute)
// has passed since the last slide; other checks only read. A signed-in
// session (one with a cookie secret) also ends session_max_lifetime after
// it was opened, however busy.
//
// Escaping, one helper per kind of place an answer puts text:
// - EscapePageText: XML element text or attribute value, single- or
//   double-quoted. & < > ' " become entities; every character XML 1.0 does
//   not allow (C0 controls other than tab, CR and LF, U+FFFE, U+FFFF and
//   unpaired surrogates) becomes U+FFFD.
// - EscapeListText: one item of a script-array literal in single quotes,
//   inside a <script> block. \ ' " become \\ \' \"; CR, LF, U+2028 and U+2029
//   become \r \n \u2028 \u2029; other control characters and '<' become
//   \xHH, so neither "</script>" nor "<!--" can appear in the output.
// Both cut their result to the destination at a whole character, never
// inside an entity, an escape or a UTF-8 sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Non-zero when `session` names a live login session; the check also moves
// the session's expiry forward. A session opened by signing in carries a
// cookie secret and passes only with that secret (`secret`, the cookie's
// value, compared in constant time); a session opened for scripts has none
// and passes on its number.
int CheckLoginSession(int32_t session, std::string_view secret = {});

bool GetUserType(int32_t session, uint16_t* userType);
bool GetLoginUserName(int32_t session, char16_t* buffer, uint32_t size);

// `destBytes` is the destination's size in bytes (520 or 2048).
bool EscapePageText(const char16_t* text, char16_t* dest, uint32_t destBytes);
// `destSize` is the destination's size in bytes (260).
bool EscapeListText(const char16_t* text, char* dest, uint32_t destSize);

// Session administration for consolectl. Each reports a store error number.
namespace docwalk {

struct SessionInfo {
  int32_t id = 0;
  std::string userName;
  uint16_t userType = 0;
  int64_t ttlSeconds = 0;
  int64_t createdAt = 0;
  int64_t expiresAt = 0;
};

// A ttlSeconds above consoleconfig::kMaxSessionTtl is cut to it.
bool NewLoginSession(const std::string& userName, uint16_t userType, int64_t ttlSeconds,
                     int32_t* session, uint32_t* error);
bool EndLoginSession(int32_t session, uint32_t* error);
// Ends every session of the account `userName` (signed-in or for scripts),
// within whatever transaction the caller has open.
bool EndUserSessions(std::string_view userName, uint32_t* error);
bool ListLoginSessions(std::vector<SessionInfo>& sessions, uint32_t* error);

// The cookie that carries a signed-in session's secret: 64 hex characters
// (256 random bits). Only its SHA-256 is stored.
inline constexpr const char* kSessionCookieName = "console_secret";
inline constexpr size_t kSessionSecretChars = 64;
// Opens a session like NewLoginSession with a fresh secret, handed out in
// *secret.
bool NewCookieSession(const std::string& userName, uint16_t userType, int64_t ttlSeconds,
                      int32_t* session, std::string* secret, uint32_t* error);
// Whether a live `session` has a cookie secret (a signed-in session).
bool SessionHasSecret(int32_t session);
// The value of cookie `name` in a Cookie header; empty when absent.
std::string CookieValue(std::string_view header, std::string_view name);

// UTF-8 conveniences over the two escapers, without a length limit.
std::u16string EscapePage(std::u16string_view text);
std::string EscapeList(std::u16string_view text);

}  // namespace docwalk
