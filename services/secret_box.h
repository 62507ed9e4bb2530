// secret_box.h: secrets kept at rest (stored account passwords of remote
// installation and directory synchronisation). Each is sealed with
// AES-256-GCM under the console's own key, the 32 random bytes of
// config/secret.key (mode 0600, made by `consolectl init`), with a fresh
// 96-bit nonce per seal, so the database alone reveals nothing and a
// changed byte is refused rather than decrypted into garbage.
//
// Sealed text: "v1:" + Base64(nonce[12] | ciphertext | tag[16]).
//
// Plain texts pass through std::string buffers that the callers clear
// (ClearSecret) as soon as they are used; nothing here traces a plain text.
#pragma once

#include <string>
#include <string_view>

namespace secretbox {

// The key file below the console root.
inline constexpr const char* kKeyFile = "config/secret.key";

// Seals `plain`; false (with `why`) when the key cannot be read or the
// cipher fails.
bool Seal(std::string_view plain, std::string& sealed, std::string* why = nullptr);
// Opens what Seal made; false for a text that is not sealed, was sealed
// under another key, or was changed.
bool Open(std::string_view sealed, std::string& plain, std::string* why = nullptr);
// Whether `text` has the form of a sealed text (a plain text stored by an
// older console does not).
bool IsSealed(std::string_view text);

// Writes a new random key to `path` (mode 0600; refuses to replace one).
bool CreateKeyFile(const std::string& path, std::string& error);

// Overwrites a buffer that held a secret, then empties it.
void ClearSecret(std::string& secret);

// Tests and tools: use the key at `path` instead of the console root's.
void UseKeyFile(const std::string& path);

}  // namespace secretbox
