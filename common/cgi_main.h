// cgi_main.h: the entry point of a CGI program. The program's static request
// object has parsed the request before main; main runs it. The exit code is
// 0 whatever happens: the web server reads the answer, not the status.
#pragma once

namespace cgi {
// Initialises the host paths and runs the current request object if there
// is one. Returns 0.
int Main();
}  // namespace cgi
