// console_fixture.cpp: running real programs with pipes and a deadline, and
// the fresh console root of an end-to-end test.
#include "tests/support/console_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/console_config.h"
#include "services/hostpaths.h"
#include "services/store/store.h"
#include "tests/support/remote_servers.h"
#include "tests/support/slapd_server.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 64 * 1024;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what `fd` has now into `into`; closes it at end of file or error.
void ReadAvailable(int& fd, std::string& into) {
  char buffer[kChunk];
  while (fd >= 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EAGAIN) return;
      CloseFd(fd);
    }
  }
}

// Writes what `fd` takes now; closes it when all is written or the reader
// has gone (EPIPE: the program did not want the rest).
void WriteAvailable(int& fd, std::string_view input, size_t& written) {
  while (fd >= 0 && written < input.size()) {
    const size_t size = std::min(kChunk, input.size() - written);
    const ssize_t n = write(fd, input.data() + written, size);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EAGAIN) return;
      CloseFd(fd);
    }
  }
  if (written >= input.size()) CloseFd(fd);
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const Environment& env, std::string_view input,
                     std::chrono::milliseconds timeout) {
  RunResult result;
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  Environment full = env;
  if (!full.count("PATH")) {
    const char* path = std::getenv("PATH");
    full.emplace("PATH", path ? path : "/usr/bin:/bin");
  }
  // A sanitizer build's children run under the options the suite was given.
  for (const char* name : kSanitizerOptionNames)
    if (const char* value = std::getenv(name); value && !full.count(name))
      full.emplace(name, value);
  std::vector<std::string> envText;
  for (const auto& [name, value] : full) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argText) argv.push_back(text.data());
  argv.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int* fds : {in, out, err}) CloseFd(fds[0]), CloseFd(fds[1]);
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }

  // A program that exits without reading all its input must show up as
  // EPIPE on our write, not as SIGPIPE ending the test process.
  sigset_t pipeSignal, oldMask;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);

  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a timeout also ends what it started
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    execve(argv[0], argv.data(), envp.data());
    static constexpr char kMessage[] = "RunProgram: exec failed\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(127);
  }
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  if (pid < 0) {
    result.err = std::string("fork: ") + std::strerror(errno);
    for (int* fd : {&in[1], &out[0], &err[0]}) CloseFd(*fd);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return result;
  }
  setpgid(pid, pid);  // also here, so the group exists whichever side runs first
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Readable once the child has exited; without it, poll in short slices.
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  size_t written = 0;
  if (input.empty()) CloseFd(in[1]);
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    if (pidFd < 0 && waitpid(pid, &status, WNOHANG) == pid) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    pollfd fds[4];
    int count = 0;
    const auto watch = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = {fd, events, 0};
    };
    watch(in[1], POLLOUT);
    watch(out[0], POLLIN);
    watch(err[0], POLLIN);
    watch(pidFd, POLLIN);
    const int slice = pidFd < 0 ? std::min<int>(static_cast<int>(left), 20)
                                : static_cast<int>(std::min<long long>(left, 1 << 30));
    if (poll(fds, static_cast<nfds_t>(count), slice) < 0 && errno != EINTR) break;
    WriteAvailable(in[1], input, written);
    ReadAvailable(out[0], result.out);
    ReadAvailable(err[0], result.err);
    if (pidFd >= 0) {
      pollfd exited = {pidFd, POLLIN, 0};
      if (poll(&exited, 1, 0) == 1) {
        waitpid(pid, &status, 0);
        break;
      }
    }
  }
  // Whatever the program wrote before it ended is still in the pipes.
  ReadAvailable(out[0], result.out);
  ReadAvailable(err[0], result.err);
  for (int* fd : {&in[1], &out[0], &err[0], &pidFd}) CloseFd(*fd);

  const timespec noWait = {0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  result.exitCode = result.timedOut ? 128 + SIGKILL : ExitCode(status);
  return result;
}

std::string CgiProgram(std::string_view name) {
  return std::string(CONSOLE_BUILD_DIR) + "/" + std::string(name);
}

std::string ConsolectlPath() {
  return CgiProgram("consolectl");
}

std::string SourcePath(std::string_view relativePath) {
  return std::string(CONSOLE_SOURCE_DIR) + "/" + std::string(relativePath);
}

