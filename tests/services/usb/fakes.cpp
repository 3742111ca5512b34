/*
 * Stands in for libusb and the Windows spooler with two tables of plain functions that log each
 * call in a process-wide fake and answer from a script. A test passes a script to reset(), hands
 * api() to the code under test, then compares trace() and the captured bytes. Handles are
 * addresses of private tokens, so several functions can mark a wrong handle in the trace. USB
 * transfers can also be parked on a condition variable, which lets a test act while a job is in
 * progress.
 */
#include "fakes.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace fakes {

namespace {

// Lower case, with width as a minimum: 0x120 gives "0120", and 2 with width 2 gives "02". The
// buffer has room for the eight digits of a 32-bit int.
std::string hex(int v, int width = 4) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", width, v);
  return buf;
}

// The tokens only lend their addresses, which are compared and never dereferenced as libusb
// objects.
int g_handleToken = 0;
int g_deviceToken = 0;
auto* const kHandle = reinterpret_cast<libusb_device_handle*>(&g_handleToken);
auto* const kDevice = reinterpret_cast<libusb_device*>(&g_deviceToken);

// Owns the arrays that libusb's raw pointers refer to: config points into interfaces, each
// interface into settings, each setting into its endpoints vector. None of these vectors may grow
// once the pointers are set.
struct Descriptor {
  libusb_config_descriptor config{};
  std::vector<libusb_interface> interfaces;
  std::vector<libusb_interface_descriptor> settings;
  std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;
};

// Groups endpoints by interface number in the order each number first appears: endpoints on
// interfaces 1, 2, 1 give two interfaces, the first with two endpoints.
std::unique_ptr<Descriptor> buildDescriptor(const std::vector<FakeEndpoint>& eps) {
  auto d = std::make_unique<Descriptor>();
  std::vector<int> numbers;
  for (const auto& e : eps) {
    if (std::find(numbers.begin(), numbers.end(), e.interfaceNumber) == numbers.end())
      numbers.push_back(e.interfaceNumber);
  }
  d->endpoints.resize(numbers.size());
  d->settings.resize(numbers.size());
  d->interfaces.resize(numbers.size());
  // Fills every endpoint vector before the next loop takes its data() pointer, because push_back
  // may reallocate and leave that pointer dangling.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    for (const auto& e : eps) {
      if (e.interfaceNumber != numbers[i]) continue;
      libusb_endpoint_descriptor ed{};
      ed.bEndpointAddress = e.address;
      ed.bmAttributes = e.attributes;
      d->endpoints[i].push_back(ed);
    }
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto& s = d->settings[i];
    s.bInterfaceNumber = static_cast<uint8_t>(numbers[i]);
    s.bNumEndpoints = static_cast<uint8_t>(d->endpoints[i].size());
    s.endpoint = d->endpoints[i].data();
    d->interfaces[i].altsetting = &s;
    d->interfaces[i].num_altsetting = 1;
  }
  d->config.bNumInterfaces = static_cast<uint8_t>(numbers.size());
  d->config.interface = d->interfaces.data();
  return d;
}

// Keeps the last descriptor alive after fGetConfig returns, since the caller holds a raw pointer
// into it. The next successful fGetConfig replaces it.
std::unique_ptr<Descriptor> g_descriptor;
std::map<int, std::string> g_texts;

// Gives a string a lasting address for functions that return const char*. Appending to a deque
// does not move existing elements, so earlier pointers stay valid; a vector would break them.
const char* storedText(const std::string& s) {
  static std::mutex m;
  static std::deque<std::string> store;
  std::lock_guard lock(m);
  store.push_back(s);
  return store.back().c_str();
}

FakeLibusb& U() { return FakeLibusb::instance(); }

