// Time from handing ZPL to the printer service until the private CUPS server's raw queue has captured
// the whole job, against `lp -o raw` of the same bytes to the same queue, measured in the same run.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "../tests/services/usb/private_cups.h"
#include "../tests/services/usb/run_task.h"
#include "../tests/services/usb/sysfs_tree.h"
#include "services/usb/printer_service.h"

namespace {

constexpr int kCopies = 3;

// Members are destroyed in reverse order, so the service goes before the sysfs tree and the server
// it was set up with.
struct World {
  std::unique_ptr<testsupport::PrivateCups> cups;
  QTemporaryDir sysfs;
  std::unique_ptr<usb::PrinterService> service;
  QString zpl;
  QByteArray bytes;  // what both roads deliver: kCopies copies, each with its final line feed
};

// Benchmark functions receive only a State, so they reach the setup through this pointer. main
// sets it before running them.
World* world = nullptr;

// Built from the source path recorded at compile time, so the source tree must still be in place
// when the benchmark runs.
QString backendScript() {
  return QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
         QStringLiteral("/../tests/services/usb/fixtures/capture_backend.sh");
}

QString labelZpl() {
  QString zpl = QStringLiteral("^XA^CI28^PW812^LL1218\n");
  for (int i = 0; i < 24; ++i) {
    // Rows are 48 dots apart: the last, i = 23, starts at 40 + 23 * 48 = 1144, above the barcode
    // at 1180. The final argument is zero-padded to three digits, so 7 gives 007.
    zpl += QStringLiteral("^FO40,%1^A0N,36,36^FDLinha %2 — lote 2026-%3 ção^FS\n")
               .arg(40 + i * 48)
               .arg(i)
               .arg(i, 3, 10, QChar('0'));
  }
  zpl += QStringLiteral("^FO40,1180^BCN,80,Y,N,N^FD123456789012^FS\n^XZ");
  return zpl;
}

// Compares the first captured job with all the copies joined together, so a job holding fewer
// copies or altered bytes marks the run as failed.
void awaitCapture(const World& w, benchmark::State& state) {
  const auto jobs = w.cups->waitForJobs(1);
  if (jobs.front() != w.bytes) state.SkipWithError("captured bytes differ from the job");
}

void BM_PrinterServiceToCapture(benchmark::State& state) {
  World& w = *world;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, the previous iteration's capture could satisfy the wait for one job. It runs
    // with the timer paused.
    w.cups->clearCaptures();
    state.ResumeTiming();
    usbtest::run(w.service->print(kCopies, QStringLiteral("0x0a5f:0x0120"), w.zpl));
    awaitCapture(w, state);
  }
  state.SetBytesProcessed(state.iterations() * w.bytes.size());
}

void BM_LpRawToCapture(benchmark::State& state) {
  World& w = *world;
  auto env = QProcessEnvironment::systemEnvironment();
  // Points lp at the private server instead of the system's default one.
  env.insert(QStringLiteral("CUPS_SERVER"), w.cups->socketPath());
  for (auto _ : state) {
    state.PauseTiming();
    w.cups->clearCaptures();
    state.ResumeTiming();
    QProcess lp;
    lp.setProcessEnvironment(env);
    lp.start(QStringLiteral("lp"),
             {QStringLiteral("-d"), QStringLiteral("zebra"), QStringLiteral("-o"), QStringLiteral("raw")});
    lp.write(w.bytes);
    // lp reads the job from standard input and needs end of file to know that it is complete.
    lp.closeWriteChannel();
    if (!lp.waitForFinished(30'000) || lp.exitCode() != 0) {
      state.SkipWithError("lp failed");
      // Leaves before awaitCapture, which would otherwise wait for a job that lp may never have
      // queued.
      break;
    }
    // lp exits once the job is queued, so the capture needs its own wait.
    awaitCapture(w, state);
  }
  state.SetBytesProcessed(state.iterations() * w.bytes.size());
}

// Much of the work happens in other processes, which this process's CPU time would miss, hence
// real time.
BENCHMARK(BM_PrinterServiceToCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_LpRawToCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// Prints every result as usual and keeps the real time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Failed runs get no entry, so main finds nothing to compare for them.
      if (r.iterations > 0 && !r.error_occurred)
        perIteration[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  World w;
  try {
    w.cups = std::make_unique<testsupport::PrivateCups>(backendScript());
    // The ids match the device string passed to print, and the queue's URI below repeats the
    // maker, model and serial with spaces as %20.
    testsupport::addSysfsDevice(w.sysfs.path(), {"1-1", 0x0a5f, 0x0120, "Zebra Technologies",
                                                 "ZTC ZD220-203dpi ZPL", "D4J1ZEBRA", true});
    w.cups->addRawQueue(
        QStringLiteral("zebra"),
        QStringLiteral("usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=D4J1ZEBRA"));
  } catch (const std::exception& e) {
    std::cerr << "cannot set up the private CUPS server: " << e.what() << "\n";
    return 1;
  }
  usb::CupsSettings settings;
  settings.sysfsRoot = w.sysfs.path();
  settings.server = w.cups->socketPath();
  w.service = usb::createPrinterService(settings);
  w.zpl = labelZpl();
  // Size and comparison use UTF-8 bytes, since the accented letters and the dash take more than
  // one byte each.
  const QByteArray copy = w.zpl.toUtf8() + '\n';
  for (int i = 0; i < kCopies; ++i) w.bytes += copy;
  world = &w;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The suffixes come from Iterations(30) and UseRealTime() in the registrations. Changing either
  // there without changing these keys drops the summary.
  const auto service = reporter.perIteration.find("BM_PrinterServiceToCapture/iterations:30/real_time");
  const auto lp = reporter.perIteration.find("BM_LpRawToCapture/iterations:30/real_time");
  if (service != reporter.perIteration.end() && lp != reporter.perIteration.end()) {
    // Accumulated real time is in seconds whatever the display unit, so 1e3 gives milliseconds.
    std::cout << "\nprint of " << kCopies << " copies (" << w.bytes.size() << " bytes) until captured:\n"
              << "  printer service " << service->second * 1e3 << " ms, lp -o raw " << lp->second * 1e3
              << " ms, ratio service/lp " << service->second / lp->second << "\n";
  }
  world = nullptr;
  // The service is released while its server is still running.
  w.service.reset();
  w.cups->stop();
  return 0;
}
