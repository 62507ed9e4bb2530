// signin_handlers.cpp: signing in, the payload key of a signed-in page, and
// signing out.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/page_answer.h"
#include "common/page_header.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/admin_accounts.h"
#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"
#include "services/ledger.h"
#include "services/store/store.h"
#include "signin/hash_slots.h"
#include "signin/signin_cgi.h"

namespace {

// Message ids of msgcatalog.tsv.
constexpr uint32_t kMsgSignedIn = 3300;
constexpr uint32_t kMsgSignInFailed = 3301;
constexpr uint32_t kMsgSignInLockedOut = 3302;
constexpr uint32_t kMsgSignedOut = 3303;

std::u16string Wide(std::string_view text) {
  return platform::Utf8ToUtf16(std::string(text));
}

void SlowDown() {
  const int64_t ms = consoleconfig::ClampedInt(accounts::kSigninFailureDelayMs,
                                               accounts::kDefaultSigninFailureDelayMs, 0, 10000);
  if (ms > 0) usleep(static_cast<useconds_t>(ms * 1000));
}

// CheckSignIn's turn to hash: one of the console's hashing slots, held in
// *context until the handler returns.
bool TakeSlot(void* context) {
  auto* held = static_cast<std::unique_ptr<platform::NamedMutex>*>(context);
  const int64_t slots =
      consoleconfig::ClampedInt(signin::kSigninHashSlots, signin::kDefaultSigninHashSlots, 1, 64);
  const int64_t waitMs = consoleconfig::ClampedInt(signin::kSigninHashWaitMs,
                                                   signin::kDefaultSigninHashWaitMs, 0, 60000);
  *held = signin::TakeHashSlot(hostpaths::Dir(hostpaths::kRunDir), static_cast<int>(slots),
                               std::chrono::milliseconds(waitMs));
  if (!*held)
    TRACE_WARN("Sign-in refused: no hashing slot within %lld ms.", static_cast<long long>(waitMs));
  return *held != nullptr;
}

// "<Result>word</Result>" inside <SignIn>.
int SignInResult(pagekit::XmlAnswer& answer, pagekit::FixedText result) {
  answer << "<SignIn><Result>" << result << "</Result></SignIn>";
  return 0;
}

}  // namespace

CSignInCgi::CSignInCgi() {
  const char* method = getenv("REQUEST_METHOD");
  post_ = method && strcasecmp(method, "POST") == 0;
  if (const char* site = getenv("HTTP_SEC_FETCH_SITE")) fetchSite_ = site;
  if (const char* origin = getenv("HTTP_ORIGIN")) origin_ = origin;
  if (const char* host = getenv("HTTP_HOST")) host_ = host;
  const char* https = getenv("HTTPS");
  https_ =
      (https && strcasecmp(https, "on") == 0) || consoleconfig::Int(consoleconfig::kHttps, 0) == 1;
}

void CSignInCgi::ResponseHTTPHeader(const CommandRow* row) {
  // A command without a row still gets a header; the handlers write theirs.
  if (!row) PrintStandardHttpHeader();
}

std::string CSignInCgi::CookieAttributes() const {
  return std::string("; Path=/cgi-bin/; HttpOnly; SameSite=Strict") + (https_ ? "; Secure" : "");
}

bool CSignInCgi::FromOwnPages() const {
  // Browsers send Sec-Fetch-Site with every request: "same-origin" from the
  // console's pages, "none" when the administrator typed or bookmarked it.
  if (fetchSite_ && *fetchSite_ != "same-origin" && *fetchSite_ != "none") return false;
  // Origin, which browsers send with every POST, must be this server's.
  if (origin_) {
    if (!host_ || host_->empty() || host_->size() > 300) return false;
    if (*origin_ != "https://" + *host_ && *origin_ != "http://" + *host_) return false;
  }
  // Neither: not a browser (a script with the password), or one too old to
  // tell; its cookie is SameSite=Strict all the same.
  return true;
}

void CSignInCgi::WriteHeader(const std::string& cookieLine) {
  PrintAnswerHeader("Content-Type: text/xml", cookieLine);
}

