// spine_main.cpp: a CGI program built from the request framework alone, with
// a command table of its own, so the request path (environment, parameters,
// body, session check, header, dispatch) runs as a real process in tests.
//   "ping"  answers <Response>TRUE</Response>
//   "dump"  lists the decoded parameters and the uploaded file, one per line
//           as name=value with the bytes hex-escaped where not printable
//   "event" records a server event as the console's operations do: message
//           3204 of msgcatalog with the parameter "computer", the session's
//           user as the acting user; answers TRUE when it was written
//   "spin"  starts an answer and then computes forever: a runaway request,
//           for the CPU limit to end
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/cgi.h"
#include "common/cgi_main.h"
#include "common/server_event_log.h"
#include "platform/utf16.h"
#include "services/docwalk.h"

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

  int Event() {
    char16_t format[kServerEventMessageChars] = u"%s";
    uint32_t length = kServerEventMessageChars, error = 0;
    bool written = false;
    if (GetResourceStringByID(kMsgRemoteUninstall, format, &length, &error)) {
      ServerEvent event{};
      event.kind = kServerEventKindConsole;
      event.time = time(nullptr);
      FormatEventMessage(format, {platform::Utf8ToUtf16(Params().GetValue("computer"))},
                         event.message);
      written = WriteToServerEventLog(&event);
    }
    printf("<?xml version='1.0' encoding='utf-8'?><Response>%s</Response>",
           written ? "TRUE" : "FALSE");
    return 1;
  }

  int Spin() {
    fputs("<?xml version='1.0' encoding='utf-8'?><Response>", stdout);
    volatile uint64_t rounds = 0;
    for (;;) rounds = rounds + 1;
  }

  const CommandTable* GetCommandTable() override {
    static const CommandRow rows[] = {
        Command("ping", &CSpineCgi::Ping),
        Command("dump", &CSpineCgi::Dump),
        Command("event", &CSpineCgi::Event),
        Command("spin", &CSpineCgi::Spin),
        {"END", nullptr},
    };
    static const CommandTable table = {rows};
    return &table;
  }
};

CSpineCgi g_request;

}  // namespace

int main() {
  return cgi::Main();
}
