// signin_test.cpp: signing in through signin.cgi and what a signed-in
// session requires of the two programs: the cookie secret, the lock-out
// after failed attempts, the key of a reloaded page, sign-out, and the
// accounts of consolectl.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/support/cgi_console.h"

namespace {

using testsupport::CgiAnswer;
using testsupport::CgiConsoleTest;
using testsupport::Environment;
using testsupport::kTimeoutBody;
using testsupport::SplitAnswer;

// The account password SetUp gives alice; tests that need a plain, encoding-free password reset
// alice's to "rightright" through consolectl first.
constexpr const char* kPassword = testsupport::kSigninTestPassword;

// One sign-in's result: the raw answer plus the session number and the cookie secret it handed
// out. Each stays empty when its pattern is absent, and that is how tests tell a refusal from a
// success.
struct SignInAnswer {
  CgiAnswer answer;
  std::string session;  // from <Session>
  std::string secret;   // from the cookie
};

class SignInTest : public CgiConsoleTest {
 protected:
  // Every test starts with one account, alice. The ASSERT ends the test here if consolectl cannot
  // add her.
  void SetUp() override {
    CgiConsoleTest::SetUp();
    const auto add =
        Ctl({"user", "add", "alice", "--password-stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(add.exitCode, 0) << add.err;
  }

  // Runs consolectl with `input` on stdin.
  testsupport::RunResult Ctl(const std::vector<std::string>& args, const std::string& input) {
    // --root goes first, so consolectl works on this test's console tree. The caller's arguments
    // follow it unchanged.
    std::vector<std::string> all = {"--root", console_.root()};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunProgram(testsupport::ConsolectlPath(), all, {}, input);
  }

  // Appends rather than rewrites, so the fixture's own settings stay in place. A test may call it
  // again mid-way to add a setting.
  void Configure(const std::string& lines) {
    std::ofstream(console_.root() + "config/console.conf", std::ios::app) << lines;
  }

  // Builds the smallest CGI environment for a request. A POST carries `params` as a form body with
  // a matching length; any other method carries them as the query string. An empty cookie means no
  // HTTP_COOKIE at all, and no Host, Origin or Sec-Fetch header is ever set, which the "no
  // browser" case below shows signin.cgi accepts.
  CgiAnswer Program(const std::string& program, const std::string& method,
                    const std::string& params, const std::string& cookie,
                    const std::string& address = "127.0.0.1") const {
    Environment env = {{"REQUEST_METHOD", method}, {"REMOTE_ADDR", address}};
    std::string body;
    if (method == "POST") {
      body = params;
      env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
      env["CONTENT_LENGTH"] = std::to_string(body.size());
    } else {
      env["QUERY_STRING"] = params;
    }
    if (!cookie.empty()) env["HTTP_COOKIE"] = cookie;
    return SplitAnswer(console_.RunCgi(console_.root() + program, env, body));
  }

  // Name and password are joined into the body without escaping, so callers pass them already in
  // form encoding. `address` becomes REMOTE_ADDR, which is what the lock-out tests vary.
  SignInAnswer SignIn(const std::string& user, const std::string& password,
                      const std::string& address = "127.0.0.1") const {
    SignInAnswer result;
    result.answer = Program("signin.cgi", "POST",
                            "req=signin&user=" + user + "&password=" + password, "", address);
    std::smatch m;
    // Digits only: a session tag holding anything else leaves `session` empty.
    if (std::regex_search(result.answer.body, m, std::regex("<Session>([0-9]+)</Session>")))
      result.session = m[1];
    // Needs exactly 64 lowercase hex digits followed by ';'. The Set-Cookie line has attributes
    // after the value, so a correct cookie always matches.
    if (std::regex_search(result.answer.header, m, std::regex("console_secret=([0-9a-f]{64});")))
      result.secret = m[1];
    return result;
  }

  // A request of the client manager's that answers the group tree.
  CgiAnswer Groups(const std::string& session, const std::string& cookie) const {
    // Tests only compare its body with kTimeoutBody. A timeout body means hubdesk.cgi did not
    // accept the session and cookie; anything else means it did.
    return Program("hubdesk.cgi", "GET", "req=GetSubGroups&session=" + session, cookie);
  }

  // A POST to signin.cgi with `query` and `body` and the headers in `extra`.
  CgiAnswer SignInPost(const std::string& query, const std::string& body,
                       const Environment& extra = {}) const {
    // Unlike Program, this sends a query string and a body together, so a test can see which of
    // the two signin.cgi reads.
    Environment env = {{"REQUEST_METHOD", "POST"},
                       {"REMOTE_ADDR", "127.0.0.1"},
                       {"QUERY_STRING", query},
                       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}};
    // operator[] overwrites, so `extra` can replace a default as well as add headers such as
    // HTTP_COOKIE.
    for (const auto& [name, value] : extra) env[name] = value;
    return SplitAnswer(console_.RunCgi(console_.root() + "signin.cgi", env, body));
  }

  // Messages in the order Events() gives them, with "" for an event lacking one. Tests read back()
  // as the latest.
  std::vector<std::string> EventMessages() const {
    std::vector<std::string> messages;
    for (const auto& e : Events()) messages.push_back(e.value("message", ""));
    return messages;
  }
};

TEST_F(SignInTest, RightPasswordOpensASessionThatNeedsItsCookie) {
  // Sent as written: '+' and "%20" reach signin.cgi undecoded. Success is expected, so its form
  // decoding has to turn them into kPassword.
  const std::string password = "correct+horse%20battery";
  Configure("signin_failure_delay_ms = 0\n");
  const SignInAnswer in = SignIn("alice", password);
  // ASSERT, because the exact comparisons below are meaningless without a session. out() shows the
  // whole answer on failure.
  ASSERT_FALSE(in.session.empty()) << in.answer.out();
  ASSERT_EQ(in.secret.size(), 64u) << in.answer.header;
  // The cookie is confined to /cgi-bin/, hidden from scripts, and withheld on cross-site requests.
  // The empty line ends the headers.
  EXPECT_EQ(in.answer.header, "Content-Type: text/xml\n" + testsupport::kAnswerHeaderLines +
                                  "Set-Cookie: console_secret=" + in.secret +
                                  "; Path=/cgi-bin/; HttpOnly; SameSite=Strict\n\n");
  EXPECT_EQ(in.answer.body, testsupport::kXmlDecl + "<SignIn><Result>ok</Result><Session>" +
                                in.session + "</Session><User>alice</User><Key>" + Key() +
                                "</Key></SignIn>");

  // Other cookies come first, so the programs must pick console_secret out of a list rather than
  // read the whole header.
  const std::string cookie = "theme=dark; console_secret=" + in.secret;
  EXPECT_NE(Groups(in.session, cookie).body, kTimeoutBody);
  // The number alone, another secret, or the secret of another cookie name
  // is worth nothing.
  for (const std::string& bad :
       {std::string(), "console_secret=" + std::string(64, '0'), "other=" + in.secret,
        "console_secret=" + in.secret.substr(0, 63)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Groups(in.session, bad).body, kTimeoutBody);
  }
  // fieldkit.cgi, and its hand-over of remote-deployment requests, check the
  // cookie as well.
  EXPECT_EQ(
      Program("fieldkit.cgi", "GET", "req=getactivedirsettings&session=" + in.session, "").body,
      kTimeoutBody);
  EXPECT_NE(
      Program("fieldkit.cgi", "GET", "req=getactivedirsettings&session=" + in.session, cookie).body,
      kTimeoutBody);
  EXPECT_EQ(Program("fieldkit.cgi", "GET", "req=1&type=refresh&session=" + in.session, "").body,
            kTimeoutBody);
  EXPECT_NE(Program("fieldkit.cgi", "GET", "req=1&type=refresh&session=" + in.session, cookie).body,
            kTimeoutBody);
  // A session for scripts keeps working on its number alone.
  EXPECT_NE(Groups(std::to_string(console_.NewSession()), "").body, kTimeoutBody);
  // back(): the sign-in must be the latest event, after all the refused requests above.
  EXPECT_EQ(EventMessages().back(), "Administrator alice signed in from 127.0.0.1.");
}

TEST_F(SignInTest, RefusalsLookAlikeAndAreRecorded) {
  Configure("signin_failure_delay_ms = 0\n");
  // bob holds the right password but is disabled, so the third case checks that a disabled account
  // is refused exactly like a wrong password.
  ASSERT_EQ(Ctl({"user", "add", "bob", "--password-stdin"}, std::string(kPassword) + "\n").exitCode,
            0);
  ASSERT_EQ(console_.Consolectl({"user", "disable", "bob"}).exitCode, 0);
  const std::string refused = testsupport::kXmlDecl + "<SignIn><Result>refused</Result></SignIn>";
  struct Case {
    const char* user;
    const char* password;
  };
  // Wrong password, unknown name, disabled account, empty password and empty name. Each must give
  // the same body and no cookie, so the answer reveals which of them it was.
  for (const Case c :
       {Case{"alice", "wrong-password"}, Case{"nobody", "wrong-password"},
        Case{"bob", "correct%20horse%20battery"}, Case{"alice", ""}, Case{"", "wrong-password"}}) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    const SignInAnswer in = SignIn(c.user, c.password);
    EXPECT_EQ(in.answer.body, refused);
    EXPECT_EQ(in.answer.header.find("Set-Cookie"), std::string::npos);
  }
  // A password in a query string is refused, right or not.
  const auto get =
      Program("signin.cgi", "GET", "req=signin&user=bob&password=correct%20horse%20battery", "");
  // The password is right for bob, but bob is disabled, so this case alone cannot show whether the
  // query string or the account caused the refusal.
  EXPECT_EQ(get.body, refused);
  // None of the attempts above, including the GET, may leave a session row.
  EXPECT_EQ(testsupport::SqlInteger("SELECT COUNT(*) FROM login_sessions"), 0);
  const auto messages = EventMessages();
  // Two refused attempts name alice (a wrong and an empty password), yet exactly one failure event
  // is expected, so the empty-password attempt must not produce this message.
  EXPECT_EQ(
      std::count(messages.begin(), messages.end(), "A sign-in as alice from 127.0.0.1 failed."), 1);
  EXPECT_EQ(
      std::count(messages.begin(), messages.end(), "A sign-in as nobody from 127.0.0.1 failed."),
      1);
  // Only the Argon2id string is stored.
  EXPECT_EQ(testsupport::SqlText("SELECT substr(password_hash, 1, 10) FROM admin_accounts "
                                 "WHERE user_name = 'alice'"),
            "$argon2id$\n");
}

TEST_F(SignInTest, LockOutPerAccountAndAddress) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\nsignin_max_failures = 3\n");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SignIn("alice", "wrongwrong").session.empty());
  // The right password still gets "lockedout", so the lock is checked before the password, and a
  // success cannot undo it.
  const SignInAnswer locked = SignIn("alice", "rightright");
  EXPECT_EQ(locked.answer.body,
            testsupport::kXmlDecl + "<SignIn><Result>lockedout</Result></SignIn>");
  EXPECT_EQ(EventMessages().back(),
            "A sign-in as alice from 127.0.0.1 was refused: too many failed attempts.");
  // Another address is not locked out, and its success clears only its own
  // count.
  EXPECT_FALSE(SignIn("alice", "rightright", "10.0.0.9").session.empty());
  EXPECT_TRUE(SignIn("alice", "rightright").session.empty());
  // Once the window has passed, the account signs in again.
  testsupport::SqlRows("UPDATE signin_failures SET failed_at = failed_at - 1000");
  EXPECT_FALSE(SignIn("alice", "rightright").session.empty());
}

