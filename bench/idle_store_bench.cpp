// The embedded store left alone: how often its own timers wake the process while a live query runs and
// nothing writes, with the watch of the file (now) and with the steady poll it used before (the baseline),
// runs interleaved. Also checked in each run: a write by another connection still reaches the live query.
//
// Reported per mode: wake-ups a minute (min/median/max over the runs) and the CPU time the process spent
// while idle. Options: --seconds=N (idle window of one run, default 20), --runs=N (default 3).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>

#include "event_loop.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/time/scheduler.h"
#include "support/test_support.h"

namespace {

// Qt timers, counted as they fire.
class CountingScheduler final : public timekit::Scheduler {
 public:
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
    return inner_.schedule(delay, [this, fn = std::move(fn)] {
      ++fired;
      fn();
    });
  }
  void cancel(TimerId id) override { inner_.cancel(id); }
  int fired = 0;

 private:
  timekit::QtScheduler inner_;
};

double cpuSeconds() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Sleeps in the event loop (no polling of our own, unlike benchloop::waitUntil).
void idleFor(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Run {
  double wakeupsPerMinute = 0;
  double cpuMsPerMinute = 0;
  bool otherWriteSeen = false;
};

Run idleRun(bool watch, int seconds) {
  QTemporaryDir dir;
  CountingScheduler scheduler;
  firestore::EmbeddedOptions o;
  o.databasePath = dir.filePath(QStringLiteral("store.db"));
  o.scheduler = &scheduler;
  o.watchWrites = watch;
  auto store = testsupport::run(firestore::EmbeddedFirestore::open(o));
  testsupport::run(store->checked());
  testsupport::run(store->doc(QStringLiteral("things/one")).set(firestore::Map{{QStringLiteral("n"), 1}}));
  int events = 0;
  firestore::ListenerRegistration live = store->collection(QStringLiteral("things"))
                                             .addSnapshotListener([&](const firestore::QuerySnapshot&) { ++events; },
                                                                  [](const firestore::FirestoreException&) {});
  benchloop::waitUntil([&] { return events == 1; });
  idleFor(std::chrono::milliseconds(500));  // what the start set going ends

  Run run;
  const int firedBefore = scheduler.fired;
  const double cpuBefore = cpuSeconds();
  idleFor(std::chrono::seconds(seconds));
  run.wakeupsPerMinute = (scheduler.fired - firedBefore) * 60.0 / seconds;
  run.cpuMsPerMinute = (cpuSeconds() - cpuBefore) * 1000.0 * 60.0 / seconds;

  // Another connection writes: the live query still sees it.
  auto other = testsupport::run(firestore::EmbeddedFirestore::open(firestore::EmbeddedOptions{o.databasePath}));
  testsupport::run(other->doc(QStringLiteral("things/two")).set(firestore::Map{{QStringLiteral("n"), 2}}));
  run.otherWriteSeen = benchloop::waitUntil([&] { return events == 2; }, std::chrono::seconds(5));
  return run;
}

void report(const char* name, std::vector<Run> runs) {
  auto figure = [&](auto field) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    std::printf("%8.1f %8.1f %8.1f", v.front(), v[v.size() / 2], v.back());
  };
  std::printf("%-34s wake-ups/min (min med max) ", name);
  figure(&Run::wakeupsPerMinute);
  std::printf("   CPU ms/min ");
  figure(&Run::cpuMsPerMinute);
  bool seen = true;
  for (const Run& r : runs) seen = seen && r.otherWriteSeen;
  std::printf("   other connection's write seen: %s\n", seen ? "yes" : "NO");
}

int optionValue(int argc, char** argv, const char* name, int fallback) {
  const QByteArray prefix = QByteArray("--") + name + '=';
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]).startsWith(prefix)) return QByteArray(argv[i]).mid(prefix.size()).toInt();
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = std::max(optionValue(argc, argv, "seconds", 20), 1);
  const int runs = std::max(optionValue(argc, argv, "runs", 3), 1);
  std::vector<Run> watched, polled;
  for (int i = 0; i < runs; ++i) {  // interleaved, so that the machine's load falls on both alike
    polled.push_back(idleRun(false, seconds));
    watched.push_back(idleRun(true, seconds));
  }
  QFile loadavg(QStringLiteral("/proc/loadavg"));
  const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
  std::printf("idle store, one live query, %d s per run, %d runs each (load average now: %s)\n", seconds, runs,
              load.constData());
  report("baseline: steady 100 ms poll", polled);
  report("watch of the file", watched);
  return 0;
}
