// cmd_session.cpp: login-session commands: session new (prints the number
// alone, for scripts and tests), session end, session list [--json].
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/table_text.h"
#include "tools/consolectl/time_text.h"

namespace consolectl {
namespace {

// Ten years: longer is a typing error, and the expiry stays far from overflow.
constexpr int64_t kMaxTtl = consoleconfig::kMaxSessionTtl;

// Parse target for session new; CLI11 writes the options into it before the callback runs. A ttl
// of 0 means --ttl was not given, since the option's range check rejects anything below 1.
struct NewOptions {
  std::string user = "admin";
  uint16_t type = 1;
  int64_t ttl = 0;  // 0: the configuration's session_ttl
};

// Opens one session and prints its number alone on stdout, so a script can capture it; failures go
// through Fail instead. An explicit --ttl wins, otherwise the configured session_ttl or its
// default is passed, e.g. no --ttl with session_ttl = 3600 sends 3600.
int RunNew(const NewOptions& options) {
  // The service cuts a longer time from the configuration to its maximum.
  const int64_t ttl = options.ttl > 0 ? options.ttl
                                      : consoleconfig::Int(consoleconfig::kSessionTtl,
                                                           consoleconfig::kDefaultSessionTtl);
  int32_t session = 0;
  uint32_t error = store::kOk;
  if (!docwalk::NewLoginSession(options.user, options.type, ttl, &session, &error))
    return Fail("cannot open a session: " + ServiceErrorText(error));
  std::cout << session << "\n";
  return 0;
}

// Ends one session and prints nothing on success. kErrNothingToDo is reported as no such session;
// any other error code is turned into text by ServiceErrorText.
int RunEnd(int32_t session) {
  uint32_t error = store::kOk;
  if (!docwalk::EndLoginSession(session, &error))
    return Fail("session " + std::to_string(session) + ": " +
                (error == store::kErrNothingToDo ? std::string("no such session")
                                                 : ServiceErrorText(error)));
  return 0;
}

// Lists every session the service returns, live or expired, as JSON or as a tab-separated table;
// on an error nothing goes to stdout.
int RunList(bool json) {
  std::vector<docwalk::SessionInfo> sessions;
  uint32_t error = store::kOk;
  if (!docwalk::ListLoginSessions(sessions, &error))
    return Fail("cannot list sessions: " + ServiceErrorText(error));
  // Read once so every row is judged against the same instant. A session is alive only while
  // expiresAt > now: with expiresAt 1000 and now 1000 it is listed as expired.
  const int64_t now = store::Now();
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& s : sessions)
      rows.push_back({{"session", s.id},
                      {"user", s.userName},
                      {"type", s.userType},
                      {"ttl", s.ttlSeconds},
                      {"created", s.createdAt},
                      {"expires", s.expiresAt},
                      {"alive", s.expiresAt > now}});
    // Replaces invalid UTF-8 in user names rather than failing the listing.
    std::cout << rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
  }
  // One header row, then one tab-separated row per session; the user name goes through TableCell
  // and both times are printed as UTC text.
  std::cout << "session\tuser\ttype\tttl\tcreated\texpires\tstate\n";
  for (const auto& s : sessions)
    std::cout << s.id << "\t" << TableCell(s.userName) << "\t" << s.userType << "\t" << s.ttlSeconds
              << "\t" << UtcText(s.createdAt) << "\t" << UtcText(s.expiresAt) << "\t"
              << (s.expiresAt > now ? "alive" : "expired") << "\n";
  return 0;
}

}  // namespace

void AddSessionCommands(CLI::App& app, Action& chosen) {
  CLI::App* session = app.add_subcommand("session", "Open, end and list login sessions");
  session->require_subcommand(1);

  // Held by shared_ptr because the callback and the Action it stores outlive this function; the
  // parsed values are read only when the chosen Action runs.
  auto options = std::make_shared<NewOptions>();
  CLI::App* create =
      session->add_subcommand("new", "Open a login session; prints its number alone on stdout");
  create->add_option("--user", options->user, "User name")->capture_default_str();
  create->add_option("--type", options->type, "User type (0-65535)")->capture_default_str();
  create
      ->add_option("--ttl", options->ttl,
                   "Idle time before the session ends, in seconds (default: session_ttl of "
                   "config/console.conf)")
      ->check(CLI::Range(int64_t{1}, kMaxTtl));
  // The callback fires only when new is on the command line and just records which action to run;
  // chosen is captured by reference, so the caller's Action must outlive parsing.
  create->callback(
      [&chosen, options] { chosen = [options](const Context&) { return RunNew(*options); }; });

  auto number = std::make_shared<int32_t>(0);
  CLI::App* end = session->add_subcommand("end", "End a login session");
  end->add_option("session", *number, "Session number")->required();
  end->callback(
      [&chosen, number] { chosen = [number](const Context&) { return RunEnd(*number); }; });

  auto json = std::make_shared<bool>(false);
  CLI::App* list =
      session->add_subcommand("list", "List login sessions, live and expired (times in UTC)");
  list->add_flag("--json", *json, "Print a JSON array of objects instead of a table");
  list->callback([&chosen, json] { chosen = [json](const Context&) { return RunList(*json); }; });
}

}  // namespace consolectl