TEST_F(SignInTest, KeyOfAReloadedPageAndSignOut) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\n");
  const SignInAnswer in = SignIn("alice", "rightright");
  ASSERT_FALSE(in.session.empty());
  const std::string cookie = "console_secret=" + in.secret;
  // A reloaded page asks for its key again. With the cookie it gets the same session, user and
  // Key() that the sign-in answer gave.
  const auto key = Program("signin.cgi", "GET", "req=sessionkey&session=" + in.session, cookie);
  EXPECT_EQ(key.body, testsupport::kXmlDecl + "<SessionKey><Session>" + in.session +
                          "</Session><User>alice</User><Key>" + Key() + "</Key></SessionKey>");
  // Neither the number alone nor a session for scripts gets the key.
  EXPECT_EQ(Program("signin.cgi", "GET", "req=sessionkey&session=" + in.session, "").body,
            kTimeoutBody);
  const std::string script = std::to_string(console_.NewSession());
  EXPECT_EQ(Program("signin.cgi", "GET", "req=sessionkey&session=" + script, "").body,
            kTimeoutBody);

  // Sign-out without the cookie ends nothing.
  EXPECT_EQ(Program("signin.cgi", "POST", "req=signout&session=" + in.session, "").body,
            kTimeoutBody);
  const auto out = Program("signin.cgi", "POST", "req=signout&session=" + in.session, cookie);
  EXPECT_EQ(out.body, testsupport::kTrueAnswer);
  // The replacement cookie has an empty value, the same Path and flags, and Max-Age=0, so a
  // browser drops the stored secret.
  EXPECT_NE(out.header.find("Set-Cookie: console_secret=; Path=/cgi-bin/; HttpOnly; "
                            "SameSite=Strict; Max-Age=0\n"),
            std::string::npos)
      << out.header;
  // After sign-out the session no longer passes even with its right cookie.
  EXPECT_EQ(Groups(in.session, cookie).body, kTimeoutBody);
  EXPECT_EQ(EventMessages().back(), "Administrator alice signed out.");
}

