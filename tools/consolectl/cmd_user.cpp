// cmd_user.cpp: administrator accounts: user add, passwd, disable, enable,
// list [--json]. A password is read from the first line of stdin
// (--password-stdin) or drawn at random and printed once (--generate); it
// never appears on a command line, where other users could read it.
#include <sys/random.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/admin_accounts.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/table_text.h"

namespace consolectl {
namespace {

// Parse target for add and passwd; type matters only when adding, and exactly one of fromStdin and
// generate must be set.
struct PasswordOptions {
  std::string name;
  uint16_t type = 1;
  bool fromStdin = false;
  bool generate = false;
};

// 20 characters of an alphabet without look-alikes: about 112 bits.
std::string GeneratedPassword() {
  static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr unsigned kSize = sizeof kAlphabet - 1;
  std::string password;
  // Rejection sampling keeps every character equally likely: the alphabet has 56 characters and
  // 256 % 56 = 32, so bytes 0 to 223 are used (each character from 4 byte values) and 224 to 255
  // are drawn again; byte 100 gives index 44. A failed getrandom returns an empty string, which
  // the caller reports as no random source.
  while (password.size() < 20) {
    unsigned char byte = 0;
    if (getrandom(&byte, 1, 0) != 1) return {};
    if (byte < 256 - 256 % kSize) password += kAlphabet[byte % kSize];
  }
  return password;
}

// The password the options name; empty with `why` set when there is none.
std::string TakePassword(const PasswordOptions& options, std::string& why) {
  // Equal flags mean neither or both were given; both cases are refused.
  if (options.fromStdin == options.generate) {
    why = "give --password-stdin or --generate";
    return {};
  }
  if (options.generate) {
    std::string password = GeneratedPassword();
    if (password.empty()) why = "no random source";
    return password;
  }
  std::string line;
  std::getline(std::cin, line);
  // A trailing carriage return from a CRLF line is dropped before the length check, which counts
  // bytes, not characters.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() < accounts::kMinPassword || line.size() > accounts::kMaxPassword)
    why = "a password has " + std::to_string(accounts::kMinPassword) + " to " +
          std::to_string(accounts::kMaxPassword) + " bytes";
  // The line is returned only when the length check left why empty, so a caller can treat an empty
  // result as failure.
  return why.empty() ? line : std::string();
}

// kErrNothingToDo means the name exists when adding and is missing otherwise; kErrFailed is
// explained by the name rules only when the name is in fact invalid.
std::string AccountErrorText(const std::string& name, uint32_t error, bool adding) {
  if (error == store::kErrNothingToDo)
    return "user " + name + (adding ? ": already exists" : ": no such user");
  if (error == store::kErrFailed && !accounts::ValidUserName(name))
    return "user name '" + name + "': 1 to 64 characters of A-Z a-z 0-9 . _ @ -";
  return "user " + name + ": " + ServiceErrorText(error);
}

// What an account of each type sees in the pages: type 0 alone is shown the
// group administrators (and the pages kept for it).
constexpr const char* kTypeHelp =
    "Account type: 0 = full administrator (every page, and the group administrators); "
    "1 = administrator (every page, without the group administrators)";

// Any type other than 0 gets the type 1 text; add accepts only 0 and 1.
std::string TypeSees(uint16_t type) {
  return type == 0 ? "type 0, full administrator: sees every page and the group administrators"
                   : "type 1, administrator: sees every page but not the group administrators";
}

// The name is checked before a password is read, so a bad name fails without consuming stdin or
// drawing randomness. passwd prints nothing on success unless the password was generated.
int RunAddOrPasswd(const PasswordOptions& options, bool adding) {
  if (!accounts::ValidUserName(options.name))
    return Fail(AccountErrorText(options.name, store::kErrFailed, adding));
  std::string why;
  const std::string password = TakePassword(options, why);
  if (password.empty()) return Fail(why);
  uint32_t error = store::kOk;
  const bool ok = adding ? accounts::AddAccount(options.name, password, options.type, &error)
                         : accounts::SetPassword(options.name, password, &error);
  if (!ok) return Fail(AccountErrorText(options.name, error, adding));
  // With --generate stdout holds the password alone.
  if (adding)
    (options.generate ? std::cerr : std::cout)
        << "Added " << options.name << " (" << TypeSees(options.type) << ").\n";
  if (options.generate) std::cout << password << "\n";
  return 0;
}

// Sets or clears the disabled state; kErrNothingToDo is reported as no such user.
int RunDisable(const std::string& name, bool disabled) {
  uint32_t error = store::kOk;
  if (!accounts::SetDisabled(name, disabled, &error))
    return Fail(AccountErrorText(name, error, false));
  return 0;
}

// Both forms list every account returned; the table shows only name, type and state, while JSON
// also carries the creation and change times.
int RunList(bool json) {
  std::vector<accounts::AccountInfo> list;
  uint32_t error = store::kOk;
  if (!accounts::ListAccounts(list, &error))
    return Fail("cannot list users: " + ServiceErrorText(error));
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& a : list)
      rows.push_back({{"user", a.userName},
                      {"type", a.userType},
                      {"disabled", a.disabled},
                      {"created", a.createdAt},
                      {"changed", a.changedAt}});
    // Invalid UTF-8 in a name is replaced rather than failing the listing.
    std::cout << rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
  }
  std::cout << "user\ttype\tstate\n";
  for (const auto& a : list)
    std::cout << TableCell(a.userName) << "\t" << a.userType << "\t"
              << (a.disabled ? "disabled" : "enabled") << "\n";
  return 0;
}

