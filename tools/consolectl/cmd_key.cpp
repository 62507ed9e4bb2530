// cmd_key.cpp: the payload key commands: key show (prints key 2) and key
// rotate (stores a new random key 2). Pages holding the old key fail to send
// encrypted requests until they fetch the new one.
#include <cstring>
#include <iostream>

#include "services/ledger.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"

namespace consolectl {
namespace {

int RunShow(const Context&) {
  char* text = nullptr;
  uint32_t error = store::kOk;
  if (!DBGetORBKeyValue(ledger::kPayloadKeyNumber, &text, &error))
    return Fail("key 2: " + (error == store::kErrNothingToDo
                                 ? std::string("not provisioned (run consolectl key rotate)")
                                 : ServiceErrorText(error)));
  const OrbKey key(text);
  std::cout << key.get() << "\n";
  return 0;
}

int RunRotate(const Context&) {
  std::string key = ledger::NewRandomOrbKey();
  if (key.empty()) return Fail("key 2: no random source");
  uint32_t error = store::kOk;
  const bool ok = ledger::SetOrbKey(ledger::kPayloadKeyNumber, key, &error);
  explicit_bzero(key.data(), key.size());
  if (!ok) return Fail("key 2: " + ServiceErrorText(error));
  std::cout << "key 2 replaced\n";
  return 0;
}

}  // namespace

void AddKeyCommands(CLI::App& app, Action& chosen) {
  CLI::App* key = app.add_subcommand("key", "Show or replace the payload key (key 2)");
  key->require_subcommand(1);
  key->add_subcommand("show", "Print key 2")->callback([&chosen] { chosen = RunShow; });
  key->add_subcommand("rotate", "Replace key 2 with a new random key")->callback([&chosen] {
    chosen = RunRotate;
  });
}

}  // namespace consolectl
