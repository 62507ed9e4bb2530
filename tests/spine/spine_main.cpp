// spine_main.cpp: a CGI program built from the request framework alone, with
// a command table of its own, so the request path (environment, parameters,
// body, session check, header, dispatch) runs as a real process in tests.
//   "ping"  answers <Response>TRUE</Response>
//   "dump"  lists the decoded parameters and the uploaded file, one per line
//           as name=value with the bytes hex-escaped where not printable
#include <cstdio>
#include <string>

#include "common/cgi.h"
#include "common/cgi_main.h"
#include "platform/utf16.h"

const char* g_traceModule = "spinetest.cgi";

namespace {

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

class CSpineCgi : public CCGI {
 public:
  int Ping() {
    fputs("<?xml version='1.0' encoding='utf-8'?><Response>TRUE</Response>", stdout);
    return 1;
  }

  int Dump() {
    printf("command=%s\nsession=%d\n", Printable(CommandName()).c_str(), SessionNumber());
    for (const auto& [name, value] : Params().Pairs())
      printf("param %s=%s\n", Printable(name).c_str(), Printable(value).c_str());
    if (UploadData()) {
      const std::string name = platform::Utf16ToUtf8(UploadName());
      printf("file %s=%s\n", Printable(name).c_str(),
             Printable(std::string(reinterpret_cast<const char*>(UploadData()), UploadSize()))
                 .c_str());
    }
    return 1;
  }

  const CommandTable* GetCommandTable() override {
    static const CommandRow rows[] = {
        Command("ping", &CSpineCgi::Ping),
        Command("dump", &CSpineCgi::Dump),
        {"END", nullptr},
    };
    static const CommandTable table = {rows};
    return &table;
  }
};

CSpineCgi g_request;

}  // namespace

int main() { return cgi::Main(); }