TEST_F(SignInTest, ConsolectlAccounts) {
  // Taken names, names outside the rules and short passwords are refused.
  EXPECT_NE(Ctl({"user", "add", "alice", "--password-stdin"}, "another-one\n").exitCode, 0);
  EXPECT_NE(Ctl({"user", "add", "a b", "--password-stdin"}, "another-one\n").exitCode, 0);
  // "short" has 5 characters and is refused, while "another-one" (11) is accepted, so the minimum
  // length lies between 6 and 11.
  EXPECT_NE(Ctl({"user", "add", "carol", "--password-stdin"}, "short\n").exitCode, 0);
  EXPECT_NE(console_.Consolectl({"user", "passwd", "nobody", "--generate"}).exitCode, 0);
  // stdout must hold only the password: 20 characters of letters and digits 2 to 9, then a
  // newline. The account description therefore goes to stderr.
  const auto generated = console_.Consolectl({"user", "add", "carol", "--generate"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  EXPECT_TRUE(std::regex_match(generated.out, std::regex("[A-Za-z2-9]{20}\n")));
  // The account types are named in the help, and an added account says what
  // it sees; only 0 and 1 are types.
  const auto help = console_.Consolectl({"user", "add", "--help"});
  EXPECT_NE(help.out.find("0 = full administrator"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("1 = administrator"), std::string::npos) << help.out;
  // Without --type, an account is type 1.
  EXPECT_NE(
      generated.err.find("type 1, administrator: sees every page but not the group administrators"),
      std::string::npos)
      << generated.err;
  const auto full =
      Ctl({"user", "add", "dave", "--type", "0", "--password-stdin"}, "another-one\n");
  ASSERT_EQ(full.exitCode, 0);
  // With --password-stdin, the description goes to stdout, as nothing else is printed there.
  EXPECT_EQ(full.out,
            "Added dave (type 0, full administrator: sees every page and the group "
            "administrators).\n");
  EXPECT_NE(
      Ctl({"user", "add", "erin", "--type", "2", "--password-stdin"}, "another-one\n").exitCode, 0);
  ASSERT_EQ(console_.Consolectl({"user", "disable", "alice"}).exitCode, 0);
  // Three accounts remain: alice, carol and dave. erin and the second alice were refused.
  const auto list = nlohmann::json::parse(console_.Consolectl({"user", "list", "--json"}).out);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["user"], "alice");
  EXPECT_EQ(list[0]["disabled"], true);
  EXPECT_EQ(list[1]["user"], "carol");
  EXPECT_EQ(list[1]["disabled"], false);
  // list[2] is dave, added as type 0.
  EXPECT_EQ(list[2]["type"], 0);
}

// The same refused answer as in the earlier test, shared by the tests below.
const std::string kRefused = testsupport::kXmlDecl + "<SignIn><Result>refused</Result></SignIn>";
const std::string kLockedOut =
    testsupport::kXmlDecl + "<SignIn><Result>lockedout</Result></SignIn>";

TEST_F(SignInTest, NameAndPasswordCountOnlyFromTheBody) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\n");
  struct Case {
    const char* name;
    std::string query;
    std::string body;
  };
  // Each case puts the name, the password or both in the query. Query and body together hold the
  // right pair, yet every case must be refused.
  for (const Case& c :
       {Case{"all in the query", "req=signin&user=alice&password=rightright", ""},
        Case{"password in the query", "req=signin&password=rightright", "user=alice"},
        Case{"name in the query", "req=signin&user=alice", "password=rightright"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignInPost(c.query, c.body).body, kRefused);
  }
  EXPECT_EQ(testsupport::SqlInteger("SELECT COUNT(*) FROM login_sessions"), 0);
  // The same pair, sent wholly in the body, signs in.
  EXPECT_NE(SignInPost("req=signin", "user=alice&password=rightright").body.find("<Result>ok"),
            std::string::npos);
}

TEST_F(SignInTest, PostsFromAnotherSiteAreRefusedBeforeTheCheck) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\nsignin_max_failures = 2\n");
  const std::string host = "console.example:8080";
  struct Case {
    const char* name;
    Environment headers;
    bool accepted;
  };
  // Refused: any Sec-Fetch-Site other than same-origin or none, an Origin whose host or port
  // differs from HTTP_HOST, and a "null" Origin. A foreign Origin wins over a same-origin fetch.
  // http and https Origins naming the host, and requests with neither header, are accepted.
  const Case cases[] = {
      {"cross-site", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
      {"same-site", {{"HTTP_SEC_FETCH_SITE", "same-site"}}, false},
      {"foreign origin", {{"HTTP_ORIGIN", "http://evil.example"}}, false},
      {"null origin", {{"HTTP_ORIGIN", "null"}}, false},
      {"origin on another port", {{"HTTP_ORIGIN", "http://console.example:8081"}}, false},
      {"same-origin fetch, foreign origin",
       {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "https://evil.example"}},
       false},
      {"the console's page",
       {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://" + host}},
       true},
      {"typed by the user", {{"HTTP_SEC_FETCH_SITE", "none"}}, true},
      {"https origin", {{"HTTP_ORIGIN", "https://" + host}}, true},
      {"no browser", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment headers = c.headers;
    // Every case gets the same host, so each Origin is judged against console.example:8080.
    headers["HTTP_HOST"] = host;
    // Wrong passwords from another site would lock the account out after
    // two: refused before they count, they leave nothing behind.
    for (int i = 0; i < 3 && !c.accepted; ++i)
      EXPECT_EQ(SignInPost("req=signin", "user=alice&password=wrongwrong", headers).body, kRefused);
    // For a refused case even the right password gets no session and no cookie, so the origin
    // check comes before the password check.
    const CgiAnswer right = SignInPost("req=signin", "user=alice&password=rightright", headers);
    EXPECT_EQ(right.body.find("<Result>ok") != std::string::npos, c.accepted) << right.body;
    EXPECT_EQ(right.header.find("Set-Cookie") != std::string::npos, c.accepted);
  }
  // Refused cases made three wrong attempts each, yet no failure row exists, so they never reached
  // the failure count.
  EXPECT_EQ(testsupport::SqlInteger("SELECT COUNT(*) FROM signin_failures"), 0);

  // Sign-out from another site ends nothing.
  const SignInAnswer in = SignIn("alice", "rightright");
  ASSERT_FALSE(in.session.empty());
  const std::string cookie = "console_secret=" + in.secret;
  const CgiAnswer foreign = SignInPost(
      "req=signout&session=" + in.session, "",
      {{"HTTP_COOKIE", cookie}, {"HTTP_HOST", host}, {"HTTP_SEC_FETCH_SITE", "cross-site"}});
  // With the cookie but from another site, sign-out answers false rather than the timeout body,
  // and the session keeps working.
  EXPECT_EQ(foreign.body, testsupport::kFalseAnswer);
  EXPECT_EQ(foreign.header.find("Set-Cookie"), std::string::npos);
  EXPECT_NE(Groups(in.session, cookie).body, kTimeoutBody);
  const CgiAnswer own = SignInPost("req=signout&session=" + in.session, "",
                                   {{"HTTP_COOKIE", cookie},
                                    {"HTTP_HOST", host},
                                    {"HTTP_SEC_FETCH_SITE", "same-origin"},
                                    {"HTTP_ORIGIN", "http://" + host}});
  EXPECT_EQ(own.body, testsupport::kTrueAnswer);
  EXPECT_EQ(Groups(in.session, cookie).body, kTimeoutBody);
}

TEST_F(SignInTest, FailuresAcrossSourcesSlowTheAccountDown) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\n");
  // 80 wrong passwords from 16 addresses, 5 each (each address stays below
  // its own lock-out), then the right one from a 17th.
  int lockedOut = 0;
  // 16 addresses times 5 attempts gives 80 failures, all against alice.
  for (int address = 1; address <= 16; ++address) {
    for (int i = 0; i < 5; ++i) {
      const SignInAnswer in = SignIn("alice", "wrongwrong", "10.0.0." + std::to_string(address));
      EXPECT_TRUE(in.session.empty());
      lockedOut += in.answer.body == kLockedOut;
    }
  }
  // More than 60 of the 80 must already be refused as locked out, so failures from all addresses
  // together slow the account.
  EXPECT_GT(lockedOut, 60);
  // A fresh address with the right password is still locked out.
  EXPECT_EQ(SignIn("alice", "rightright", "10.0.0.17").answer.body, kLockedOut);
  // Not for long: the wait after the latest failure is capped (a minute).
  testsupport::SqlRows("UPDATE signin_failures SET failed_at = failed_at - 61");
  EXPECT_FALSE(SignIn("alice", "rightright", "10.0.0.17").session.empty());
}

TEST_F(SignInTest, SourcesCountPerSlash64AndAcrossNames) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure(
      "signin_failure_delay_ms = 0\nsignin_max_failures = 3\n"
      "signin_source_max_failures = 6\n");
  // Three addresses of one /64 are one source: locked out after three.
  for (const char* address : {"2001:db8:1:2::1", "2001:db8:1:2::a", "2001:db8:1:2:ffff::9"})
    EXPECT_EQ(SignIn("alice", "wrongwrong", address).answer.body, kRefused);
  EXPECT_EQ(SignIn("alice", "rightright", "2001:db8:1:2::77").answer.body, kLockedOut);
  // The next /64 is another source.
  EXPECT_FALSE(SignIn("alice", "rightright", "2001:db8:1:3::1").session.empty());
  // Made-up names from one source: stopped before the hash once the source
  // has failed six times, whatever the name.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(SignIn("made-up" + std::to_string(i), "wrongwrong", "192.0.2.7").answer.body,
              kRefused);
  EXPECT_EQ(SignIn("another", "wrongwrong", "192.0.2.7").answer.body, kLockedOut);
  // The source lock holds even for a real account with its right password.
  EXPECT_EQ(SignIn("alice", "rightright", "192.0.2.7").answer.body, kLockedOut);
  // Failures are stored under the /64 prefix, not under each address, so one distinct row remains.
  EXPECT_EQ(testsupport::SqlText("SELECT DISTINCT source_addr FROM signin_failures "
                                 "WHERE source_addr LIKE '2001:%'"),
            "2001:db8:1:2::/64\n");
}

