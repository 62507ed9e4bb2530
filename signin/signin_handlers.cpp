// signin_handlers.cpp: signing in, the payload key of a signed-in page, and
// signing out.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/page_answer.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/admin_accounts.h"
#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/ledger.h"
#include "services/store/store.h"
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

// "<Result>word</Result>" inside <SignIn>.
int SignInResult(pagekit::XmlAnswer& answer, pagekit::FixedText result) {
  answer << "<SignIn><Result>" << result << "</Result></SignIn>";
  return 0;
}

}  // namespace

CSignInCgi::CSignInCgi() {
  const char* method = getenv("REQUEST_METHOD");
  post_ = method && strcasecmp(method, "POST") == 0;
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

void CSignInCgi::WriteHeader(const std::string& cookieLine) {
  fputs("Content-Type: text/xml\nCache-Control: no-store\n", stdout);
  if (!cookieLine.empty()) fputs(cookieLine.c_str(), stdout);
  fputs("\n", stdout);
}

int CSignInCgi::SignIn() {
  const std::string user = params_.GetValue("user");
  const std::string password = params_.GetValue("password");
  const std::string source = remoteAddr_.substr(0, 64);
  // A password never travels in a query string (logs, history).
  if (!post_ || user.empty() || user.size() > accounts::kMaxUserName || password.empty() ||
      password.size() > accounts::kMaxPassword) {
    WriteHeader({});
    pagekit::XmlAnswer answer;
    answer.Declaration();
    TRACE_WARN("Sign-in refused: not a POST, or a name or password outside its bounds.");
    return SignInResult(answer, "refused");
  }
  uint16_t userType = 1;
  const accounts::SignInResult result =
      accounts::CheckSignIn(user, password, source, accounts::ConfiguredLockout(), &userType);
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
