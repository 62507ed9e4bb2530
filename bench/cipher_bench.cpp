// cipher_bench.cpp: the cost of decrypting a request payload (Base64 decode,
// key schedule, Blowfish) at 1 KiB and 64 KiB, as a ratio to copying the same
// text in the same run. The ratios are printed after the usual table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/blowfish.h"
#include "common/text_cipher.h"

namespace {

constexpr char kKey[] = "bench payload key";

// A URL-encoded request document of `size` bytes, as pages encrypt it.
std::string MakePayload(size_t size) {
  static const std::string kPattern =
      "%3CRequest%3E%3CClient+name%3D%22host-042%22+group%3D%22Lab%22%2F%3E%3C%2FRequest%3E";
  std::string out;
  while (out.size() < size) out += kPattern;
  out.resize(size);
  return out;
}

std::string Encrypted(size_t size) {
  std::string text;
  EncryptData(kKey, MakePayload(size), text);
  return text;
}

// Baseline: one pass over the received text into a new string, the least a
// decoder must do.
void BM_CopyBaseline(benchmark::State& state) {
  const std::string text = Encrypted(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out(text);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CopyBaseline)->Arg(1 << 10)->Arg(1 << 16);

void BM_DecryptData(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string text = Encrypted(size);
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecryptData(kKey, text, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  // The loop's result must be the payload, or the timing measured a failure.
  if (out != MakePayload(size)) state.SkipWithError("round trip lost the payload");
}
BENCHMARK(BM_DecryptData)->Arg(1 << 10)->Arg(1 << 16);

// The fixed part of every decryption: 521 block encryptions.
void BM_BlowFishSetKey(benchmark::State& state) {
  for (auto _ : state) {
    BlowFish cipher;
    benchmark::DoNotOptimize(cipher.SetKey(kKey));
  }
}
BENCHMARK(BM_BlowFishSetKey);

// The console table as usual, then each DecryptData run as a multiple of the
// baseline of the same size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, time] : times_) {
      if (name.rfind("BM_DecryptData/", 0) != 0) continue;
      const std::string size = name.substr(name.find('/'));
      const auto base = times_.find("BM_CopyBaseline" + size);
      if (base == times_.end() || base->second <= 0) continue;
      std::printf("ratio %s / BM_CopyBaseline%s = %.1f\n", name.c_str(), size.c_str(),
                  time / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