TEST_F(SignInTest, AccountChangesEndItsSessions) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  };
  // Setting the same password again still counts as a change.
  for (const Case& c :
       {Case{"password change", {"user", "passwd", "alice", "--password-stdin"}, "rightright\n"},
        Case{"disable", {"user", "disable", "alice"}, ""}}) {
    SCOPED_TRACE(c.name);
    const SignInAnswer in = SignIn("alice", "rightright");
    ASSERT_FALSE(in.session.empty()) << in.answer.out();
    const std::string cookie = "console_secret=" + in.secret;
    // A script session for alice, which must end too, and one for bob, which must not.
    const std::string script = std::to_string(console_.NewSession({"--user", "alice"}));
    const std::string other = std::to_string(console_.NewSession({"--user", "bob"}));
    ASSERT_NE(Groups(in.session, cookie).body, kTimeoutBody);
    const auto changed = Ctl(c.args, c.input);
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(Groups(in.session, cookie).body, kTimeoutBody);
    EXPECT_EQ(Groups(script, "").body, kTimeoutBody);
    EXPECT_NE(Groups(other, "").body, kTimeoutBody);
    // All of alice's sessions end, and with them every stored secret; this table held only the
    // signed-in session's.
    EXPECT_EQ(testsupport::SqlInteger("SELECT COUNT(*) FROM session_secrets"), 0);
    // Re-enabling lets the next case sign alice in again; for the password case alice is already
    // enabled and the command must still succeed.
    ASSERT_EQ(console_.Consolectl({"user", "enable", "alice"}).exitCode, 0);
  }
}

