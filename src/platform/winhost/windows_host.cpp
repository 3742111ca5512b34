/*
 * Connects the process to a console, sets up COM, turns the command line into UTF-8 arguments and
 * matches the title bar to the user's light or dark setting. System calls go through the
 * Win32HostApi table passed in. HostProcess holds the paired part: prepare() does its work once,
 * and finish() releases COM only if prepare() obtained it. applyTitleBarTheme reads the registry
 * afresh at each call, and isTitleBarThemeChange tells which window messages signal a change.
 */
#include "platform/winhost/windows_host.h"

#include <climits>

namespace winhost {

namespace {

constexpr char16_t kPersonalizeKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr char16_t kAppsUseLightTheme[] = u"AppsUseLightTheme";
constexpr char16_t kImmersiveColorSet[] = u"ImmersiveColorSet";

// The loop also stops at the end of a shorter text, whose terminator differs from the expected
// unit.
bool equalTexts(const char16_t* text, const char16_t* expected) {
  for (; *expected != u'\0'; ++text, ++expected) {
    if (*text != *expected) return false;
  }
  return *text == u'\0';
}

// HRESULT rule: success codes (S_OK, S_FALSE) are not negative.
bool succeeded(std::int32_t result) { return result >= 0; }

}  // namespace

std::string wideToUtf8(const Win32HostApi& api, const char16_t* text) {
  if (text == nullptr) return {};
  std::size_t units = 0;
  while (text[units] != u'\0') ++units;
  if (units == 0 || units > static_cast<std::size_t>(INT_MAX)) return {};
  // Size first, terminator included; WC_ERR_INVALID_CHARS makes invalid UTF-16 fail rather than become
  // U+FFFD.
  const int sizeWithTerminator =
      api.wideCharToMultiByte(kCodePageUtf8, kWcErrInvalidChars, text, -1, nullptr, 0, nullptr, nullptr);
  if (sizeWithTerminator <= 1) return {};
  // For "é" the first call gives 3, two bytes and the terminator, so the buffer gets 2; the
  // explicit length below keeps the terminator out.
  std::string converted(static_cast<std::size_t>(sizeWithTerminator - 1), '\0');
  const int written =
      api.wideCharToMultiByte(kCodePageUtf8, kWcErrInvalidChars, text, static_cast<int>(units),
                              converted.data(), static_cast<int>(converted.size()), nullptr, nullptr);
  if (written <= 0) return {};
  converted.resize(static_cast<std::size_t>(written));
  return converted;
}

std::vector<std::string> collectArguments(const Win32HostApi& api) {
  int count = 0;
  char16_t** arguments = api.commandLineToArgvW(api.getCommandLineW(), &count);
  if (arguments == nullptr) return {};
  // An argument that fails to convert stays in the list as an empty string, so later positions do
  // not shift.
  std::vector<std::string> converted;
  // The first is the program path.
  for (int i = 1; i < count; ++i) converted.push_back(wideToUtf8(api, arguments[i]));
  // The array and its strings are one block, freed once and only after the last conversion.
  api.localFree(arguments);
  return converted;
}

void openDebugConsole(const Win32HostApi& api) {
  if (api.allocConsole() == 0) return;
  if (!api.reopenStreamOnConsole(kStdoutDescriptor)) {
    api.duplicateDescriptor(api.standardOutputDescriptor(), kStdoutDescriptor);
  }
  // Error output goes wherever standard output goes when it cannot have the console itself.
  if (!api.reopenStreamOnConsole(kStderrDescriptor)) {
    api.duplicateDescriptor(api.standardOutputDescriptor(), kStderrDescriptor);
  }
  api.resyncStandardStreams();
}

ConsoleRoute connectConsole(const Win32HostApi& api) {
  if (api.attachConsole(kAttachParentProcess) != 0) {
    // A GUI program starts without standard handles unless the parent passed some (a redirection);
    // attaching alone does not connect the C streams to the console.
    bool reopened = false;
    for (const int descriptor : {kStdoutDescriptor, kStderrDescriptor}) {
      // A redirected stream keeps its handle. The reopen call stands left of ||, so error output
      // is still tried after standard output was reopened.
      if (!api.streamHasHandle(descriptor)) reopened = api.reopenStreamOnConsole(descriptor) || reopened;
    }
    if (reopened) api.resyncStandardStreams();
    return ConsoleRoute::ParentConsole;
  }
  if (api.isDebuggerPresent() != 0) {
    openDebugConsole(api);
    return ConsoleRoute::OwnConsole;
  }
  return ConsoleRoute::None;
}

void HostProcess::prepare() {
  if (prepared_) return;
  prepared_ = true;
  console_ = connectConsole(api_);
  // S_FALSE, meaning COM was already initialised on this thread, counts as success and must be
  // balanced by finish(); a failure must not be.
  comInitialised_ = succeeded(api_.coInitializeEx(nullptr, kCoinitApartmentThreaded));
}

void HostProcess::finish() {
  if (!comInitialised_) return;
  comInitialised_ = false;
  api_.coUninitialize();
}

std::optional<bool> readDarkTitleBarPreference(const Win32HostApi& api) {
  std::uint32_t value = 0;
  std::uint32_t size = sizeof(value);
  // The flag accepts only a REG_DWORD, so a missing value or one of another type gives nullopt
  // rather than a guess.
  if (api.regGetValueW(kHkeyCurrentUser, kPersonalizeKey, kAppsUseLightTheme, kRrfRtRegDword, nullptr, &value,
                       &size) != kErrorSuccess) {
    return std::nullopt;
  }
  // The stored value says whether apps use the light theme, so 0 means dark.
  return value == 0;
}

bool applyTitleBarTheme(const Win32HostApi& api, void* window) {
  const std::optional<bool> dark = readDarkTitleBarPreference(api);
  if (!dark) return false;
  // A 4-byte BOOL, as the attribute expects.
  const std::int32_t useDarkMode = *dark ? 1 : 0;
  return succeeded(
      api.dwmSetWindowAttribute(window, kDwmwaUseImmersiveDarkMode, &useDarkMode, sizeof(useDarkMode)));
}

bool isTitleBarThemeChange(std::uint32_t message, std::intptr_t lParam) {
  if (message == kWmDwmColorizationColorChanged) return true;
  // This message covers many settings; a non-null lParam points to the name of the one that
  // changed.
  if (message != kWmSettingChange || lParam == 0) return false;
  return equalTexts(reinterpret_cast<const char16_t*>(lParam), kImmersiveColorSet);
}

}  // namespace winhost