// Builds add or passwd with its own options object so the two never share parsed values; --type
// exists only on add, where it is limited to 0 or 1.
void AddPasswordCommand(CLI::App* user, Action& chosen, const char* name, const char* help,
                        bool adding) {
  auto options = std::make_shared<PasswordOptions>();
  CLI::App* command = user->add_subcommand(name, help);
  command->add_option("name", options->name, "Account name")->required();
  if (adding)
    command->add_option("--type", options->type, kTypeHelp)
        ->check(CLI::IsMember({0, 1}))
        ->capture_default_str();
  command->add_flag("--password-stdin", options->fromStdin,
                    "Read the password from the first line of stdin");
  command->add_flag("--generate", options->generate,
                    "Draw a random password and print it (once) on stdout");
  command->callback([&chosen, options, adding] {
    chosen = [options, adding](const Context&) { return RunAddOrPasswd(*options, adding); };
  });
}

}  // namespace

void AddUserCommands(CLI::App& app, Action& chosen) {
  CLI::App* user = app.add_subcommand("user", "Administrator accounts that sign in to the pages");
  user->require_subcommand(1);
  AddPasswordCommand(user, chosen, "add", "Add an account", true);
  AddPasswordCommand(user, chosen, "passwd", "Set an account's password", false);
  // Each pass builds one command with its own name target; disabled is captured by value so
  // disable and enable each keep their own flag.
  for (const bool disabled : {true, false}) {
    auto name = std::make_shared<std::string>();
    CLI::App* command = user->add_subcommand(
        disabled ? "disable" : "enable",
        disabled ? "Refuse an account's sign-ins" : "Accept an account's sign-ins again");
    command->add_option("name", *name, "Account name")->required();
    command->callback([&chosen, name, disabled] {
      chosen = [name, disabled](const Context&) { return RunDisable(*name, disabled); };
    });
  }
  auto json = std::make_shared<bool>(false);
  CLI::App* list = user->add_subcommand("list", "List the accounts");
  list->add_flag("--json", *json, "Print a JSON array of objects instead of a table");
  list->callback([&chosen, json] { chosen = [json](const Context&) { return RunList(*json); }; });
}

}  // namespace consolectl
