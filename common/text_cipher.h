// text_cipher.h: the console's encrypted text, as pages send sensitive request
// documents: the plaintext padded and encrypted with Blowfish in ECB mode
// (common/blowfish.h), carried as standard Base64 without line breaks. The
// programs only decrypt; EncryptData and Base64Encoder::Encode are the
// sender's half (pages, `consolectl encrypt`, tests). Where the key comes
// from and what the plaintext means is the request object's business.
#pragma once

#include <string>
#include <string_view>

class Base64Encoder {
 public:
  // Standard Base64 (A-Z a-z 0-9 + /), "=" padding to a multiple of 4
  // characters, no line breaks.
  static std::string Encode(std::string_view bytes);

  // Decodes `text` by groups of four positions, a position past the end
  // counting as "A". Every character outside the alphabet, "=" included,
  // counts as the value 63, so a blank or a line break corrupts the data
  // instead of failing it: senders may rely on that leniency. A group yields
  // its first byte always, its second unless its third character is "=", its
  // third unless its fourth character is "=". False only for an empty text;
  // `out` is then untouched.
  static bool Decode(std::string_view text, std::string& out);
};

// Decrypts the Base64 text `text` under `key` into `out`. The key is its
// bytes up to the first NUL, of which the first 56 are used; it is never
// traced. On true, `out` is the plaintext up to its first NUL byte; an empty
// text is a success with an empty `out`. False (out untouched, an error
// trace) for an empty key, for text that does not decode to a whole number
// of 8-byte blocks, and for a last decrypted byte of 0 or above 8 (a wrong
// key usually gives one).
bool DecryptData(std::string_view key, std::string_view text, std::string& out);
// The same for a key as the database hands it out; a null key is refused
// like an empty one.
bool DecryptData(const char* key, std::string_view text, std::string& out);

// The reverse of DecryptData: pads `plaintext` (which should hold no NUL, as
// the receiver stops there), encrypts it under `key` (up to its first NUL,
// at most 56 bytes used) and encodes it as Base64 into `out`. An empty
// plaintext still yields one block of padding. False (out untouched, an error
// trace) for an empty key.
bool EncryptData(std::string_view key, std::string_view plaintext, std::string& out);
