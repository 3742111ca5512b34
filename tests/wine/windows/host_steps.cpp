// Runs the host's own process steps (platform/winhost) against the real Win32 calls and reports what they
// did, one "<section><TAB><key><TAB><value>" line per observation; texts travel as hexadecimal UTF-8.
//
//   host_steps.exe arguments <argument>...   the arguments as the host collects them
//   host_steps.exe convert                   UTF-16 to UTF-8 of a fixed set of texts
//   host_steps.exe theme                     the "AppsUseLightTheme" preference applied to a real window
//   host_steps.exe com                       COM initialisation and its balance, on fresh threads
//   host_steps.exe console                   host_gui_child.exe started in the ways the host is started
//   host_steps.exe owner <scenario> <folder> (internal) a console that starts host_gui_child.exe
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/winhost/windows_host.h"
#include "report.h"

namespace {

using winetest::hex;
using winetest::hexNumber;

// Section, key and value are joined by tabs with no escaping, so a value must hold neither a tab
// nor a line end. Free text therefore goes through hex() first, while short fixed words and
// numbers are passed as they are.
void report(const std::string& section, const std::string& key, const std::string& value) {
  winetest::reportLine(section + "\t" + key + "\t" + value);
}

// --- arguments and conversion ---

int arguments() {
  const std::vector<std::string> collected = winhost::collectArguments(winhost::systemWin32HostApi());
  // The count has its own row, so an empty list still leaves a trace; an empty argument also keeps
  // its row, with nothing after the last tab.
  report("arguments", "count", std::to_string(collected.size()));
  for (std::size_t i = 0; i < collected.size(); ++i)
    report("arguments", std::to_string(i), hex(collected[i]));
  return 0;
}

// Feeds the host's converter well-formed text, a null pointer and UTF-16 with unpaired surrogates,
// one row per case. The rows hold what came out and judge nothing: what counts as right is left to
// the reader of the report.
int convert() {
  // Surrogates are spelled as code units because a universal character name in a literal cannot
  // denote one. 0xD83D is a high surrogate and 0xDE00 a low one; only high followed by low forms a
  // character. The closing 0 ends the text, as the converter is given no length.
  const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
  const char16_t loneLow[] = {0xDE00, 0};
  const char16_t reversedPair[] = {0xDE00, 0xD83D, 0};
  const char16_t trailingHigh[] = {u'x', 0xD83D, 0};
  // The "pair" case is the valid counterpart of the broken ones: U+1F5A8 less 0x10000 is 0xF5A8,
  // whose upper ten bits give 0xD83D and lower ten 0xDDA8.
  const struct {
    const char* name;
    const char16_t* text;
  } cases[] = {
      {"none", nullptr},
      {"empty", u""},
      {"ascii", u"--verbose"},
      {"accents", u"Fábrica Norte ✓"},
      {"pair", u"\U0001F5A8 etiqueta"},
      {"lone-high", loneHigh},
      {"lone-low", loneLow},
      {"reversed-pair", reversedPair},
      {"trailing-high", trailingHigh},
  };
  for (const auto& c : cases)
    report("convert", c.name, hex(winhost::wideToUtf8(winhost::systemWin32HostApi(), c.text)));
  return 0;
}

// --- title bar ---

const winhost::Win32HostApi* g_system = nullptr;
// Result of the latest registry read made through the wrapped table; empty when there was none
// since the last reset, which a result of 0 could not express.
std::optional<std::int32_t> g_registryResult;
// What one call to set a window attribute was given and what it returned, copied out because the
// value pointer may be dead once the call is over.
struct AttributeCall {
  std::uint32_t attribute;
  std::int32_t value;
  std::uint32_t size;
  std::int32_t result;
};
std::optional<AttributeCall> g_attributeCall;

// Wraps two entries of the real table so that each call still reaches the system but leaves its
// result behind. The wrappers capture nothing, so they find the real table and their result slots
// in namespace-scope variables, and g_system must be set before either runs.
int theme() {
  g_system = &winhost::systemWin32HostApi();
  winhost::Win32HostApi api = *g_system;
  api.regGetValueW = [](std::uintptr_t key, const char16_t* subKey, const char16_t* valueName,
                        std::uint32_t flags, std::uint32_t* type, void* data, std::uint32_t* dataSize) {
    const std::int32_t result = g_system->regGetValueW(key, subKey, valueName, flags, type, data, dataSize);
    g_registryResult = result;
    return result;
  };
  api.dwmSetWindowAttribute = [](void* window, std::uint32_t attribute, const void* value,
                                 std::uint32_t size) {
    const std::int32_t result = g_system->dwmSetWindowAttribute(window, attribute, value, size);
    // The value is read as a 32-bit number only when the caller says it is four bytes long; for
    // another size -1 is stored and the size shows why.
    g_attributeCall =
        AttributeCall{attribute, size == 4 ? *static_cast<const std::int32_t*>(value) : -1, size, result};
    return result;
  };

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  // The window is never made visible and no messages are pumped, so the default procedure is
  // enough. It has a real handle and a title bar style, which is what the attribute call needs.
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"marvilo-title-bar-test";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"marvilo", WS_OVERLAPPEDWINDOW, 10, 10,
                                      320, 200, nullptr, nullptr, instance, nullptr);
  report("theme", "window", window ? "1" : "0");
  if (!window) return 1;

