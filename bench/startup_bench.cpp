// Start-up of the application to its first frame, against a minimal Qt window built with the same
// toolchain, both started as fresh processes in turn within the same run. Each process is timed from
// spawn to exit; both close themselves right after their first paint. Reported: each median and the
// median of the pairwise ratios (application / baseline), in wall time and in CPU time (user + system,
// steadier than wall time on a busy machine).
//
// StartupPhases splits the application's start into its costs, each timed inside a fresh process of this
// program (`--probe`), which runs the same steps as the host and the module in the same order: the
// application object, loading data/app.so (the host reads the font configuration on a worker meanwhile), the
// database (the typefaces are added on a worker meanwhile), what is left of the typefaces, the theme
// (palette, style), and the root view with the style sheet up to its first paint; the bare window's own paint
// is measured the same way for comparison.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/marvilo.h"
#include "app/platform_registrant.h"
#include "platform/cells/cells.h"
#include "platform/firebase/firebase_app.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"

extern char** environ;

namespace {

double cpuSeconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RunTime {
  double wall = -1;  // seconds; negative when the program could not run or did not exit with 0
  double cpu = -1;
};

// Runs `program` (with `argument` when given), standard error discarded and standard output into `output`
// when given (else discarded).
RunTime timedRun(const char* program, const char* argument = nullptr, std::string* output = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (output && pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output->append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return {};
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {std::chrono::duration<double>(end - start).count(), cpuSeconds(usage)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void StartupToFirstFrame(benchmark::State& state) {
  // One unmeasured run of each warms the page cache and the font caches.
  if (timedRun(BASELINE_WINDOW).wall < 0 || timedRun(MARVILO_HOST).wall < 0) {
    state.SkipWithError("a program did not start and exit cleanly");
    return;
  }
  std::vector<double> app, baseline, ratios, appCpu, baselineCpu, cpuRatios;
  for (auto _ : state) {
    const RunTime b = timedRun(BASELINE_WINDOW);
    const RunTime a = timedRun(MARVILO_HOST);
    if (a.wall < 0 || b.wall < 0) {
      state.SkipWithError("a program did not start and exit cleanly");
      return;
    }
    state.SetIterationTime(a.wall);
    app.push_back(a.wall);
    baseline.push_back(b.wall);
    ratios.push_back(a.wall / b.wall);
    appCpu.push_back(a.cpu);
    baselineCpu.push_back(b.cpu);
    cpuRatios.push_back(a.cpu / b.cpu);
  }
  state.counters["app_ms"] = median(app) * 1000;
  state.counters["baseline_ms"] = median(baseline) * 1000;
  state.counters["ratio"] = median(ratios);
  state.counters["app_cpu_ms"] = median(appCpu) * 1000;
  state.counters["baseline_cpu_ms"] = median(baselineCpu) * 1000;
  state.counters["cpu_ratio"] = median(cpuRatios);
}

// ---- the start's costs, one by one ----

// A phase's start: wall time, and the CPU time of this (the UI) thread, which a busy machine disturbs less.
struct Stamp {
  std::chrono::steady_clock::time_point wall;
  double cpu;
  static double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  static Stamp now() { return {std::chrono::steady_clock::now(), threadCpuMs()}; }
};
struct Clock {
  static Stamp now() { return Stamp::now(); }
};
double msSince(const Stamp& t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t.wall).count();
}
double cpuMsSince(const Stamp& t) { return Stamp::threadCpuMs() - t.cpu; }

// Processes events until `window` has been painted.
void paintFirstFrame(QWidget& window) {
  struct Painted : QObject {
    QWidget* window;
    bool done = false;
    explicit Painted(QWidget* w) : window(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && watched->isWidgetType() &&
          static_cast<QWidget*>(watched)->window() == window)
        done = true;
      return false;
    }
  } painted(&window);
  qApp->installEventFilter(&painted);
  window.show();
  while (!painted.done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();  // the rest of the paint pass
  qApp->removeEventFilter(&painted);
}

// Runs in a fresh process: the module's steps in its order, each timed; prints "phase milliseconds" lines.
int probe(char* program) {
  std::map<std::string, double> ms;
  Stamp t = Clock::now();
  int qtArgc = 1;
  char* qtArgv[] = {program, nullptr};
  QApplication app(qtArgc, qtArgv);
  QCoreApplication::setApplicationName(QStringLiteral("marvilo"));
  ms["application"] = msSince(t);
  ms["application_cpu"] = cpuMsSince(t);
  // As in the host: the font configuration is read on a worker while the module loads.
  std::thread fontWarmUp([] { (void)QFontDatabase::families(); });

  t = Clock::now();
  void* module = dlopen(MARVILO_MODULE, RTLD_LAZY | RTLD_LOCAL);
  ms["module_load"] = msSince(t);
  ms["module_load_cpu"] = cpuMsSince(t);
  if (!module) return 1;

  t = Clock::now();
  app::registerPlatformServices(app::defaultPlatformRegistrations(), [](const QString&) {});
  ms["platform_services"] = msSince(t);
  ms["platform_services_cpu"] = cpuMsSince(t);

  // The typefaces are added on a worker thread while the database opens; "fonts" is what is left to wait
  // for once it is open.
  theme::AppTypography::startRegisteringFonts();

  t = Clock::now();
  firebase::EmbeddedSettings settings;
  settings.databasePath =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/marvilo.db");
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  std::shared_ptr<firebase::FirebaseApp> firebaseApp;
  bool opened = false;
  auto open = [&]() -> QCoro::Task<void> {
    firebaseApp = co_await firebase::FirebaseApp::openEmbedded(settings);
    opened = true;
  };
  auto task = open();
  while (!opened) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  firebase::FirebaseApp::setDefault(firebaseApp);
  ms["database"] = msSince(t);
  ms["database_cpu"] = cpuMsSince(t);

  t = Clock::now();
  theme::AppTypography::registerFonts();
  ms["fonts"] = msSince(t);
  ms["fonts_cpu"] = cpuMsSince(t);

  t = Clock::now();
  // The style sheet comes last, inside the root view, as in the module.
  theme::AppTheme::light().applyBaseTo(app);
  ms["theme"] = msSince(t);
  ms["theme_cpu"] = cpuMsSince(t);

  t = Clock::now();
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new Marvilo(std::make_unique<cells::Container>(), &window));
  paintFirstFrame(window);
  ms["root_view_first_paint"] = msSince(t);
  ms["root_view_first_paint_cpu"] = cpuMsSince(t);
  window.hide();

  t = Clock::now();
  QWidget bare;
  bare.resize(1280, 720);
  auto* bareLayout = new QVBoxLayout(&bare);
  bareLayout->addWidget(new QLabel(QStringLiteral("baseline")), 0, Qt::AlignCenter);
  paintFirstFrame(bare);
  ms["bare_window_first_paint"] = msSince(t);
  ms["bare_window_first_paint_cpu"] = cpuMsSince(t);

  fontWarmUp.join();
  for (const auto& [phase, value] : ms) std::printf("%s %.3f\n", phase.c_str(), value);
  std::fflush(stdout);
  std::_Exit(0);  // the costs are measured; tearing down is not part of them
}

void StartupPhases(benchmark::State& state) {
  std::map<std::string, std::vector<double>> samples;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    state.SkipWithError("cannot find this program");
    return;
  }
  self[n] = 0;
  for (auto _ : state) {
    std::string out;
    const RunTime r = timedRun(self, "--probe", &out);
    if (r.wall < 0) {
      state.SkipWithError("the probe did not run");
      return;
    }
    state.SetIterationTime(r.wall);
    size_t at = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end - at);
      at = end == std::string::npos ? out.size() : end + 1;
      const size_t space = line.find(' ');
      if (space != std::string::npos)
        samples[line.substr(0, space)].push_back(std::stod(line.substr(space + 1)));
    }
  }
  for (const auto& [phase, values] : samples) state.counters[phase + "_ms"] = median(values);
}

BENCHMARK(StartupToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartupPhases)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--probe") return probe(argv[0]);
  setenv("MARVILO_EXIT_AFTER_FIRST_FRAME", "1", 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Keep the application's data away from the user's own.
  const std::string dataHome = std::string(P_tmpdir) + "/marvilo-startup-bench";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dataHome.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
