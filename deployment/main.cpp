// main.cpp: fieldkit.cgi, the deployment program. The request object below
// parses the request before main; main runs it.
#include "common/cgi_main.h"
#include "deployment/fieldkit_cgi.h"

const char* g_traceModule = "fieldkit.cgi";

namespace {
CFieldKitCgi g_request;
}  // namespace

int main() {
  return cgi::Main();
}