  const std::optional<bool> dark = winhost::readDarkTitleBarPreference(api);
  report("theme", "preference", !dark ? "none" : *dark ? "dark" : "light");
  // Forgets the read made for the preference row, so that "registry" below tells only what
  // applyTitleBarTheme did by itself; "not read" means it made no registry call.
  g_registryResult.reset();
  const bool applied = winhost::applyTitleBarTheme(api, window);
  report("theme", "registry", g_registryResult ? std::to_string(*g_registryResult) : "not read");
  report("theme", "applied", applied ? "1" : "0");
  if (g_attributeCall) {
    // Attribute, value and size in one field: attribute 20 set to 1 with four bytes would read
    // "20:1:4".
    report("theme", "attribute",
           std::to_string(g_attributeCall->attribute) + ":" + std::to_string(g_attributeCall->value) + ":" +
               std::to_string(g_attributeCall->size));
    // The cast to 32 bits comes before the widening in hexNumber. A failure such as 0x80070057 is
    // negative as a signed number and would otherwise print as 0xffffffff80070057.
    report("theme", "attribute-result", hexNumber(static_cast<std::uint32_t>(g_attributeCall->result)));
  } else {
    report("theme", "attribute", "unset");
  }
  DestroyWindow(window);
  return 0;
}

// --- COM ---

thread_local int t_initialiseCalls = 0;
// Per thread, as are its neighbours: each scenario runs on a new thread and so starts from zero
// with no reset.
thread_local int t_uninitialiseCalls = 0;
thread_local std::int32_t t_initialiseResult = 0;

// COM initialisation belongs to a thread, so each scenario gets a new one and leaves the caller's
// thread untouched. Joining at once keeps the captured references valid and the scenarios' rows in
// order.
void comScenario(const std::string& name, std::optional<DWORD> modelBefore) {
  std::thread([&] {
    g_system = &winhost::systemWin32HostApi();
    winhost::Win32HostApi api = *g_system;
    api.coInitializeEx = [](void* reserved, std::uint32_t model) {
      ++t_initialiseCalls;
      t_initialiseResult = g_system->coInitializeEx(reserved, model);
      return t_initialiseResult;
    };
    api.coUninitialize = []() {
      ++t_uninitialiseCalls;
      g_system->coUninitialize();
    };
    // What the thread held before the host's steps, if anything (another component's initialisation).
    const HRESULT before = modelBefore ? CoInitializeEx(nullptr, *modelBefore) : S_OK;
    winhost::HostProcess process(api);
    // Both steps are called twice on purpose: the call counters then show whether a repeated
    // prepare() or finish() reaches COM again, which would upset the balance.
    process.prepare();
    process.prepare();
    // Taken before finish(), so the row tells the state while the host is prepared.
    const bool initialised = process.comInitialised();
    process.finish();
    process.finish();
    // Initialising again shows what stands now: S_OK when nothing does, S_FALSE when the thread is still
    // initialised with that model.
    const HRESULT afterwards = CoInitializeEx(nullptr, modelBefore.value_or(COINIT_APARTMENTTHREADED));
    // S_FALSE counts as success and also needs its own CoUninitialize; a refusal for a different
    // model took no reference and must not be balanced.
    if (SUCCEEDED(afterwards)) CoUninitialize();
    // Gives back the initialisation made before the host's steps. Without modelBefore, "before" is
    // S_OK merely as a filler and there is nothing to release.
    if (modelBefore && SUCCEEDED(before)) CoUninitialize();

    report(name, "before", hexNumber(static_cast<std::uint32_t>(before)));
    report(name, "initialise-calls", std::to_string(t_initialiseCalls));
    // Stays 0x0 when the host never called CoInitializeEx, so read it together with the
    // "initialise-calls" row.
    report(name, "initialise-result", hexNumber(static_cast<std::uint32_t>(t_initialiseResult)));
    report(name, "initialised", initialised ? "1" : "0");
    report(name, "uninitialise-calls", std::to_string(t_uninitialiseCalls));
    report(name, "afterwards", hexNumber(static_cast<std::uint32_t>(afterwards)));
  }).join();
}

