// process_memory.cpp: sampling the resident memory of a test's children.
#include "tests/support/process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

// "RssAnon:" and "VmHWM:" of /proc/<pid>/status (KiB) when the process is a
// child of this one running `comm`; false otherwise. The anonymous part is
// what each process holds of its own: the pages of the program and its
// libraries are shared by all of them, and counting them in every process
// would add up one copy per process.
bool ChildFigures(const std::string& pid, const std::string& comm, int64_t* rss, int64_t* hwm) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  bool named = false;
  bool mine = false;
  *rss = *hwm = 0;
  while (std::getline(status, line)) {
    if (line.rfind("Name:", 0) == 0) {
      std::string name = line.substr(5);
      name.erase(0, name.find_first_not_of(" \t"));
      named = name == comm.substr(0, 15);
    } else if (line.rfind("PPid:", 0) == 0) {
      mine = std::atoll(line.c_str() + 5) == static_cast<long long>(getpid());
    } else if (line.rfind("VmHWM:", 0) == 0) {
      *hwm = std::atoll(line.c_str() + 6);
    } else if (line.rfind("RssAnon:", 0) == 0) {
      *rss = std::atoll(line.c_str() + 8);
    }
  }
  return named && mine;
}

}  // namespace

ChildMemorySampler::ChildMemorySampler(std::string comm) : comm_(std::move(comm)) {
  thread_ = std::thread([this] { Run(); });
}

ChildMemorySampler::~ChildMemorySampler() {
  Stop();
}

void ChildMemorySampler::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ChildMemorySampler::Run() {
  while (!stop_) {
    int64_t sum = 0;
    bool any = false;
    if (DIR* proc = opendir("/proc")) {
      while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int64_t rss = 0;
        int64_t hwm = 0;
        if (!ChildFigures(entry->d_name, comm_, &rss, &hwm)) continue;
        any = true;
        sum += rss;
        peakOne_ = std::max<int64_t>(peakOne_, hwm);
      }
      closedir(proc);
    }
    if (any) ++samples_;
    peakSum_ = std::max<int64_t>(peakSum_, sum);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace testsupport
