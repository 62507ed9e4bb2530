// cmd_access.cpp: the checking side of temporary access codes:
// `access-code verify GUID CODE` says whether the code was made by this
// console for that client, and which activation deadline and access duration
// it carries. It exits 0 only for a code that can be activated now; any
// other answer (not a code, another client's, expired) exits 1 with the
// reason on stderr.
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "services/access_code.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/console_data.h"

namespace consolectl {
namespace {

struct VerifyArgs {
  std::string guid;
  std::string code;
  std::string now;  // "YYYY-MM-DD HH:MM:SS" UTC; empty for the clock
};

std::string UtcMinute(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm = {};
  gmtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
  return text;
}

int RunVerify(const VerifyArgs& args) {
  int64_t now = static_cast<int64_t>(time(nullptr));
  if (!args.now.empty() && !ParseUtcTime(args.now, &now))
    return Fail("--now: not a time (YYYY-MM-DD HH:MM:SS, UTC)");
  uint32_t error = store::kOk;
  std::string secret = accesscode::ReadSecret(&error);
  if (secret.empty())
    return Fail("key " + std::to_string(accesscode::kSecretKeyNumber) + ": " +
                (error == store::kErrNothingToDo
                     ? std::string("not provisioned (run consolectl migrate)")
                     : ServiceErrorText(error)));
  const auto contents = accesscode::CheckAccessCode(secret, args.guid, args.code, now);
  std::fill(secret.begin(), secret.end(), '\0');
  if (!contents) return Fail("not a code of this console for " + args.guid);
  const bool passed = contents->deadline < now;
  std::cout << "activation deadline: " << UtcMinute(contents->deadline)
            << (passed ? " (passed)" : "") << "\n"
            << "access: " << contents->accessMinutes << " minutes\n";
  // A script reads the exit status: only a code that can still be activated
  // passes.
  if (passed)
    return Fail("expired: the activation deadline " + UtcMinute(contents->deadline) +
                " has passed");
  return 0;
}

}  // namespace

void AddAccessCommands(CLI::App& app, Action& chosen) {
  CLI::App* access = app.add_subcommand("access-code", "Check temporary access codes");
  access->require_subcommand(1);
  auto args = std::make_shared<VerifyArgs>();
  CLI::App* verify = access->add_subcommand(
      "verify", "Whether CODE was made by this console for client GUID, and what it carries");
  verify->add_option("GUID", args->guid, "The client's GUID")->required();
  verify->add_option("CODE", args->code, "The 10-character code")->required();
  verify->add_option("--now", args->now,
                     "Read the code as of this time (YYYY-MM-DD HH:MM:SS, UTC) instead of now");
  verify->callback(
      [&chosen, args] { chosen = [args](const Context&) { return RunVerify(*args); }; });
}

}  // namespace consolectl
