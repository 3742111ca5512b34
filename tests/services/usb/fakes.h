#pragma once

// Fakes for what cannot run here: PowerShell (a scripted process runner), the Windows spooler and a USB
// printer behind libusb (function tables that record every call).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QStringList>

#include "platform/process/process_runner.h"
#include "services/usb/libusb_api.h"
#include "services/usb/winspool_api.h"

namespace fakes {

// ---- process runner --------------------------------------------------------------------------------

struct ProcessCall {
  QString program;
  QStringList arguments;
  std::optional<std::chrono::milliseconds> timeout;
};

class FakeProcessRunner final : public process::ProcessRunner {
 public:
  std::vector<ProcessCall> calls;
  std::deque<process::ProcessResult> results;  // one per run; an empty queue answers "not started"

  static process::ProcessResult exited(int code, const QString& out) {
    process::ProcessResult r;
    r.started = true;
    r.exitCode = code;
    r.standardOutput = out;
    return r;
  }
  static process::ProcessResult timedOut() {
    process::ProcessResult r;
    r.started = true;
    r.timedOut = true;
    return r;
  }

 protected:
  QCoro::Task<process::ProcessResult> runProcess(QString program, QStringList arguments,
                                                 std::optional<std::chrono::milliseconds> timeout) override {
    calls.push_back({program, arguments, timeout});
    if (results.empty()) co_return process::ProcessResult{};
    auto r = results.front();
    results.pop_front();
    co_return r;
  }
};

// ---- libusb ----------------------------------------------------------------------------------------

// One endpoint of the fake device's active configuration.
struct FakeEndpoint {
  int interfaceNumber;
  unsigned char address;
  unsigned char attributes;  // 2 = bulk, 3 = interrupt
};

struct FakeLibusbScript {
  int initResult = 0;
  bool deviceFound = true;
  int configResult = 0;                 // libusb_get_active_config_descriptor
  std::vector<FakeEndpoint> endpoints;  // interfaces are grouped from these, in order
  std::map<int, int> claimResults;      // interface -> code; absent = 0
  std::vector<int> transferResults;     // per transfer in order; absent = 0
  bool strerrorGivesNull = false;
};

// The table's functions are plain function pointers, so the fake keeps its state in one global.
class FakeLibusb {
 public:
  static FakeLibusb& instance();
  void reset(FakeLibusbScript script);
  std::vector<std::string> trace();
  std::vector<QByteArray> transfers();

  // Makes every transfer wait until release() (to hold a job on the worker).
  void holdTransfers();
  void release();
  bool waitUntilHeld(std::chrono::milliseconds timeout);

  static const usb::LibusbApi& api();

  // Internal, used by the table's functions.
  void record(std::string line);
  FakeLibusbScript script;
  std::vector<QByteArray> sent;
  int transferIndex = 0;
  std::thread::id lastCallThread;

  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;
  int held = 0;

 private:
  std::vector<std::string> trace_;
};

// ---- winspool --------------------------------------------------------------------------------------

struct FakeWinspoolScript {
  // The call that fails ("OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter",
  // "EndPagePrinter", "EndDocPrinter", "ClosePrinter"), or empty.
  std::string failAt;
  std::uint32_t errorCode = 0;
  std::int64_t shortWriteBy = 0;  // WritePrinter reports this many bytes fewer than asked
};

class FakeWinspool {
 public:
  static FakeWinspool& instance();
  void reset(FakeWinspoolScript script);
  std::vector<std::string> trace();
  QByteArray written;

  static const usb::WinspoolApi& api();

  void record(std::string line);
  FakeWinspoolScript script;
  std::uint32_t lastError = 0;

 private:
  std::mutex mutex_;
  std::vector<std::string> trace_;
};

}  // namespace fakes
