// A GUI-subsystem program that takes the host's process steps as the host does, with the real Win32 table,
// writes to its standard streams and reports what it found. Started by host_steps.exe in the ways the host
// is started (from a console, with its output redirected, without a console, under a debugger).
//
//   host_gui_child.exe <report file>
//
// Report lines: "route=<parent|own|none>", "console=<window of the console attached, 0 for none>",
// "com=<0|1>". Exit code 0 when the report was written.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/winhost/windows_host.h"
#include "report.h"

namespace {

const char* routeName(winhost::ConsoleRoute route) {
  switch (route) {
    case winhost::ConsoleRoute::ParentConsole:
      return "parent";
    case winhost::ConsoleRoute::OwnConsole:
      return "own";
    case winhost::ConsoleRoute::None:
      return "none";
  }
  return "?";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  const std::wstring reportPath = argv[1];
  LocalFree(argv);

  winhost::HostProcess process(winhost::systemWin32HostApi());
  process.prepare();

  // Through both the C and the C++ streams: the routing must leave both usable.
  std::printf("saida: printf\n");
  std::cout << "saida: cout" << std::endl;
  std::fprintf(stderr, "erro: fprintf\n");
  std::cerr << "erro: cerr" << std::endl;
  std::fflush(stdout);
  std::fflush(stderr);

  std::string report = std::string("route=") + routeName(process.console()) + "\n";
  report += "console=" + winetest::hexNumber(reinterpret_cast<std::uintptr_t>(GetConsoleWindow())) + "\n";
  report += std::string("com=") + (process.comInitialised() ? "1" : "0") + "\n";
  std::FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 1;
  std::fwrite(report.data(), 1, report.size(), file);
  std::fclose(file);

  // A debugger looks at this process's console now, while it still exists.
  if (IsDebuggerPresent()) OutputDebugStringW(L"host_gui_child: written");

  process.finish();
  return 0;
}
