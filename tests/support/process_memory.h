// process_memory.h: the resident memory of the programs a test runs, seen
// from outside as the kernel counts it. A sampler thread reads /proc every
// millisecond or so while the test's requests run, for every child of this
// process running a given program, and keeps the largest sum seen (what
// the programs held at once) and each one's own peak.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class ChildMemorySampler {
 public:
  // Starts sampling children of this process whose command name is `comm`
  // (the program's file name, cut to 15 bytes as the kernel keeps it).
  explicit ChildMemorySampler(std::string comm);
  ~ChildMemorySampler();
  ChildMemorySampler(const ChildMemorySampler&) = delete;
  ChildMemorySampler& operator=(const ChildMemorySampler&) = delete;

  // Stops sampling; the figures below are final after it.
  void Stop();
  // The largest sum of the children's own resident memory (anonymous pages:
  // heap, stacks, the hash's buffer; not the shared program and library
  // pages) seen at one time (KiB).
  int64_t PeakSumKiB() const { return peakSum_; }
  // The largest single child's own peak (VmHWM, KiB).
  int64_t PeakOneKiB() const { return peakOne_; }
  // How many samples saw at least one child.
  int64_t Samples() const { return samples_; }

 private:
  void Run();

  std::string comm_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> peakSum_{0};
  std::atomic<int64_t> peakOne_{0};
  std::atomic<int64_t> samples_{0};
  std::thread thread_;
};

}  // namespace testsupport
