// client_texts.cpp: the client's status and installation texts.
#include "clientmanager/client_texts.h"

#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/utf16.h"

#include "services/records/client_codes.h"

const UiText& StatusText(uint32_t statusFlags) {
  if (statusFlags & ClientStatusFlags::kDisconnected) return clienttext::kDisconnected;
  if (statusFlags & ClientStatusFlags::kOnline) return clienttext::kOnline;
  if (statusFlags & ClientStatusFlags::kRoamingOnline) return clienttext::kRoamingOnline;
  return clienttext::kOffline;
}

std::u16string LoadUiText(const platform::StringTable& strings, const UiText& text) {
  char16_t buffer[kUiStringChars] = {};
  if (strings.LoadString(text.id, buffer, kUiStringChars) == 0)
    TRACE_ERROR("LoadString failed for %s.", text.name);
  return buffer;
}

ClientTexts LoadClientTexts(const platform::StringTable& strings) {
  using namespace clienttext;
  return {LoadUiText(strings, kDisconnected), LoadUiText(strings, kOnline),
          LoadUiText(strings, kOffline),      LoadUiText(strings, kRoamingOnline),
          LoadUiText(strings, kInstalled),    LoadUiText(strings, kNotInstalled),
          LoadUiText(strings, kNotApplicable)};
}

ClientTextsUtf8 ToUtf8(const ClientTexts& t) {
  using platform::Utf16ToUtf8;
  return {Utf16ToUtf8(t.disconnected),  Utf16ToUtf8(t.online),    Utf16ToUtf8(t.offline),
          Utf16ToUtf8(t.roamingOnline), Utf16ToUtf8(t.installed), Utf16ToUtf8(t.notInstalled),
          Utf16ToUtf8(t.notApplicable)};
}
