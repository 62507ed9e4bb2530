// request_payload.h: the encrypted request document (`exml` or `ejson`,
// `ejson` winning when both are sent) turned into the request payload with
// the console's payload key.
//
// Results: no parameter or an empty one gives an empty payload; a key that
// cannot be read leaves the encrypted text as received (the handler then
// fails to parse it); text that does not decrypt gives an empty payload;
// otherwise the plaintext, URL-decoded once more.
//
// Traces never hold key material or credentials: the key is traced by its
// length only, documents with their password fields masked.
#pragma once

#include <string>
#include <string_view>

#include "common/cgi_params.h"

struct PayloadTraceWords {
  // The error line when the key cannot be read (takes the error number).
  const char* keyFailure;
  // Whether a detail line about the fetched key is written.
  bool traceKey;
};

inline constexpr PayloadTraceWords kPayloadWords = {"DBGetORBKeyValue failed, Error: %lu", false};
inline constexpr PayloadTraceWords kRmDplyPayloadWords = {
    "DBGetORBKeyValue() failed (Error--> %lu)", true};

std::string ReadRequestPayload(const CGIParamList& params, const PayloadTraceWords& words);

// The step after the key is fetched: `encrypted` (non-empty) decrypted under
// `key` and URL-decoded once more into `document`. False, `document`
// untouched, when it does not decrypt.
bool OpenPayload(const char* key, std::string_view encrypted, std::string& document);
