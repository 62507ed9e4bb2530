// exec_time.cpp: times whole processes the way a web server starts a CGI
// program: spawn with a given environment, stdout to /dev/null, wait. The
// child is started with posix_spawn (a vfork-like clone), so its figures
// hold what it costs from exec on, not the copy of exec_time's own page
// tables and the page faults a plain fork makes before the exec.
// Runs command A and baseline B alternately (A B A B ...) so drift of the
// machine's speed hits both alike, and prints, for wall time (us), CPU time
// (us, user and system, of the child and what it waited for) and page
// faults (minor and major), the medians of A and B and their ratio:
//
//   wallA wallB wall-ratio cpuA cpuB cpu-ratio faultsA faultsB fault-ratio
//
// `perf stat -r` on the same command gives the same page faults; its
// task-clock leaves out the exec call and the process's teardown, which the
// child's resource usage holds (README, "Benchmarks").
//
//   exec_time RUNS 'NAME=VALUE ...' A [ARGS...] -- B [ARGS...]
// Environment assignments are separated by blanks; values cannot hold one.
// With EXEC_TIME_STDIN=FILE in exec_time's own environment, A and B read
// that file as standard input (a POST body), else /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wall = 0;  // microseconds
  double cpu = 0;   // microseconds
  double faults = 0;
};

Sample RunOnce(const std::vector<char*>& argv, const std::vector<char*>& envp) {
  const char* input = getenv("EXEC_TIME_STDIN");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input ? input : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    fprintf(stderr, "exec_time: cannot start %s: %s\n", argv[0], strerror(spawned));
    exit(1);
  }
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "exec_time: %s failed\n", argv[0]);
    exit(1);
  }
  const auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  return {std::chrono::duration<double, std::micro>(end - start).count(),
          micros(usage.ru_utime) + micros(usage.ru_stime),
          static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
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
  std::vector<double> wallA, wallB, cpuA, cpuB, faultsA, faultsB;
  for (int r = 0; r < runs; ++r) {
    const Sample sa = RunOnce(a, envp);
    const Sample sb = RunOnce(b, envp);
    wallA.push_back(sa.wall);
    wallB.push_back(sb.wall);
    cpuA.push_back(sa.cpu);
    cpuB.push_back(sb.cpu);
    faultsA.push_back(sa.faults);
    faultsB.push_back(sb.faults);
  }
  const auto ratio = [](double x, double y) { return y > 0 ? x / y : 0.0; };
  const double wa = Median(wallA), wb = Median(wallB), ca = Median(cpuA), cb = Median(cpuB),
               fa = Median(faultsA), fb = Median(faultsB);
  printf("%.1f %.1f %.2f %.1f %.1f %.2f %.0f %.0f %.2f\n", wa, wb, ratio(wa, wb), ca, cb,
         ratio(ca, cb), fa, fb, ratio(fa, fb));
  return 0;
}