int com() {
  comScenario("com-fresh", std::nullopt);
  comScenario("com-after-sta", COINIT_APARTMENTTHREADED);
  comScenario("com-after-mta", COINIT_MULTITHREADED);
  return 0;
}

// --- console ---

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::wstring ownPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Adds the quotes and escapes nothing: the text must contain no quote and must not end in a
// backslash.
std::wstring quotedArgument(const std::wstring& text) { return L"\"" + text + L"\""; }

// The child program is looked for beside this one, whatever the current folder is.
std::wstring childCommand(const std::wstring& reportPath) {
  return quotedArgument(folderOf(ownPath()) + L"host_gui_child.exe") + L" " + quotedArgument(reportPath);
}

// Starts a command and waits for it (at most two minutes); its exit code, or none.
std::optional<DWORD> runAndWait(std::wstring command, DWORD flags, STARTUPINFOW* startup = nullptr,
                                bool inheritHandles = false) {
  STARTUPINFOW defaults{};
  defaults.cb = sizeof defaults;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it needs a modifiable buffer; the command
  // is taken by value for that. With no application name given, the program is the first quoted
  // part of the command.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inheritHandles, flags, nullptr, nullptr,
                      startup ? startup : &defaults, &process)) {
    return std::nullopt;
  }
  std::optional<DWORD> code;
  if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    code = exitCode;
  } else {
    // The code stays empty here, so the caller sees "none" both for a command that did not start
    // and for one that ran out of time; 99 is never reported.
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// The text of the attached console's screen buffer up to its cursor, rows without their trailing blanks.
std::string consoleText() {
  // CONOUT$ names the attached console's screen buffer even when standard output is redirected or
  // has no handle, so the reading does not depend on this process's own streams.
  const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return "(no console)";
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::string text;
  if (GetConsoleScreenBufferInfo(output, &info)) {
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      // Reads screen cells, not the stream that was written: text wider than the buffer comes back
      // as several rows, and rows that are wholly blank are dropped below.
      ReadConsoleOutputCharacterW(output, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
      line.resize(read);
      while (!line.empty() && line.back() == L' ') line.pop_back();
      if (!line.empty()) text += winetest::utf8(line.c_str()) + "\n";
    }
  } else {
    text = "(unreadable console)";
  }
  CloseHandle(output);
  return text;
}

// Turns the child's "key=value" lines into rows: "route=own" becomes key "child-route" with value
// "own". Only the first equals sign splits, and a line without one is skipped.
void reportChild(const std::string& scenario, const std::wstring& reportPath) {
  std::string content;
  if (!winetest::readFile(reportPath, content)) {
    report(scenario, "child", "no report");
    return;
  }
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    const std::string line = content.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos)
      report(scenario, "child-" + line.substr(0, equals), line.substr(equals + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Inside a console of its own: starts the child as Windows starts a GUI program from a console, without
// one (wine would otherwise hand the child this console at once), and writes what the console then shows.
int owner(const std::wstring& scenario, const std::wstring& folder) {
  // Findings are gathered in a string and saved to owner.txt, because printing them would put them
  // on the very console whose text is being examined.
  std::string result = "console=" + hexNumber(reinterpret_cast<std::uintptr_t>(GetConsoleWindow())) + "\n";
  const std::wstring childReport = folder + L"child.txt";
  std::optional<DWORD> code;
  if (scenario == L"redirected") {
    // Standard output redirected to a file by the parent; standard error left without a handle.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The child gets this file only if the handle is inheritable and runAndWait is told to inherit
    // handles; either one alone is not enough.
    const HANDLE file = CreateFileW((folder + L"stdout.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag all three standard handles come from the structure, so standard input, left
    // at zero, is missing for the child too.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    code = runAndWait(childCommand(childReport), DETACHED_PROCESS, &startup, true);
    CloseHandle(file);
  } else {
    code = runAndWait(childCommand(childReport), DETACHED_PROCESS);
  }
  result += "child-exit=" + (code ? std::to_string(*code) : std::string("none")) + "\n";
  // Read after the child has ended: what it wrote stays in the buffer because this process keeps
  // the console alive.
  result += "text=" + hex(consoleText()) + "\n";
  std::FILE* file = _wfopen((folder + L"owner.txt").c_str(), L"wb");
  if (!file) return 1;
  std::fwrite(result.data(), 1, result.size(), file);
  std::fclose(file);
  return 0;
}

// Returns the folder with its final backslash, so callers just append a file name. The process id
// separates runs, but ids are reused, so an old child.txt is removed lest it pass for the report
// of a child that wrote none.
std::wstring scenarioFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"marvilo-console-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW((folder + L"child.txt").c_str());
  return folder;
}

void consoleFromOwner(const std::string& scenario, const std::wstring& wideScenario) {
  const std::wstring folder = scenarioFolder(wideScenario);
  // Without the final backslash, which would escape the closing quote.
  const std::wstring command = quotedArgument(ownPath()) + L" owner " + wideScenario + L" " +
                               quotedArgument(folder.substr(0, folder.size() - 1));
  // The new console starts empty and belongs to this scenario, so the text found there comes from
  // the owner and its child.
  const std::optional<DWORD> code = runAndWait(command, CREATE_NEW_CONSOLE);
  report(scenario, "owner-exit", code ? std::to_string(*code) : "none");
  reportChild(scenario, folder + L"child.txt");
  std::string ownerReport;
  // A missing file leaves the string empty and simply yields no "owner-" rows; "owner-exit" above
  // then tells what happened.
  winetest::readFile(folder + L"owner.txt", ownerReport);
  std::size_t start = 0;
  while (start < ownerReport.size()) {
    const std::size_t end = ownerReport.find('\n', start);
    const std::string line = ownerReport.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos)
      report(scenario, "owner-" + line.substr(0, equals), line.substr(equals + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string redirected;
  if (winetest::readFile(folder + L"stdout.txt", redirected)) report(scenario, "file-text", hex(redirected));
}

// Starts the child directly, with no owner in between; DETACHED_PROCESS keeps it from inheriting a
// console from this process.
void consoleWithoutConsole() {
  const std::wstring folder = scenarioFolder(L"none");
  const std::optional<DWORD> code = runAndWait(childCommand(folder + L"child.txt"), DETACHED_PROCESS);
  report("console-none", "child-exit", code ? std::to_string(*code) : "none");
  reportChild("console-none", folder + L"child.txt");
}

// Starts the child under this process as its debugger, without a console, and reads the child's own
// console when the child says it has written (the child waits while its debug event is handled).
void consoleUnderDebugger() {
  const std::wstring folder = scenarioFolder(L"debugger");
  std::wstring command = childCommand(folder + L"child.txt");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The thread that creates the process becomes its debugger, and only that thread can wait for
  // its events, so the loop below must stay on it.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process)) {
    report("console-debugger", "started", "0");
    return;
  }
  std::string text = "(never written)";
  bool ended = false;
  DEBUG_EVENT event{};
  // The two minutes bound the wait for each event, not the whole run. A timeout leaves "ended"
  // false, and the child is then terminated below.
  while (!ended && WaitForDebugEvent(&event, 120'000)) {
    DWORD continueStatus = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The file handles in the process and DLL events are the debugger's to close; the process
        // and thread handles that come with events are closed by the system.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // A process started under a debugger raises a breakpoint of its own at startup, which is
        // swallowed here. Other exceptions go back to the child, so its own handlers run as they
        // would without a debugger.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          continueStatus = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        // A process can be attached to one console at a time, so this one must let go of its own
        // before it can join the child's.
        FreeConsole();
        if (AttachConsole(event.dwProcessId)) {
          // The message itself is not examined: each debug string triggers a reading, and the last
          // one is what gets reported.
          text = consoleText();
          FreeConsole();
        } else {
          text = "(cannot attach: " + std::to_string(GetLastError()) + ")";
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        ended = true;
        break;
      default:
        break;
    }
    // Needed after every event, including those ignored above: the child's threads stay suspended
    // until it is called.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
  }
  if (!ended) TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  report("console-debugger", "ended", ended ? "1" : "0");
  reportChild("console-debugger", folder + L"child.txt");
  report("console-debugger", "own-console-text", hex(text));
}

int console() {
  consoleFromOwner("console-from-console", L"from-console");
  consoleFromOwner("console-redirected", L"redirected");
  consoleWithoutConsole();
  consoleUnderDebugger();  // last: it leaves this process without a console
  return 0;
}

}  // namespace

// The exit code tells whether a mode ran, not whether its findings are right: 1 comes from a
// window or an owner report that could not be made, 2 from an unknown mode.
int wmain(int argc, wchar_t** argv) {
  // Must come before the first output, or the runtime would turn each "\n" into "\r\n".
  winetest::binaryStandardOutput();
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"arguments") return arguments();
  if (mode == L"convert") return convert();
  if (mode == L"theme") return theme();
  if (mode == L"com") return com();
  if (mode == L"console") return console();
  // Puts back the backslash that was left off the folder argument, since owner() appends file
  // names directly.
  if (mode == L"owner" && argc == 4) return owner(argv[2], std::wstring(argv[3]) + L"\\");
  winetest::reportLine("usage: host_steps.exe arguments|convert|theme|com|console");
  return 2;
}
