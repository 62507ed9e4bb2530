// http_server.cpp: lighttpd under a keeper process for end-to-end tests, and
// the minimal HTTP/1.1 client that talks to it (RFC 9112: status line, header
// fields, Content-Length and chunked bodies).
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kStartTimeout{10000};
constexpr int kStartAttempts = 3;
constexpr int kStopGraceMs = 3000;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

void SleepMs(long ms) {
  timespec pause = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Removes the chunked transfer coding (RFC 9112 section 7.1); false when
// the coding is broken or ends early.
bool Unchunk(std::string_view in, std::string& out) {
  out.clear();
  for (;;) {
    const size_t lineEnd = in.find("\r\n");
    if (lineEnd == std::string_view::npos) return false;
    const std::string sizeText(in.substr(0, in.find_first_of(";\r")));
    char* end = nullptr;
    const unsigned long long size = std::strtoull(sizeText.c_str(), &end, 16);
    if (sizeText.empty() || *end != '\0') return false;
    in.remove_prefix(lineEnd + 2);
    if (size == 0) return true;  // trailer fields, if any, are not kept
    if (in.size() < size + 2 || in.substr(size, 2) != "\r\n") return false;
    out.append(in.substr(0, size));
    in.remove_prefix(size + 2);
  }
}

// Splits a whole answer into status line, headers and body.
void Parse(HttpResponse& response) {
  const std::string_view raw = response.raw;
  const size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    response.error = raw.empty() ? "no answer" : "answer without the end of its header";
    return;
  }
  std::string_view head = raw.substr(0, headEnd + 2);
  size_t lineEnd = head.find("\r\n");
  response.statusLine = std::string(head.substr(0, lineEnd));
  head.remove_prefix(lineEnd + 2);
  while (!head.empty()) {
    lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      response.error = "header line without a colon: " + std::string(line);
      return;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  const std::string_view body = raw.substr(headEnd + 4);
  const auto coding = response.Header("Transfer-Encoding");
  if (coding && SameName(*coding, "chunked")) {
    if (!Unchunk(body, response.body)) response.error = "broken chunked body";
    return;
  }
  response.body = std::string(body);
  if (const auto length = response.Header("Content-Length");
      length && *length != std::to_string(response.body.size()))
    response.error = "Content-Length " + *length + ", body of " +
                     std::to_string(response.body.size()) + " bytes";
}

// After fork: closes every descriptor above 2 except `keep` (ascending).
void CloseAllExcept(const std::array<int, 3>& keep) {
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    if (fd > static_cast<int>(from) && syscall(SYS_close_range, from, fd - 1, 0) != 0)
      for (int i = static_cast<int>(from); i < fd; ++i) close(i);
    from = static_cast<unsigned>(fd) + 1;
  }
  if (syscall(SYS_close_range, from, ~0U, 0) != 0)
    for (int i = static_cast<int>(from); i < 4096; ++i) close(i);
}

void SetSignals(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    sigaction(signal, &action, nullptr);
}

// Until the server is reaped its pid stays taken, so its group can be
// signalled without hitting a stranger: look with WNOWAIT, kill, then reap.
bool Exited(pid_t server) {
  siginfo_t info;
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(server), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == server;
}

[[noreturn]] void EndGroup(pid_t server, int code) {
  kill(-server, SIGKILL);  // whatever of the group outlived lighttpd (a program still running)
  waitpid(server, nullptr, 0);
  _exit(code);
}

// The keeper: runs in a child of the test process and never returns. Starts
// the server in a process group of its own, then waits for the lifeline to
// close or the server to end; either way ends the whole group.
[[noreturn]] void RunKeeper(int lifeline, int output, int devNull, char** argv, char** envp) {
  SetSignals(SIG_IGN);
  std::array<int, 3> keep = {lifeline, output, devNull};
  std::sort(keep.begin(), keep.end());
  CloseAllExcept(keep);
  const pid_t server = fork();
  if (server < 0) _exit(2);
  if (server == 0) {
    setpgid(0, 0);
    dup2(devNull, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    SetSignals(SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    static constexpr char kMessage[] = "HttpServer: cannot run deploy/serve\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(127);
  }
  setpgid(server, server);  // also here, whichever side runs first
  for (;;) {
    if (Exited(server))
      EndGroup(server, 1);  // ended on its own: a failed start, or killed from outside
    pollfd watch = {lifeline, POLLIN, 0};
    if (poll(&watch, 1, 50) > 0) {
      char byte;
      const ssize_t n = read(lifeline, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  kill(-server, SIGTERM);
  for (int waited = 0; waited < kStopGraceMs && !Exited(server); waited += 10) SleepMs(10);
  EndGroup(server, 0);
}

}  // namespace

// A port nobody listens on now: the kernel's pick for port 0.
uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) return value;
  return std::nullopt;
}

std::string HttpResponse::ProgramAnswer() const {
  std::string answer;
  for (const auto& [key, value] : headers) {
    const bool added = std::any_of(std::begin(kServerHeaders), std::end(kServerHeaders),
                                   [&](std::string_view server) { return SameName(key, server); });
    if (!added) answer += key + ": " + value + "\n";
  }
  return answer + "\n" + body;
}

HttpResponse SendRawHttp(uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout) {
  HttpResponse response;
  const Clock::time_point deadline = Clock::now() + timeout;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    response.error = std::string("socket: ") + std::strerror(errno);
    return response;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    response.error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return response;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  bool sending = !bytes.empty();
  char buffer[64 * 1024];
  for (;;) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      response.error = "no complete answer in time";
      break;
    }
    pollfd watch = {fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (poll(&watch, 1, left) < 0 && errno != EINTR) {
      response.error = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (sending && (watch.revents & POLLOUT)) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      // A server that answers before it has read everything (413) may close
      // its side: the answer is what counts, so stop sending and read.
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        sending = false;
      if (sent == bytes.size()) sending = false;
    }
    if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        response.raw.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;  // the end of the answer, or a reset after it
      }
    }
  }
  close(fd);
  if (response.error.empty()) Parse(response);
  return response;
}

