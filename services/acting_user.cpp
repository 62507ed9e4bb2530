// acting_user.cpp: the acting user, read once per process.
#include "services/acting_user.h"

#include <optional>

#include "platform/utf16.h"
#include "services/docwalk.h"

namespace actinguser {
namespace {

struct State {
  std::optional<int32_t> session;
  bool known = false;  // name and utf8 hold the answer
  std::u16string name;
  std::string utf8;
};

State& Get() {
  static State state;
  return state;
}

void Resolve() {
  State& s = Get();
  if (s.known) return;
  s.known = true;
  if (!s.session) return;
  char16_t user[260] = {};
  if (GetLoginUserName(*s.session, user, 260)) s.name = user;
  s.utf8 = platform::Utf16ToUtf8(s.name);
}

}  // namespace

void SetSession(int32_t session) {
  State& s = Get();
  s = State{};
  s.session = session;
}

void SetName(std::u16string userName) {
  State& s = Get();
  s = State{};
  s.known = true;
  s.utf8 = platform::Utf16ToUtf8(userName);
  s.name = std::move(userName);
}

const std::u16string& Name() {
  Resolve();
  return Get().name;
}

const std::string& NameUtf8() {
  Resolve();
  return Get().utf8;
}

}  // namespace actinguser