int CSignInCgi::SignIn() {
  // A password never travels in a query string (logs, history): name and
  // password count only from the POST body.
  const std::string user = BodyValue("user");
  const std::string password = BodyValue("password");
  const std::string source = remoteAddr_.substr(0, 64);
  // Another site's page must not spend the account's lock-out (nor replace
  // the cookie): refused before any lock-out count or hashing.
  if (!FromOwnPages()) {
    WriteHeader({});
    pagekit::XmlAnswer answer;
    answer.Declaration();
    TRACE_WARN("Sign-in refused: a post from another site.");
    return SignInResult(answer, "refused");
  }
  if (!post_ || user.empty() || user.size() > accounts::kMaxUserName || password.empty() ||
      password.size() > accounts::kMaxPassword) {
    WriteHeader({});
    pagekit::XmlAnswer answer;
    answer.Declaration();
    TRACE_WARN("Sign-in refused: not a POST, or a name or password outside its bounds.");
    return SignInResult(answer, "refused");
  }
  uint16_t userType = 1;
  std::unique_ptr<platform::NamedMutex> hashSlot;
  const accounts::SignInResult result = accounts::CheckSignIn(
      user, password, source, accounts::ConfiguredLockout(), &userType, &TakeSlot, &hashSlot);
  hashSlot.reset();
  if (result != accounts::SignInResult::kAccepted) {
    if (result == accounts::SignInResult::kUnreachable) {
      WriteHeader({});
      pagekit::XmlAnswer answer;
      answer.Declaration();
      return answer.FalseOrUnreachable(store::kErrUnreachable, "CheckSignIn() failed.");
    }
    const bool locked = result == accounts::SignInResult::kLockedOut;
    WriteConsoleEvent(locked ? kMsgSignInLockedOut : kMsgSignInFailed, {Wide(user), Wide(source)});
    SlowDown();
    WriteHeader({});
    pagekit::XmlAnswer answer;
    answer.Declaration();
    return locked ? SignInResult(answer, "lockedout") : SignInResult(answer, "refused");
  }
  const int64_t ttl =
      consoleconfig::Int(consoleconfig::kSessionTtl, consoleconfig::kDefaultSessionTtl);
  int32_t session = 0;
  std::string secret;
  uint32_t error = store::kOk;
  char* keyText = nullptr;
  if (!docwalk::NewCookieSession(user, userType, ttl, &session, &secret, &error) ||
      !DBGetORBKeyValue(ledger::kPayloadKeyNumber, &keyText, &error)) {
    if (session > 0) docwalk::EndLoginSession(session, nullptr);
    WriteHeader({});
    pagekit::XmlAnswer answer;
    answer.Declaration();
    return answer.FalseOrUnreachable(error, "The session or the payload key failed.");
  }
  const OrbKey key(keyText);
  WriteConsoleEvent(kMsgSignedIn, {Wide(user), Wide(source)});
  WriteHeader(std::string("Set-Cookie: ") + docwalk::kSessionCookieName + "=" + secret +
              CookieAttributes() + "\n");
  pagekit::XmlAnswer answer;
  answer.Declaration();
  answer << "<SignIn><Result>ok</Result>";
  answer.Element("Session", session);
  answer.Element("User", pagekit::Utf8(user));
  answer.Element("Key", pagekit::Utf8(key.get()));
  answer << "</SignIn>";
  return 1;
}

int CSignInCgi::SessionKey() {
  WriteHeader({});
  // Only a signed-in session (whose cookie the check has just seen) gets the
  // key; a session number made for scripts alone does not.
  if (!docwalk::SessionHasSecret(sessionNumber_)) return PrintTimeoutResponse();
  pagekit::XmlAnswer answer;
  answer.Declaration();
  char* keyText = nullptr;
  uint32_t error = store::kOk;
  if (!DBGetORBKeyValue(ledger::kPayloadKeyNumber, &keyText, &error))
    return answer.FalseOrUnreachable(error, "DBGetORBKeyValue() failed.");
  const OrbKey key(keyText);
  char16_t name[260] = {};
  GetLoginUserName(sessionNumber_, name, 260);
  answer << "<SessionKey>";
  answer.Element("Session", sessionNumber_);
  answer.Element("User", std::u16string_view(name));
  answer.Element("Key", pagekit::Utf8(key.get()));
  answer << "</SessionKey>";
  return 1;
}

int CSignInCgi::SignOut() {
  if (!post_ || !FromOwnPages()) {
    WriteHeader({});
    pagekit::XmlAnswer answer;
    answer.Declaration();
    return answer.False("Sign-out refused: not a POST, or a post from another site.");
  }
  char16_t name[260] = {};
  GetLoginUserName(sessionNumber_, name, 260);
  uint32_t error = store::kOk;
  const bool ended = docwalk::EndLoginSession(sessionNumber_, &error);
  WriteHeader(std::string("Set-Cookie: ") + docwalk::kSessionCookieName + "=" + CookieAttributes() +
              "; Max-Age=0\n");
  pagekit::XmlAnswer answer;
  answer.Declaration();
  if (!ended) return answer.FalseOrUnreachable(error, "EndLoginSession() failed.");
  WriteConsoleEvent(kMsgSignedOut, {std::u16string_view(name)});
  return answer.True();
}
