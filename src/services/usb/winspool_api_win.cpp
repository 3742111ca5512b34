// Binding of the spooler table on Windows. Compiled only there (and, syntax only, by the mingw-w64 check
// of the test suite), so it stays free of Qt.
#include "services/usb/winspool_api.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include <windows.h>
#include <winspool.h>

#include "platform/native/native_library.h"

namespace usb {

// The table's portable types must be the Windows ones, or the calls would be made with the wrong layout.
static_assert(sizeof(BOOL) == sizeof(std::int32_t));
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
static_assert(sizeof(WCHAR) == sizeof(char16_t));
static_assert(sizeof(HANDLE) == sizeof(void*));
static_assert(sizeof(DOC_INFO_1W) == sizeof(DocInfo1));
static_assert(offsetof(DOC_INFO_1W, pDocName) == offsetof(DocInfo1, docName));
static_assert(offsetof(DOC_INFO_1W, pOutputFile) == offsetof(DocInfo1, outputFile));
static_assert(offsetof(DOC_INFO_1W, pDatatype) == offsetof(DocInfo1, datatype));

namespace {

struct BoundWinspool {
  native::NativeLibrary winspool;
  native::NativeLibrary kernel32;
  WinspoolApi api{};
};

template <typename Fn>
void bindOrThrow(native::NativeLibrary& lib, Fn*& target, const char* name) {
  if (!lib.bind(target, name))
    throw std::runtime_error(std::string("cannot bind ") + name + ": " + lib.error());
}

}  // namespace

std::shared_ptr<const WinspoolApi> bindWinspoolApi() {
  auto bound = std::make_shared<BoundWinspool>();
  if (!bound->winspool.open({"winspool.drv"}))
    throw std::runtime_error("cannot load winspool.drv: " + bound->winspool.error());
  if (!bound->kernel32.open({"kernel32.dll"}))
    throw std::runtime_error("cannot load kernel32.dll: " + bound->kernel32.error());
  WinspoolApi& api = bound->api;
  bindOrThrow(bound->winspool, api.openPrinterW, "OpenPrinterW");
  bindOrThrow(bound->winspool, api.closePrinter, "ClosePrinter");
  bindOrThrow(bound->winspool, api.startDocPrinterW, "StartDocPrinterW");
  bindOrThrow(bound->winspool, api.endDocPrinter, "EndDocPrinter");
  bindOrThrow(bound->winspool, api.startPagePrinter, "StartPagePrinter");
  bindOrThrow(bound->winspool, api.endPagePrinter, "EndPagePrinter");
  bindOrThrow(bound->winspool, api.writePrinter, "WritePrinter");
  bindOrThrow(bound->kernel32, api.getLastError, "GetLastError");
  return std::shared_ptr<const WinspoolApi>(bound, &bound->api);
}

}  // namespace usb
