#pragma once
// The one main() of every bench: runs the benchmarks through a reporter that keeps each one's figures,
// then prints the bench's summary lines (its goals and ratios) from them.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace rellisk {

// What the benchmarks measured, by name (the function's, then its arguments: "BM_Read/size:8").
struct BenchFigures {
  // CPU seconds per iteration: the median when the run is repeated (--benchmark_repetitions), else
  // the single run.
  std::map<std::string, double> seconds;
  std::map<std::string, benchmark::UserCounters> counters;  // of the last run of each name

  bool has(const std::string& name) const { return seconds.count(name) != 0; }
};

namespace bench_detail {

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text (no colour codes), so that the figures read cleanly in logs.
  FigureReporter() : ConsoleReporter(OO_Tabular) {}
  BenchFigures figures;
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      const std::string name = run.run_name.str();
      const double perIteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration) {
        figures.seconds[name] = perIteration;
        figures.counters[name] = run.counters;
      } else if (run.aggregate_name == "median") {
        medians[name] = perIteration;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace bench_detail

// Registers what `registerBenchmarks` adds (when given), runs the benchmarks the command line names,
// then calls `summary` with their figures. Returns main()'s result.
template <class Summary>
int runBenchmarks(int argc, char** argv, Summary summary, void (*registerBenchmarks)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (registerBenchmarks) registerBenchmarks();
  bench_detail::FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  BenchFigures figures = reporter.figures;
  for (const auto& [name, median] : reporter.medians) figures.seconds[name] = median;
  summary(figures);
  return 0;
}

}  // namespace rellisk