TestConsole::TestConsole() {
  if (root().empty()) {
    init_.err = "no temporary directory";
    return;
  }
  std::vector<std::string> args{"init", "--root", root()};
  if (PostgresRun()) {
    postgres_ = std::make_unique<TestPostgresDatabase>();
    if (!postgres_->ok()) {
      init_.err = postgres_->error();
      return;
    }
    args.insert(args.end(), {"--store", postgres_->locator()});
  }
  init_ = RunProgram(ConsolectlPath(), args, {});
  ok_ = init_.exitCode == 0;
  const std::string written = ReadFile(root() + "config/console.conf");
  const std::string defaults = consoleconfig::DefaultFileText();
  if (ok_ && written.compare(0, defaults.size(), defaults) == 0)
    storeConfig_ = written.substr(defaults.size());
  if (ok_)
    ok_ = WriteFile(root() + "config/console.conf",
                    ReadFile(root() + "config/console.conf") + kTestConsoleConfig);
}

TestConsole::~TestConsole() {
  if (!ok_) return;
  // A test may have broken its database on purpose: no listing, no check.
  const RunResult trail = Consolectl({"audit", "--ndjson"});
  if (trail.exitCode != 0 || trail.out.empty()) return;
  std::vector<std::string> secrets = {kSigninTestPassword, SlapdServer::kPassword,
                                      SambaServer::kPassword, "hunter2"};
  const RunResult key = Consolectl({"key", "show"});
  if (key.exitCode == 0) {
    std::string payloadKey = key.out;
    while (!payloadKey.empty() && (payloadKey.back() == '\n' || payloadKey.back() == ' '))
      payloadKey.pop_back();
    if (payloadKey.size() >= 8) secrets.push_back(payloadKey);
  }
  const std::string sealKey = ReadFile(root() + "config/secret.key");
  if (sealKey.size() >= 8) {
    secrets.push_back(sealKey);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : sealKey) hex += {kHex[c >> 4], kHex[c & 15]};
    secrets.push_back(hex);
  }
  for (const std::string& secret : secrets)
    EXPECT_EQ(trail.out.find(secret), std::string::npos)
        << "a secret in the audit trail of " << root() << ": " << secret;
}

std::string TestConsole::DatabasePath() const {
  return root() + hostpaths::kDatabaseFile;
}

RunResult TestConsole::Consolectl(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"--root", root()};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(ConsolectlPath(), all, {});
}

int32_t TestConsole::NewSession(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"session", "new"};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult run = Consolectl(all);
  char* end = nullptr;
  const long number = std::strtol(run.out.c_str(), &end, 10);
  if (run.exitCode != 0 || number <= 0 || number > INT32_MAX || std::string_view(end) != "\n") {
    ADD_FAILURE() << "consolectl session new: exit " << run.exitCode << ", out '" << run.out
                  << "', err '" << run.err << "'";
    return 0;
  }
  return static_cast<int32_t>(number);
}

RunResult TestConsole::RunCgi(const std::string& programPath, Environment env,
                              std::string_view body) const {
  env.emplace("CONSOLE_ROOT", root());
  return RunProgram(programPath, {}, env, body);
}

std::string TestConsole::DatabaseLocator() const {
  return postgres_ ? postgres_->locator() : DatabasePath();
}

bool TestConsole::MakeDatabaseUnreachable() const {
  if (!postgres_) return std::rename(DatabasePath().c_str(), (root() + "moved.db").c_str()) == 0;
  const std::string conf = root() + "config/console.conf";
  std::string text = ReadFile(conf);
  const std::string locator = DatabaseLocator();
  const size_t at = text.find(locator);
  const size_t name = locator.find(":///");
  if (at == std::string::npos || name == std::string::npos) return false;
  text.replace(at, locator.find('?'), locator.substr(0, name + 4) + "no_such_database");
  return WriteFile(conf, text);
}

void TestConsole::UseInThisProcess() const {
  store::UseDatabase(DatabaseLocator());
}

void ConsoleTest::SetUp() {
  ASSERT_TRUE(console_.ok()) << "consolectl init failed: exit " << console_.initResult().exitCode
                             << ": " << console_.initResult().err;
}

}  // namespace testsupport
