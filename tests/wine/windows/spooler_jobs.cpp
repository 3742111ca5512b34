// Runs the spooler road's RAW jobs against the real spooler (wine's winspool, bound by name as the product
// binds it) and reports each job: its outcome, its sentence and every spooler call with its real result.
//
//   spooler_jobs.exe <queue> <copies> <zpl file> [<queue> <copies> <zpl file>]...
//
// One line per job: "job<TAB><queue><TAB>ok|failed<TAB><sentence><TAB><calls>", calls as
// "Name=result" separated by blanks, "GetLastError=<code>" where the road read the code.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "report.h"
#include "services/usb/winspool_api.h"
#include "services/usb/winspool_raw_job.h"

namespace {

// The real table, and the calls made through the recording one in this job.
const usb::WinspoolApi* g_real = nullptr;
std::vector<std::string>* g_calls = nullptr;

// Records a call and its result without disturbing the thread's last error, which the road reads next.
template <typename R>
R record(const char* name, R result) {
  const DWORD lastError = GetLastError();
  g_calls->push_back(std::string(name) + "=" + std::to_string(result));
  SetLastError(lastError);
  return result;
}

usb::WinspoolApi recordingTable() {
  usb::WinspoolApi table{};
  table.openPrinterW = [](char16_t* name, void** handle, void* defaults) {
    return record("OpenPrinterW", g_real->openPrinterW(name, handle, defaults));
  };
  table.closePrinter = [](void* handle) { return record("ClosePrinter", g_real->closePrinter(handle)); };
  table.startDocPrinterW = [](void* handle, std::uint32_t level, usb::DocInfo1* doc) {
    // The job id is not stable between runs: only whether there is one.
    const std::uint32_t job = g_real->startDocPrinterW(handle, level, doc);
    record("StartDocPrinterW", job != 0 ? 1 : 0);
    return job;
  };
  table.endDocPrinter = [](void* handle) { return record("EndDocPrinter", g_real->endDocPrinter(handle)); };
  table.startPagePrinter = [](void* handle) {
    return record("StartPagePrinter", g_real->startPagePrinter(handle));
  };
  table.endPagePrinter = [](void* handle) {
    return record("EndPagePrinter", g_real->endPagePrinter(handle));
  };
  table.writePrinter = [](void* handle, void* bytes, std::uint32_t count, std::uint32_t* written) {
    const std::int32_t result = g_real->writePrinter(handle, bytes, count, written);
    const DWORD lastError = GetLastError();
    g_calls->push_back("WritePrinter=" + std::to_string(result) + "(" + std::to_string(*written) + "/" +
                       std::to_string(count) + ")");
    SetLastError(lastError);
    return result;
  };
  table.getLastError = []() { return record("GetLastError", g_real->getLastError()); };
  return table;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  winetest::binaryStandardOutput();
  if (argc < 4 || (argc - 1) % 3 != 0) {
    winetest::reportLine("usage: spooler_jobs.exe <queue> <copies> <zpl file>...");
    return 2;
  }
  std::shared_ptr<const usb::WinspoolApi> api;
  try {
    api = usb::bindWinspoolApi();
  } catch (const std::exception& e) {
    winetest::reportLine(std::string("binding failed: ") + e.what());
    return 1;
  }
  g_real = api.get();
  const usb::WinspoolApi recording = recordingTable();

  for (int i = 1; i + 2 < argc; i += 3) {
    const std::wstring queue = argv[i];
    const int copies = _wtoi(argv[i + 1]);
    std::string zpl;
    if (!winetest::readFile(argv[i + 2], zpl)) {
      winetest::reportLine("cannot read " + winetest::utf8(argv[i + 2]));
      return 1;
    }
    std::vector<std::string> calls;
    g_calls = &calls;
    const std::string payload = usb::spoolerPayloadBytes(zpl, copies);
    const std::optional<std::string> failure = usb::sendRawJob(
        recording, std::u16string_view(reinterpret_cast<const char16_t*>(queue.c_str())), payload);
    std::string line = "job\t" + winetest::utf8(queue.c_str()) + "\t" + (failure ? "failed" : "ok") + "\t" +
                       failure.value_or("") + "\t";
    for (std::size_t c = 0; c < calls.size(); ++c) line += (c ? " " : "") + calls[c];
    winetest::reportLine(line);
  }
  return 0;
}