// The suffix shows whether the caller passed its own context or null for the default one.
int fInit(libusb_context** ctx) {
  U().record(std::string("libusb_init") + (ctx ? " ctx" : " null"));
  return U().script.initResult;
}
void fExit(libusb_context* ctx) { U().record(std::string("libusb_exit") + (ctx ? " ctx" : " null")); }
libusb_device_handle* fOpen(libusb_context* ctx, uint16_t v, uint16_t p) {
  U().record("libusb_open_device_with_vid_pid " + std::string(ctx ? "ctx " : "null ") + hex(v) + " " +
             hex(p));
  return U().script.deviceFound ? kHandle : nullptr;
}
void fClose(libusb_device_handle* h) {
  U().record(h == kHandle ? "libusb_close" : "libusb_close WRONG HANDLE");
}
int fAutoDetach(libusb_device_handle*, int enable) {
  U().record("libusb_set_auto_detach_kernel_driver " + std::to_string(enable));
  return LIBUSB_ERROR_NOT_SUPPORTED;  // its result is not examined
}
libusb_device* fGetDevice(libusb_device_handle*) {
  U().record("libusb_get_device");
  return kDevice;
}
// A nonzero scripted result returns before *config is written, so the caller gets no descriptor to
// free.
int fGetConfig(libusb_device* dev, libusb_config_descriptor** config) {
  U().record(dev == kDevice ? "libusb_get_active_config_descriptor"
                            : "libusb_get_active_config_descriptor WRONG");
  if (U().script.configResult != 0) return U().script.configResult;
  g_descriptor = buildDescriptor(U().script.endpoints);
  *config = &g_descriptor->config;
  return 0;
}
// Only logs the call; the memory stays in g_descriptor. Freeing before any descriptor was built is
// also marked WRONG.
void fFreeConfig(libusb_config_descriptor* config) {
  U().record(g_descriptor && config == &g_descriptor->config ? "libusb_free_config_descriptor"
                                                             : "libusb_free_config_descriptor WRONG");
}
// Looked up by interface number, not by call order, so claiming the same interface again gets the
// same answer.
int fClaim(libusb_device_handle*, int i) {
  U().record("libusb_claim_interface " + std::to_string(i));
  auto it = U().script.claimResults.find(i);
  return it == U().script.claimResults.end() ? 0 : it->second;
}
int fRelease(libusb_device_handle*, int i) {
  U().record("libusb_release_interface " + std::to_string(i));
  return 0;
}
int fBulk(libusb_device_handle*, unsigned char ep, unsigned char* data, int length, int* transferred,
          unsigned int timeout) {
  auto& u = U();
  // Must come before the lock below: record() takes the same mutex, which is not recursive.
  u.record("libusb_bulk_transfer 0x" + hex(ep, 2) + " " + std::to_string(length) + " " +
           std::to_string(timeout));
  {
    std::unique_lock lock(u.mutex);
    // Stored before the wait and before the result is chosen, so transfers() also shows held and
    // failed ones.
    u.sent.emplace_back(reinterpret_cast<const char*>(data), length);
    if (u.hold) {
      // The count is not lowered on release, so waitUntilHeld() stays true until reset(). The wait
      // itself gives up the mutex, which lets release() get in.
      ++u.held;
      u.cv.notify_all();
      u.cv.wait(lock, [&] { return !u.hold; });
    }
  }
  // Transfers past the end of the script succeed: with results {0, -7} the third returns 0. The
  // transferred count is written only on success.
  const int idx = u.transferIndex++;
  const int rc = idx < static_cast<int>(u.script.transferResults.size()) ? u.script.transferResults[idx] : 0;
  if (rc == 0) *transferred = length;
  return rc;
}
// A scripted null makes the caller find its text elsewhere, for example through fErrorName.
const char* fStrerror(int code) {
  U().record("libusb_strerror " + std::to_string(code));
  if (U().script.strerrorGivesNull) return nullptr;
  return storedText("text of " + std::to_string(code));
}
const char* fErrorName(int code) {
  U().record("libusb_error_name " + std::to_string(code));
  // The sign is dropped, so -1 reads "NAME_1".
  return storedText("NAME_" + std::to_string(-code));
}

}  // namespace

FakeLibusb& FakeLibusb::instance() {
  static FakeLibusb f;
  return f;
}

// Call it when no transfer is waiting: hold is cleared without a notify. lastCallThread keeps its
// old value.
void FakeLibusb::reset(FakeLibusbScript s) {
  std::lock_guard lock(mutex);
  script = std::move(s);
  sent.clear();
  trace_.clear();
  transferIndex = 0;
  hold = false;
  held = 0;
}

// Takes the mutex itself, so callers must not hold it. The thread id lets a test check where the
// latest call ran.
void FakeLibusb::record(std::string line) {
  std::lock_guard lock(mutex);
  lastCallThread = std::this_thread::get_id();
  trace_.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can inspect it while a worker keeps recording.
std::vector<std::string> FakeLibusb::trace() {
  std::lock_guard lock(mutex);
  return trace_;
}

std::vector<QByteArray> FakeLibusb::transfers() {
  std::lock_guard lock(mutex);
  return sent;
}

void FakeLibusb::holdTransfers() {
  std::lock_guard lock(mutex);
  hold = true;
}

// Lets later transfers through as well, until holdTransfers() is called again.
void FakeLibusb::release() {
  std::lock_guard lock(mutex);
  hold = false;
  cv.notify_all();
}

// Returns false on timeout. The predicate is tested before sleeping, so a transfer held before
// this call is not missed.
bool FakeLibusb::waitUntilHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, timeout, [&] { return held > 0; });
}