TEST_F(SignInTest, SignedInSessionsHaveAnAbsoluteLifetime) {
  ASSERT_EQ(Ctl({"user", "passwd", "alice", "--password-stdin"}, "rightright\n").exitCode, 0);
  Configure("signin_failure_delay_ms = 0\n");
  const SignInAnswer in = SignIn("alice", "rightright");
  ASSERT_FALSE(in.session.empty());
  const std::string cookie = "console_secret=" + in.secret;
  const std::string script = std::to_string(console_.NewSession({"--ttl", "100000"}));
  // Busy all day: the idle expiry is always ahead, the sign-in a working
  // day back.
  testsupport::SqlRows("UPDATE login_sessions SET created_at = created_at - 28790");
  EXPECT_NE(Groups(in.session, cookie).body, kTimeoutBody);
  testsupport::SqlRows("UPDATE login_sessions SET created_at = created_at - 20");
  EXPECT_EQ(Groups(in.session, cookie).body, kTimeoutBody);
  EXPECT_EQ(Program("signin.cgi", "GET", "req=sessionkey&session=" + in.session, cookie).body,
            kTimeoutBody);
  // A session for scripts lives by its idle time alone.
  EXPECT_NE(Groups(script, "").body, kTimeoutBody);
  // The lifetime is a setting.
  Configure("session_max_lifetime = 100000\n");
  EXPECT_NE(Groups(in.session, cookie).body, kTimeoutBody);
}

}  // namespace
