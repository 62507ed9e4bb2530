// exec_time.cpp: times whole processes the way a web server starts a CGI
// program: fork, exec with a given environment, stdout to /dev/null, wait.
// Runs command A and baseline B alternately (A B A B ...) so drift of the
// machine's speed hits both alike, and prints the medians and their ratio.
//
//   exec_time RUNS 'NAME=VALUE ...' A [ARGS...] -- B [ARGS...]
// Environment assignments are separated by blanks; values cannot hold one.
// With EXEC_TIME_STDIN=FILE in exec_time's own environment, A and B read
// that file as standard input (a POST body), else /dev/null.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

double RunOnce(const std::vector<char*>& argv, const std::vector<char*>& envp) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const char* input = getenv("EXEC_TIME_STDIN");
    const int in = input ? open(input, O_RDONLY) : null;
    dup2(in, 0);
    dup2(null, 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "exec_time: %s failed\n", argv[0]);
    exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: exec_time RUNS 'ENV=V ...' A [ARGS...] -- B [ARGS...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  std::vector<std::string> envText;
  std::istringstream envStream(argv[2]);
  for (std::string item; envStream >> item;) envText.push_back(item);
  std::vector<char*> envp;
  for (std::string& item : envText) envp.push_back(item.data());
  envp.push_back(nullptr);

  std::vector<char*> a, b;
  int i = 3;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) a.push_back(argv[i]);
  for (++i; i < argc; ++i) b.push_back(argv[i]);
  if (a.empty() || b.empty()) return 2;
  a.push_back(nullptr);
  b.push_back(nullptr);

  RunOnce(a, envp);  // warm-up: page cache, database open
  RunOnce(b, envp);
  std::vector<double> ta, tb, ratios;
  for (int r = 0; r < runs; ++r) {
    ta.push_back(RunOnce(a, envp));
    tb.push_back(RunOnce(b, envp));
    ratios.push_back(ta.back() / tb.back());
  }
  printf("%.1f %.1f %.2f\n", Median(ta), Median(tb), Median(ratios));
  return 0;
}
