// bench_prim: prString against std::string on the two operations the system
// leans on most: copying a text (every request variable passes by value) and
// appending single bytes (every page is built that way).
//
// Goals: copying a 1 KB prString at least 5x faster than copying a
// std::string of the same text; appending 10,000 single bytes within 1.5x of
// std::string. Both timings of each pair run in this process; the ratio is
// printed after the benchmark table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "prim/prString.h"

namespace {

const std::string kKilobyte(1024, 'k');
constexpr int kAppendCount = 10000;

void BM_CopyPrString1K(benchmark::State& state) {
  prString source(kKilobyte.c_str(), static_cast<unsigned>(kKilobyte.size()));
  for (auto _ : state) {
    prString copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyPrString1K);

void BM_CopyStdString1K(benchmark::State& state) {
  std::string source(kKilobyte);
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyStdString1K);

void BM_AppendPrString10K(benchmark::State& state) {
  for (auto _ : state) {
    prString s;
    for (int i = 0; i < kAppendCount; ++i) s += static_cast<char>('a' + (i & 15));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_AppendPrString10K);

void BM_AppendStdString10K(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kAppendCount; ++i) s += static_cast<char>('a' + (i & 15));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_AppendStdString10K);

// Keeps each benchmark's time per iteration beside the usual table.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  GoalReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // faster: the goal is that `ours` takes at most 1/goal of `theirs`;
  // otherwise that it takes at most goal times `theirs`.
  void PrintGoal(const char* what, const std::string& ours, const std::string& theirs, double goal,
                 bool faster) const {
    auto o = times_.find(ours), t = times_.find(theirs);
    if (o == times_.end() || t == times_.end() || o->second <= 0 || t->second <= 0) {
      std::printf("%s: not measured in this run\n", what);
      return;
    }
    if (faster) {
      double ratio = t->second / o->second;
      std::printf("%s: %.1fx faster (goal >= %.0fx) %s\n", what, ratio, goal,
                  ratio >= goal ? "MET" : "MISSED");
    } else {
      double ratio = o->second / t->second;
      std::printf("%s: %.2fx the time (goal <= %.1fx) %s\n", what, ratio, goal,
                  ratio <= goal ? "MET" : "MISSED");
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGoal("copy 1KB prString vs std::string", "BM_CopyPrString1K", "BM_CopyStdString1K",
                     5, true);
  reporter.PrintGoal("append 10,000 single bytes prString vs std::string", "BM_AppendPrString10K",
                     "BM_AppendStdString10K", 1.5, false);
  benchmark::Shutdown();
  return 0;
}
