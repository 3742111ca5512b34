#pragma once

// What the host does differently per operating system. The portable road (host_platform_posix.cpp) needs
// nothing here; the Windows road goes in host_platform_win.cpp, built only on Windows, over the steps in
// platform/winhost (plain code over a Win32 table, tested everywhere):
//   prepareProcess   attach to the parent console (or open one under a debugger) and route stdout/stderr
//                    to it; initialise COM for the main thread as a single-threaded apartment;
//   collectArguments the arguments from GetCommandLineW/CommandLineToArgvW, each converted to UTF-8 (an
//                    argument that is not valid UTF-16 becomes an empty text);
//   decorateWindow   the dark or light title bar from the user's "AppsUseLightTheme" setting, followed when
//                    the colour settings change;
//   finishProcess    uninitialise COM.
// The version block, icon and manifest are resources of the Windows build.
#include <string>
#include <vector>

class QWidget;

namespace hostplatform {

void prepareProcess();
// The command-line arguments after the program path, in order, as UTF-8.
std::vector<std::string> collectArguments(int argc, char** argv);
void decorateWindow(QWidget& window);
void finishProcess();

}  // namespace hostplatform
