// cmd_cipher.cpp: encrypt and decrypt request documents with the console's
// payload key, the way a page sends them: the document is URL-encoded,
// encrypted and Base64-encoded; with --form the result is URL-encoded once
// more and named as the request parameter that carries it.
#include <cstring>
#include <iostream>
#include <iterator>

#include "common/cgi_params.h"
#include "common/text_cipher.h"
#include "common/url_encode.h"
#include "services/ledger.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"

namespace consolectl {
namespace {

struct CipherOptions {
  std::string text;
  bool json = false;
  bool form = false;
};

// The TEXT argument, or standard input for "-" (one trailing line break
// dropped, as a shell's here-string or echo adds it).
std::string InputText(const std::string& argument) {
  if (argument != "-") return argument;
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

bool PayloadKey(OrbKey& key, std::string& problem) {
  char* text = nullptr;
  uint32_t error = store::kOk;
  if (!DBGetORBKeyValue(ledger::kPayloadKeyNumber, &text, &error)) {
    problem = "key 2: " + ServiceErrorText(error);
    return false;
  }
  key.reset(text);
  return true;
}

int RunEncrypt(const CipherOptions& options) {
  OrbKey key;
  std::string problem;
  if (!PayloadKey(key, problem)) return Fail(problem);
  std::string encrypted;
  if (!EncryptData(key.get(), UrlEncode(InputText(options.text)), encrypted))
    return Fail("encryption failed");
  if (options.form)
    std::cout << (options.json ? "ejson=" : "exml=") << UrlEncode(encrypted) << "\n";
  else
    std::cout << encrypted << "\n";
  return 0;
}

int RunDecrypt(const CipherOptions& options) {
  OrbKey key;
  std::string problem;
  if (!PayloadKey(key, problem)) return Fail(problem);
  std::string plaintext;
  if (!DecryptData(key.get(), InputText(options.text), plaintext))
    return Fail("not decryptable with key 2 (bad Base64 length, padding or key)");
  std::cout << UrlDecode(plaintext) << "\n";
  return 0;
}

}  // namespace

void AddCipherCommands(CLI::App& app, Action& chosen) {
  static CipherOptions options;
  CLI::App* encrypt = app.add_subcommand(
      "encrypt", "Encrypt a request document with key 2, as a page does before sending it");
  encrypt->add_option("text", options.text, "The document, or - to read standard input")
      ->required();
  encrypt->add_flag("--json", options.json, "The document is JSON (parameter ejson, not exml)");
  encrypt->add_flag("--form", options.form,
                    "Print it ready to send: exml=... (or ejson=...), URL-encoded for transport");
  encrypt->callback([&chosen] { chosen = [](const Context&) { return RunEncrypt(options); }; });

  CLI::App* decrypt = app.add_subcommand(
      "decrypt", "Decrypt an exml/ejson value (its Base64 text) with key 2 and print the document");
  decrypt->add_option("text", options.text, "The Base64 text, or - to read standard input")
      ->required();
  decrypt->callback([&chosen] { chosen = [](const Context&) { return RunDecrypt(options); }; });
}

}  // namespace consolectl