const usb::LibusbApi& FakeLibusb::api() {
  // Filled by position, so the order must follow the members of LibusbApi.
  static const usb::LibusbApi table{fInit,      fExit,      fOpen,       fClose, fAutoDetach,
                                    fGetDevice, fGetConfig, fFreeConfig, fClaim, fRelease,
                                    fBulk,      fStrerror,  fErrorName};
  return table;
}

// ---- winspool --------------------------------------------------------------------------------------

namespace {

int g_printerToken = 0;
void* const kPrinter = &g_printerToken;

FakeWinspool& W() { return FakeWinspool::instance(); }

// Null becomes "(null)" to keep it apart from an empty string, and each UTF-16 unit outside ASCII
// becomes '?'.
std::string narrow(const char16_t* s) {
  if (!s) return "(null)";
  std::string out;
  for (; *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return out;
}

// Sets the error code only for the scripted call, which wGetLastError then reports. An empty
// failAt matches no call.
bool failing(const char* name) {
  if (W().script.failAt != name) return false;
  W().lastError = W().script.errorCode;
  return true;
}

// Closing calls that succeed overwrite the thread's last error, as Windows may.
std::int32_t closing(const char* name, void* h) {
  W().record(std::string(name) + (h == kPrinter ? "" : " WRONG HANDLE"));
  if (failing(name)) return 0;
  // A caller that cleans up before reading the error therefore gets 0 instead of the code of the
  // call that failed.
  W().lastError = 0;
  return 1;
}

std::int32_t wOpen(char16_t* name, void** handle, void* defaults) {
  W().record("OpenPrinterW " + narrow(name) + (defaults ? " defaults" : " null"));
  if (failing("OpenPrinterW")) return 0;
  *handle = kPrinter;
  return 1;
}
std::int32_t wClose(void* h) { return closing("ClosePrinter", h); }
std::uint32_t wStartDoc(void* h, std::uint32_t level, usb::DocInfo1* doc) {
  W().record("StartDocPrinterW " + std::to_string(level) + " " + narrow(doc->docName) + " " +
             narrow(doc->outputFile) + " " + narrow(doc->datatype) + (h == kPrinter ? "" : " WRONG HANDLE"));
  if (failing("StartDocPrinterW")) return 0;
  return 7;  // the job id
}
std::int32_t wEndDoc(void* h) { return closing("EndDocPrinter", h); }
std::int32_t wStartPage(void* h) {
  W().record(std::string("StartPagePrinter") + (h == kPrinter ? "" : " WRONG HANDLE"));
  return failing("StartPagePrinter") ? 0 : 1;
}
std::int32_t wEndPage(void* h) { return closing("EndPagePrinter", h); }
// Keeps the full buffer of the latest call even when reporting less: count 100 with shortWriteBy 1
// reports 99 and still returns success.
std::int32_t wWrite(void* h, void* bytes, std::uint32_t count, std::uint32_t* written) {
  W().record("WritePrinter " + std::to_string(count) + (h == kPrinter ? "" : " WRONG HANDLE"));
  if (failing("WritePrinter")) return 0;
  W().written = QByteArray(static_cast<const char*>(bytes), count);
  *written = static_cast<std::uint32_t>(count - W().script.shortWriteBy);
  return 1;
}
std::uint32_t wGetLastError() {
  // Reading the error is traced too, so a test can pin its place relative to the closing calls.
  W().record("GetLastError");
  return W().lastError;
}

}  // namespace

FakeWinspool& FakeWinspool::instance() {
  static FakeWinspool f;
  return f;
}

void FakeWinspool::reset(FakeWinspoolScript s) {
  std::lock_guard lock(mutex_);
  script = std::move(s);
  trace_.clear();
  written.clear();
  lastError = 0;
}

void FakeWinspool::record(std::string line) {
  std::lock_guard lock(mutex_);
  trace_.push_back(std::move(line));
}

std::vector<std::string> FakeWinspool::trace() {
  std::lock_guard lock(mutex_);
  return trace_;
}

const usb::WinspoolApi& FakeWinspool::api() {
  // Filled by position. The close, end and start-page functions share one signature, so swapping
  // them would compile unnoticed.
  static const usb::WinspoolApi table{wOpen,      wClose,   wStartDoc, wEndDoc,
                                      wStartPage, wEndPage, wWrite,    wGetLastError};
  return table;
}

}  // namespace fakes
