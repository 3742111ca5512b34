#pragma once

// Console output plus, at the end, each measured figure beside its baseline from the same run. A benchmark
// named "Baseline_<name>/<args>" is the baseline of "<name>/<args>".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Figure {
  double seconds;  // mean wall time of one iteration
  std::map<std::string, double> counters;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints one line per measured benchmark with its baseline: `describe` gets the name, the figure and the
  // baseline figure.
  using Describe = std::function<void(const std::string&, const Figure&, const Figure&)>;
  explicit RatioReporter(Describe describe) : describe_(std::move(describe)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      Figure f{r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit), {}};
      for (const auto& [k, c] : r.counters) f.counters[k] = c.value;
      figures_[r.benchmark_name()] = f;
      order_.push_back(r.benchmark_name());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n== figures against their baselines (same run)\n");
    for (const std::string& name : order_) {
      if (name.rfind("Baseline_", 0) == 0) continue;
      const auto base = figures_.find("Baseline_" + name);
      if (base == figures_.end()) continue;
      describe_(name, figures_[name], base->second);
    }
  }

 private:
  Describe describe_;
  std::map<std::string, Figure> figures_;
  std::vector<std::string> order_;
};

inline int runWithRatios(int argc, char** argv, RatioReporter::Describe describe) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(describe));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