HttpResponse SendHttp(uint16_t port, const HttpRequest& request,
                      std::chrono::milliseconds timeout) {
  std::string bytes = request.method + " " + request.target + " HTTP/1.1\r\n";
  bytes += "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : request.headers) bytes += name + ": " + value + "\r\n";
  if (!request.body.empty() || request.method != "GET")
    bytes += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  bytes += "\r\n" + request.body;
  return SendRawHttp(port, bytes, timeout);
}

std::string MultipartBody(std::string_view boundary,
                          const std::vector<std::pair<std::string, std::string>>& fields,
                          std::optional<std::string> fileName, std::string_view fileBytes) {
  const std::string dashes = "--" + std::string(boundary);
  std::string body;
  for (const auto& [name, value] : fields)
    body += dashes + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
            "\r\n";
  if (fileName)
    body += dashes + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + *fileName +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(fileBytes) +
            "\r\n";
  return body + dashes + "--\r\n";
}

HttpServer::HttpServer(const TestConsole& console) : console_(console) {}

HttpServer::~HttpServer() {
  Stop();
}

std::string HttpServer::ServeOutput() const {
  return ReadFile(scratch_.path() + "serve.out");
}

bool HttpServer::Start() {
  Stop();
  if (geteuid() == 0) chmod(console_.root().c_str(), 0755);
  std::string why = "no free loopback port";
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const uint16_t port = FreeLoopbackPort();
    if (port != 0 && StartOnce(port, why)) return true;
  }
  ADD_FAILURE() << "lighttpd did not start: " << why;
  return false;
}

bool HttpServer::StartOnce(uint16_t port, std::string& why) {
  // Everything the children need is made before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argText = {SourcePath("deploy/serve"), console_.root(),
                                      std::to_string(port), "--foreground"};
  const char* path = std::getenv("PATH");
  std::vector<std::string> envText = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                      "LC_ALL=C"};
  std::vector<char*> argv, envp;
  for (auto& text : argText) argv.push_back(text.data());
  argv.push_back(nullptr);
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  const std::string errorLog = console_.root() + "logs/lighttpd-error.log";
  const size_t logStart = ReadFile(errorLog).size();
  const std::string outputPath = scratch_.path() + "serve.out";
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int lifeline[2] = {-1, -1};
  if (output < 0 || devNull < 0 || pipe2(lifeline, O_CLOEXEC) != 0) {
    why = std::string("set-up: ") + std::strerror(errno);
    for (int fd : {output, devNull, lifeline[0], lifeline[1]})
      if (fd >= 0) close(fd);
    return false;
  }
  const pid_t keeper = fork();
  if (keeper == 0) RunKeeper(lifeline[0], output, devNull, argv.data(), envp.data());
  close(lifeline[0]);
  close(output);
  close(devNull);
  if (keeper < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    close(lifeline[1]);
    return false;
  }
  keeper_ = keeper;
  lifeline_ = lifeline[1];
  port_ = port;

  // Up once it answers a request (lighttpd refuses "/" with 403) and its
  // error log says this start got as far as serving: another server that
  // took the port first would answer too, but never write to this log.
  const auto logged = [&] {
    const std::string text = ReadFile(errorLog);
    return text.size() > logStart ? text.substr(logStart) : std::string();
  };
  const Clock::time_point deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(keeper_, &status, WNOHANG) == keeper_) {
      keeper_ = -1;
      Stop();
      why = "deploy/serve ended: " + ServeOutput() + logged();
      return false;
    }
    if (logged().find("server started") != std::string::npos) {
      const HttpResponse probe = SendHttp(port, {"GET", "/", {}, {}}, std::chrono::seconds(2));
      if (probe.error.empty() && probe.Header("Server") == "lighttpd") return true;
    }
    SleepMs(20);
  }
  Stop();
  why = "no answer on port " + std::to_string(port) + " within " +
        std::to_string(kStartTimeout.count()) + " ms: " + ServeOutput() + logged();
  return false;
}

void HttpServer::Stop() {
  if (lifeline_ >= 0) close(lifeline_);
  lifeline_ = -1;
  if (keeper_ > 0) {
    int status = 0;
    while (waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  keeper_ = -1;
}

std::string HttpServer::Url(std::string_view program, std::string_view query) const {
  std::string url =
      "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/" + std::string(program);
  if (!query.empty()) url += "?" + std::string(query);
  return url;
}

HttpResponse HttpServer::Get(std::string_view program, std::string_view query) const {
  return Send({"GET", "/cgi-bin/" + std::string(program) + "?" + std::string(query), {}, {}});
}

HttpResponse HttpServer::PostForm(std::string_view program, std::string_view query,
                                  std::string body) const {
  std::string target = "/cgi-bin/" + std::string(program);
  if (!query.empty()) target += "?" + std::string(query);
  return Send(
      {"POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}}, std::move(body)});
}

HttpResponse HttpServer::PostMultipart(std::string_view program, std::string_view boundary,
                                       std::string body) const {
  return Send({"POST",
               "/cgi-bin/" + std::string(program),
               {{"Content-Type", "multipart/form-data; boundary=" + std::string(boundary)}},
               std::move(body)});
}

}  // namespace testsupport
