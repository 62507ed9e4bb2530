// http_server.h: end-to-end support over real HTTP: lighttpd serving a test
// console root through deploy/serve on a free loopback port, and a minimal
// HTTP/1.1 client that hands back the exact status line, headers and body.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/console_fixture.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A port on 127.0.0.1 nobody listens on at the moment of the call (the
// kernel's pick for port 0).
uint16_t FreeLoopbackPort();

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  // Empty when no complete answer came; `raw` then holds what did.
  std::string error;
  std::string statusLine;  // "HTTP/1.1 200 OK", without CR LF
  HttpHeaders headers;     // in the order sent, names as sent
  std::string body;        // exact bytes, chunked coding removed
  std::string raw;         // the whole answer as received

  // The first header named `name` (any case).
  std::optional<std::string> Header(std::string_view name) const;
  // The headers a CGI program wrote, as it wrote them ("Name: value\n" each,
  // then "\n"), followed by the body: comparable with what the program
  // prints when run directly. Leaves out, by name, the headers lighttpd adds
  // itself (kServerHeaders); the programs write none of those.
  std::string ProgramAnswer() const;
};

// Headers lighttpd adds to every answer of a CGI program.
inline constexpr std::string_view kServerHeaders[] = {
    "Date", "Server", "Content-Length", "Transfer-Encoding", "Connection", "Accept-Ranges"};

struct HttpRequest {
  std::string method = "GET";
  std::string target;   // "/cgi-bin/hubdesk.cgi?req=..."
  HttpHeaders headers;  // besides Host, Connection: close and Content-Length
  std::string body;     // sent with Content-Length when not empty or not GET
};

inline constexpr std::chrono::milliseconds kHttpTimeout{10000};

// One request on a new connection to 127.0.0.1:port, "Connection: close",
// read to the end.
HttpResponse SendHttp(uint16_t port, const HttpRequest& request,
                      std::chrono::milliseconds timeout = kHttpTimeout);
// Sends `bytes` as they are (a request no ordinary client would write) and
// reads the answer to the end.
HttpResponse SendRawHttp(uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds timeout = kHttpTimeout);

// lighttpd serving `console`'s programs: `deploy/serve ROOT PORT
// --foreground`, so the configuration under test is the one deployed.
//
// Stopping is guaranteed by a keeper process between this process and the
// server: it holds the read end of a pipe whose only writer is this object.
// When the pipe closes (Stop, the destructor, or this process dying in any
// way, a crash included) the keeper sends SIGTERM to the server's process
// group (lighttpd and any program it runs), SIGKILL after 3 s, and exits.
// The keeper ignores Ctrl-C and the like, so an interrupted test run still
// gets there.
class HttpServer {
 public:
  // Started as root, the console root is made searchable by others (0755),
  // so lighttpd drops to its unprivileged user as it would when deployed.
  explicit HttpServer(const TestConsole& console);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Picks a free port (binding port 0), starts the server and waits until it
  // answers; another port is tried when the chosen one was taken in between.
  // False, with a test failure saying why, when it never answered.
  bool Start();
  // Stops the server and waits until it is gone. Safe to call twice.
  void Stop();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/cgi-bin/<program>[?query]", for outside clients
  // (curl, wrk).
  std::string Url(std::string_view program, std::string_view query = {}) const;
  // What deploy/serve printed (and lighttpd before its error log opened).
  std::string ServeOutput() const;

  // `program` is "hubdesk.cgi" or "fieldkit.cgi".
  HttpResponse Get(std::string_view program, std::string_view query) const;
  // application/x-www-form-urlencoded body.
  HttpResponse PostForm(std::string_view program, std::string_view query, std::string body) const;
  // multipart/form-data body with the given boundary.
  HttpResponse PostMultipart(std::string_view program, std::string_view boundary,
                             std::string body) const;
  HttpResponse Send(HttpRequest request) const { return SendHttp(port_, request); }

 private:
  bool StartOnce(uint16_t port, std::string& why);

  const TestConsole& console_;
  TempDir scratch_;  // the server's output
  uint16_t port_ = 0;
  pid_t keeper_ = -1;
  int lifeline_ = -1;  // write end; closing it stops the server
};

// A multipart/form-data body (RFC 7578) with the given text fields and, when
// `fileName` is set, one file part named "file" holding `fileBytes`.
std::string MultipartBody(std::string_view boundary,
                          const std::vector<std::pair<std::string, std::string>>& fields,
                          std::optional<std::string> fileName = std::nullopt,
                          std::string_view fileBytes = {});

}  // namespace testsupport
