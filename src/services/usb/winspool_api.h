#pragma once

// The Windows spooler functions as a table, so the RAW-job logic runs against fakes in tests. Free of Qt
// and of <windows.h>: the binding that fills it (winspool_api_win.cpp) compiles on its own.
#include <cstdint>
#include <memory>

#if defined(_WIN32) && !defined(_WIN64)
#define MARVILO_WINAPI __stdcall
#else
#define MARVILO_WINAPI
#endif

namespace usb {

// DOC_INFO_1W: document name, output file, datatype; each a NUL-terminated UTF-16 text or null.
struct DocInfo1 {
  char16_t* docName;
  char16_t* outputFile;
  char16_t* datatype;
};

// Every function gives a 32-bit result where 0 means failure; GetLastError gives the failing call's code.
struct WinspoolApi {
  std::int32_t(MARVILO_WINAPI* openPrinterW)(char16_t* printerName, void** handle, void* defaults);
  std::int32_t(MARVILO_WINAPI* closePrinter)(void* handle);
  std::uint32_t(MARVILO_WINAPI* startDocPrinterW)(void* handle, std::uint32_t level, DocInfo1* docInfo);
  std::int32_t(MARVILO_WINAPI* endDocPrinter)(void* handle);
  std::int32_t(MARVILO_WINAPI* startPagePrinter)(void* handle);
  std::int32_t(MARVILO_WINAPI* endPagePrinter)(void* handle);
  std::int32_t(MARVILO_WINAPI* writePrinter)(void* handle, void* bytes, std::uint32_t count,
                                             std::uint32_t* written);
  std::uint32_t(MARVILO_WINAPI* getLastError)();
};

// Binds the table from "winspool.drv" and "kernel32.dll" (Windows only). The libraries stay loaded as
// long as the returned table lives. Throws std::runtime_error when a library or a function cannot be
// bound, leaving nothing loaded.
std::shared_ptr<const WinspoolApi> bindWinspoolApi();

}  // namespace usb
