// request_payload.cpp: decrypting the request payload.
#include "common/request_payload.h"

#include <cstring>

#include "common/secret_mask.h"
#include "common/text_cipher.h"
#include "common/trace.h"
#include "services/ledger.h"

std::string ReadRequestPayload(const CGIParamList& params, const PayloadTraceWords& words) {
  std::string payload;
  if (params.HasParam("exml")) payload = params.GetValue("exml");
  if (params.HasParam("ejson")) payload = params.GetValue("ejson");
  if (payload.empty()) {
    TRACE_INFO("Success...");
    return payload;
  }
  TRACE_DETAIL("EncryptedXML: %s", payload.c_str());

  char* keyText = nullptr;
  uint32_t error = 0;
  if (!DBGetORBKeyValue(ledger::kPayloadKeyNumber, &keyText, &error)) {
    TRACE_ERROR(words.keyFailure, static_cast<unsigned long>(error));
    return payload;
  }
  const OrbKey key(keyText);
  if (words.traceKey) TRACE_DETAIL("Decryption Key from DB: (%zu characters)", strlen(key.get()));

  if (!OpenPayload(key.get(), payload, payload)) return {};
  // The document is traced decoded, so that its credentials can be masked.
  if (tracer::Enabled(tracer::kDetail))
    TRACE_DETAIL("XML from web page(Decrypted): %s", MaskSecrets(payload).c_str());
  TRACE_INFO("Success...");
  return payload;
}

bool OpenPayload(const char* key, std::string_view encrypted, std::string& document) {
  std::string plaintext;
  if (!DecryptData(key, encrypted, plaintext)) {
    TRACE_ERROR("DecryptData failed.");
    return false;
  }
  document = UrlDecode(plaintext);
  return true;
}
