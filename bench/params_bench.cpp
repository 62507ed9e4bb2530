// params_bench.cpp: parsing URL-encoded request text ("a=1&a=1&..."), the
// work every request does before its session is checked, at 1 MiB and 8 MiB.
// The parse must grow linearly with the text: the ratio printed after the
// table (8 MiB over 1 MiB) stays near 8; a quadratic parse makes it ~64.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/cgi_params.h"

namespace {

std::string Pairs(size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() + 4 <= bytes) text += "a=1&";
  return text;
}

void BM_ParseParams(benchmark::State& state) {
  const std::string text = Pairs(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CGIParamList list;
    list.AppendUrlEncoded(text);
    benchmark::DoNotOptimize(list.Pairs().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseParams)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto small = times_.find("BM_ParseParams/1048576");
    const auto large = times_.find("BM_ParseParams/8388608");
    if (small == times_.end() || large == times_.end() || small->second <= 0) return;
    std::printf("ratio %s / %s = %.1f\n", large->first.c_str(), small->first.c_str(),
                large->second / small->second);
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
