// Start-up of the application to its first frame, against a minimal Qt window built with the same
// toolchain, both started as fresh processes in turn within the same run. Each process is timed from
// spawn to exit; both close themselves right after their first paint. Reported: each median and the
// median of the pairwise ratios (application / baseline).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

// Runs `program` with no arguments, output discarded; gives the wall time in seconds, or a negative
// number when it could not run or did not exit with 0.
double timedRun(const char* program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void StartupToFirstFrame(benchmark::State& state) {
  setenv("MARVILO_EXIT_AFTER_FIRST_FRAME", "1", 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Keep the application's data away from the user's own.
  const std::string dataHome = std::string(P_tmpdir) + "/marvilo-startup-bench";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dataHome.c_str(), 1);

  // One unmeasured run of each warms the page cache and the font caches.
  if (timedRun(BASELINE_WINDOW) < 0 || timedRun(MARVILO_HOST) < 0) {
    state.SkipWithError("a program did not start and exit cleanly");
    return;
  }
  std::vector<double> app, baseline, ratios;
  for (auto _ : state) {
    const double b = timedRun(BASELINE_WINDOW);
    const double a = timedRun(MARVILO_HOST);
    if (a < 0 || b < 0) {
      state.SkipWithError("a program did not start and exit cleanly");
      return;
    }
    state.SetIterationTime(a);
    app.push_back(a);
    baseline.push_back(b);
    ratios.push_back(a / b);
  }
  state.counters["app_ms"] = median(app) * 1000;
  state.counters["baseline_ms"] = median(baseline) * 1000;
  state.counters["ratio"] = median(ratios);
}

BENCHMARK(StartupToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
