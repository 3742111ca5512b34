#pragma once

// The Win32 and C-runtime calls of the Windows host's process steps, as a table, so the steps run against
// fakes in tests. Free of Qt and of <windows.h>: the binding (win32_host_api_win.cpp) checks these types and
// constants against the system headers. Texts are NUL-terminated UTF-16 (WCHAR is 16 bits on Windows).
#include <cstdint>

namespace winhost {

// Values of the Win32 constants the steps pass.
inline constexpr std::uint32_t kAttachParentProcess = 0xFFFFFFFFu;  // ATTACH_PARENT_PROCESS, (DWORD)-1
inline constexpr std::uint32_t kCoinitApartmentThreaded = 0x2;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;
inline constexpr std::uint32_t kWcErrInvalidChars = 0x80;
inline constexpr std::uint32_t kRrfRtRegDword = 0x10;
// Not in every SDK's headers; 20 is the value from Windows 10 20H1 on.
inline constexpr std::uint32_t kDwmwaUseImmersiveDarkMode = 20;
inline constexpr std::uint32_t kWmSettingChange = 0x001A;
inline constexpr std::uint32_t kWmDwmColorizationColorChanged = 0x0320;
// HKEY_CURRENT_USER: (HKEY)(ULONG_PTR)(LONG)0x80000001, sign-extended on 64-bit.
inline constexpr std::uintptr_t kHkeyCurrentUser =
    static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));
inline constexpr std::int32_t kErrorSuccess = 0;

// C-runtime descriptors of the standard output and error streams.
inline constexpr int kStdoutDescriptor = 1;
inline constexpr int kStderrDescriptor = 2;

struct Win32HostApi {
  // Console (kernel32). BOOL results: 0 means failure.
  std::int32_t (*attachConsole)(std::uint32_t processId);
  std::int32_t (*isDebuggerPresent)();
  std::int32_t (*allocConsole)();

  // C-runtime streams, by descriptor (kStdoutDescriptor or kStderrDescriptor).
  // Whether the stream has a usable operating-system handle (a GUI program started without one has none).
  bool (*streamHasHandle)(int descriptor);
  // freopen("CONOUT$", "w", stream); true when it worked.
  bool (*reopenStreamOnConsole)(int descriptor);
  // _fileno(stdout).
  int (*standardOutputDescriptor)();
  // _dup2(from, to); 0 when it worked.
  int (*duplicateDescriptor)(int from, int to);
  // Brings the C++ standard streams back in step with the reopened C streams.
  void (*resyncStandardStreams)();

  // COM (ole32). HRESULT: negative means failure.
  std::int32_t (*coInitializeEx)(void* reserved, std::uint32_t coInit);
  void (*coUninitialize)();

  // Command line (kernel32, shell32).
  const char16_t* (*getCommandLineW)();
  char16_t** (*commandLineToArgvW)(const char16_t* commandLine, int* count);
  void* (*localFree)(void* memory);
  int (*wideCharToMultiByte)(std::uint32_t codePage, std::uint32_t flags, const char16_t* text, int length,
                             char* output, int outputSize, const char* defaultChar,
                             std::int32_t* usedDefault);

  // Title bar (advapi32, dwmapi). LSTATUS: kErrorSuccess means success; HRESULT as above.
  std::int32_t (*regGetValueW)(std::uintptr_t key, const char16_t* subKey, const char16_t* valueName,
                               std::uint32_t flags, std::uint32_t* type, void* data, std::uint32_t* dataSize);
  std::int32_t (*dwmSetWindowAttribute)(void* window, std::uint32_t attribute, const void* value,
                                        std::uint32_t size);
};

// The table bound to the system (Windows only). The functions are linked in, so it cannot fail.
const Win32HostApi& systemWin32HostApi();

}  // namespace winhost
