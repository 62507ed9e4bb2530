// client_texts.h: the status and installation texts the client pages
// (list, downloads, status page) show of a client the same way, from the
// uistrings module. Its address and dates: common/page_texts.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/string_table.h"

// A text of the uistrings module, by id, with its name for the trace.
struct UiText {
  uint32_t id;
  const char* name;
};

namespace clienttext {
inline constexpr UiText kDisconnected = {3053, "IDS_CLIENT_STAT_DISCONNECTED"};
inline constexpr UiText kOnline = {3054, "IDS_CLIENT_STAT_ONLINE"};
inline constexpr UiText kOffline = {3055, "IDS_CLIENT_STAT_OFFLINE"};
inline constexpr UiText kRoamingOnline = {4132, "IDS_CLIENT_STAT_RP_ONLINE"};
inline constexpr UiText kInstalled = {3056, "IDS_CLIENT_INSTALLED"};
inline constexpr UiText kNotInstalled = {3057, "IDS_CLIENT_NOT_INSTALLED"};
inline constexpr UiText kNotApplicable = {3060, "IDS_NOT_APPLICABLE"};
}  // namespace clienttext

// The status text of a status word: disconnected wins over online, online
// over online through the roaming platform; otherwise offline.
const UiText& StatusText(uint32_t statusFlags);

// The text of `text` (cut to 259 characters); empty, with a trace naming
// it, when the module has none.
std::u16string LoadUiText(const platform::StringTable& strings, const UiText& text);

// The status and installation texts the client lists and downloads show,
// read once per answer; as UTF-16, or converted once to UTF-8 for a page
// that prints UTF-8.
template <typename Text>
struct BasicClientTexts {
  Text disconnected, online, offline, roamingOnline, installed, notInstalled, notApplicable;

  const Text& Status(uint32_t statusFlags) const {
    const uint32_t id = StatusText(statusFlags).id;
    if (id == clienttext::kDisconnected.id) return disconnected;
    if (id == clienttext::kOnline.id) return online;
    if (id == clienttext::kRoamingOnline.id) return roamingOnline;
    return offline;
  }
};
using ClientTexts = BasicClientTexts<std::u16string>;
using ClientTextsUtf8 = BasicClientTexts<std::string>;

ClientTexts LoadClientTexts(const platform::StringTable& strings);
ClientTextsUtf8 ToUtf8(const ClientTexts& texts);
