// main.cpp: signin.cgi, the sign-in of the console's administrators. The
// request object below parses the request before main; main runs it.
#include "common/cgi_main.h"
#include "signin/signin_cgi.h"

const char* g_traceModule = "signin.cgi";

namespace {
CSignInCgi g_request;
}  // namespace

int main() {
  return cgi::Main();
}
