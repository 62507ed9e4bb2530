// ledger.h: the console database library: the console's cipher keys first,
// then the data operations of the pages. Calls keep the shape the programs
// expect: a boolean result and a 32-bit error number as the last argument
// (store.h: 3 the database cannot be reached, 11 nothing found).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The data operations, one header per area.
#include "services/ledger_clients.h"
#include "services/ledger_groups.h"

// ---------------------------------------------------------------------------
// Console keys (ledger_keys.cpp)
//
// Numbered key texts kept in the database. Key 2 is the payload key that
// decrypts a request's `exml`/`ejson` parameter; `consolectl init` provisions
// it and `consolectl key rotate` replaces it.
// ---------------------------------------------------------------------------

// On success *keyText is a NUL-terminated copy of key `keyNumber` that the
// caller owns until it hands it to DBFreeORBKeyValue (best at once, through
// OrbKey). On failure *keyText is nullptr and *error says why:
//   3  the database cannot be reached (missing, foreign, other schema, I/O)
//   11 no key with that number is stored
//   2  keyText is null, or the stored text is empty or holds a NUL byte
bool DBGetORBKeyValue(uint32_t keyNumber, char** keyText, uint32_t* error);

// Wipes the key text and releases it. Null is allowed.
void DBFreeORBKeyValue(char* keyText);

struct OrbKeyRelease {
  void operator()(char* keyText) const noexcept { DBFreeORBKeyValue(keyText); }
};
// Owns a key text from DBGetORBKeyValue; wipes and frees it on every path.
using OrbKey = std::unique_ptr<char, OrbKeyRelease>;

namespace ledger {

// The key that decrypts request payloads.
inline constexpr uint32_t kPayloadKeyNumber = 2;

// Stores `text` as key `keyNumber`, replacing any earlier one. Error 3 when
// the database cannot be reached, 2 when `text` is empty or holds a NUL byte
// (callers rely on a NUL-terminated key) or the write fails.
bool SetOrbKey(uint32_t keyNumber, std::string_view text, uint32_t* error);

// kRandomOrbKeyLength characters of [A-Za-z0-9] from the kernel's random
// source, uniformly drawn; empty only when that source fails.
inline constexpr size_t kRandomOrbKeyLength = 32;
std::string NewRandomOrbKey();

}  // namespace ledger

// ---------------------------------------------------------------------------
// End of console keys.
// ---------------------------------------------------------------------------
