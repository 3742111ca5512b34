#pragma once

// The Windows host's own process steps, around what Qt does for it (window class, message loop, DPI):
// the console for diagnostics, COM for the main thread, the command-line arguments as UTF-8 and the
// title bar that follows the user's light or dark setting. Plain code over Win32HostApi, so it is built
// and tested everywhere; free of Qt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/winhost/win32_host_api.h"

namespace winhost {

// The UTF-8 form of a NUL-terminated UTF-16 text. Empty for no text, an empty text and a text that is not
// valid UTF-16 (a lone surrogate, for example).
std::string wideToUtf8(const Win32HostApi& api, const char16_t* text);

// The program's arguments after the program path, in order, each through wideToUtf8. Empty when the
// command line cannot be split.
std::vector<std::string> collectArguments(const Win32HostApi& api);

// Opens a console of the process's own and routes standard output and error to it; nothing when no
// console can be opened.
void openDebugConsole(const Win32HostApi& api);

enum class ConsoleRoute {
  ParentConsole,  // attached to the console of the program that started us
  OwnConsole,     // none to attach to, but a debugger is present: a console of our own was opened
  None,           // no console: output goes wherever the streams already went, or nowhere
};

// Attaches to the parent's console, or opens one under a debugger. With the parent's console, only the
// streams that have no handle are routed to it, so output the parent redirected to a file or pipe stays
// there.
ConsoleRoute connectConsole(const Win32HostApi& api);

// The process-wide steps before the UI starts and after it ends, on the main thread.
class HostProcess {
 public:
  explicit HostProcess(const Win32HostApi& api) : api_(api) {}

  // Connects the console, then initialises COM for this thread as a single-threaded apartment. Once.
  void prepare();
  // Uninitialises COM when prepare initialised it (a failed initialisation has nothing to balance). Once.
  void finish();

  ConsoleRoute console() const { return console_; }
  bool comInitialised() const { return comInitialised_; }

 private:
  const Win32HostApi& api_;
  bool prepared_ = false;
  bool comInitialised_ = false;
  ConsoleRoute console_ = ConsoleRoute::None;
};

// The user's title-bar preference from "AppsUseLightTheme" of the current user: dark when the value is 0,
// light otherwise; none when the value is missing or not a readable DWORD.
std::optional<bool> readDarkTitleBarPreference(const Win32HostApi& api);

// Sets the window's dark-mode title-bar attribute from the preference. With no readable preference the
// title bar is left as it is. True when the attribute was set.
bool applyTitleBarTheme(const Win32HostApi& api, void* window);

// Whether a window message means the user's colour settings may have changed, so the title bar is
// themed again: the colourisation change, or a setting change naming "ImmersiveColorSet" (switching
// between light and dark apps sends only that one). `lParam` is the message's lparam.
bool isTitleBarThemeChange(std::uint32_t message, std::intptr_t lParam);

}  // namespace winhost
