// main.cpp: hubdesk.cgi, the client manager. The request object below parses
// the request before main; main runs it.
#include "clientmanager/hubdesk_cgi.h"
#include "common/cgi_main.h"

const char* g_traceModule = "hubdesk.cgi";

namespace {
CHubDeskCgi g_request;
}  // namespace

int main() {
  return cgi::Main();
}
