// Binding of the host's Win32 table. Compiled only on Windows (and, syntax only, by the mingw-w64 check of
// the test suite), so it stays free of Qt. The functions are linked from kernel32, ole32, shell32,
// advapi32 and dwmapi; each entry only adapts the portable types.
#include "platform/winhost/win32_host_api.h"

#include <io.h>
#include <cstdio>
#include <iostream>

#include <dwmapi.h>
#include <shellapi.h>
#include <windows.h>

namespace winhost {

// The table's portable types and constants must be the Windows ones.
static_assert(sizeof(BOOL) == sizeof(std::int32_t));
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
static_assert(sizeof(HRESULT) == sizeof(std::int32_t));
static_assert(sizeof(LSTATUS) == sizeof(std::int32_t));
static_assert(sizeof(WCHAR) == sizeof(char16_t));
static_assert(sizeof(HWND) == sizeof(void*));
static_assert(kAttachParentProcess == ATTACH_PARENT_PROCESS);
static_assert(kCoinitApartmentThreaded == COINIT_APARTMENTTHREADED);
static_assert(kCodePageUtf8 == CP_UTF8);
static_assert(kWcErrInvalidChars == WC_ERR_INVALID_CHARS);
static_assert(kRrfRtRegDword == RRF_RT_REG_DWORD);
static_assert(kWmSettingChange == WM_SETTINGCHANGE);
static_assert(kWmDwmColorizationColorChanged == WM_DWMCOLORIZATIONCOLORCHANGED);
static_assert(kErrorSuccess == ERROR_SUCCESS);
static_assert(kStdoutDescriptor == 1 && kStderrDescriptor == 2);

namespace {

// HKEY_CURRENT_USER is a cast expression, so it cannot be compared in a static_assert; map it by name.
HKEY toKey(std::uintptr_t key) {
  return key == kHkeyCurrentUser ? HKEY_CURRENT_USER : reinterpret_cast<HKEY>(key);
}
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
std::FILE* streamOf(int descriptor) { return descriptor == kStderrDescriptor ? stderr : stdout; }

}  // namespace

const Win32HostApi& systemWin32HostApi() {
  static const Win32HostApi api{
      .attachConsole = [](std::uint32_t processId) -> std::int32_t { return ::AttachConsole(processId); },
      .isDebuggerPresent = []() -> std::int32_t { return ::IsDebuggerPresent(); },
      .allocConsole = []() -> std::int32_t { return ::AllocConsole(); },
      .streamHasHandle =
          [](int descriptor) {
            // A GUI program without standard handles gets -2 as the stream's descriptor.
            const int fd = _fileno(streamOf(descriptor));
            if (fd < 0) return false;
            const intptr_t handle = _get_osfhandle(fd);
            return handle != -1 && handle != -2;
          },
      .reopenStreamOnConsole =
          [](int descriptor) {
            std::FILE* stream = streamOf(descriptor);
            return std::freopen("CONOUT$", "w", stream) != nullptr;
          },
      .standardOutputDescriptor = []() { return _fileno(stdout); },
      .duplicateDescriptor = [](int from, int to) { return _dup2(from, to); },
      .resyncStandardStreams =
          []() {
            std::ios::sync_with_stdio();
            // Writes that failed while there was no console left the streams in a failed state.
            std::cout.clear();
            std::cerr.clear();
            std::clog.clear();
            std::wcout.clear();
            std::wcerr.clear();
            std::wclog.clear();
          },
      .coInitializeEx = [](void* reserved, std::uint32_t coInit) -> std::int32_t {
        return ::CoInitializeEx(reserved, coInit);
      },
      .coUninitialize = []() { ::CoUninitialize(); },
      .getCommandLineW = []() { return reinterpret_cast<const char16_t*>(::GetCommandLineW()); },
      .commandLineToArgvW =
          [](const char16_t* commandLine, int* count) {
            return reinterpret_cast<char16_t**>(::CommandLineToArgvW(wide(commandLine), count));
          },
      .localFree = [](void* memory) -> void* { return ::LocalFree(static_cast<HLOCAL>(memory)); },
      .wideCharToMultiByte =
          [](std::uint32_t codePage, std::uint32_t flags, const char16_t* text, int length, char* output,
             int outputSize, const char* defaultChar, std::int32_t* usedDefault) {
            static_assert(sizeof(BOOL) == sizeof(std::int32_t));
            return ::WideCharToMultiByte(codePage, flags, wide(text), length, output, outputSize, defaultChar,
                                         reinterpret_cast<BOOL*>(usedDefault));
          },
      .regGetValueW = [](std::uintptr_t key, const char16_t* subKey, const char16_t* valueName,
                         std::uint32_t flags, std::uint32_t* type, void* data,
                         std::uint32_t* dataSize) -> std::int32_t {
        return ::RegGetValueW(toKey(key), wide(subKey), wide(valueName), flags,
                              reinterpret_cast<DWORD*>(type), data, reinterpret_cast<DWORD*>(dataSize));
      },
      .dwmSetWindowAttribute = [](void* window, std::uint32_t attribute, const void* value,
                                  std::uint32_t size) -> std::int32_t {
        return ::DwmSetWindowAttribute(static_cast<HWND>(window), attribute, value, size);
      },
  };
  return api;
}

}  // namespace winhost
