// The Windows host's process steps against a fake of the Win32 and C-runtime calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/winhost/windows_host.h"

namespace {

using Trace = std::vector<std::string>;

// The fake system: records every call in order and answers as configured. The table's entries are plain
// function pointers, so they reach the fake through one pointer set by each test.
struct FakeWindows {
  // Captureless lambdas can't hold a fake, so the table reads this pointer on each call. It
  // follows the most recently constructed fake: with two in one scope, calls through the first
  // one's table are recorded in the second.
  static inline FakeWindows* active = nullptr;
  FakeWindows() { active = this; }
  // Clears the pointer even if another fake has taken it over since, so a table must not be called
  // once any fake in the scope has been destroyed.
  ~FakeWindows() { active = nullptr; }

  Trace trace;

  // The defaults describe a start with no parent console and no debugger, where opening a console
  // and reopening streams would work. A test sets just what differs.
  bool attachWorks = false;
  bool debuggerPresent = false;
  bool allocWorks = true;
  bool stdoutHasHandle = false;
  bool stderrHasHandle = false;
  bool stdoutReopenWorks = true;
  bool stderrReopenWorks = true;
  int stdoutDescriptor = 1;
  std::int32_t coInitializeResult = 0;  // S_OK

  const char16_t* commandLine = u"\"C:\\marvilo\\marvilo.exe\" a";
  // Holds pointers only; the texts must outlive the call that splits them. The first entry stands
  // for the program path.
  std::vector<const char16_t*> argv;  // what CommandLineToArgvW splits the command line into
  bool splitWorks = true;
  // The array handed out as the result of the split. It belongs to the fake, so localFree records
  // the pointer and releases nothing.
  std::vector<char16_t*> argvStorage;
  void* freedArray = nullptr;

  // Fails the call that has an output buffer while the sizing call before it still succeeds, a
  // state that no input text can produce here.
  bool failSecondConversion = false;
  // One request to wideCharToMultiByte as the caller made it. A sizing request shows up as
  // hasOutput false with outputSize 0.
  struct Conversion {
    std::uint32_t codePage;
    std::uint32_t flags;
    int length;
    bool hasOutput;
    int outputSize;
  };
  std::vector<Conversion> conversions;

  std::optional<std::uint32_t> lightTheme;  // the registry value; none: missing
  std::int32_t registryError = 2;           // ERROR_FILE_NOT_FOUND when missing
  std::uintptr_t readKey = 0;
  std::u16string readSubKey;
  std::u16string readValueName;
  std::uint32_t readFlags = 0;
  std::int32_t dwmResult = 0;
  // Stays empty until the attribute is set with a 4-byte value, which separates "light was
  // written" (0) from "nothing was written".
  std::optional<std::int32_t> darkModeValue;  // what DwmSetWindowAttribute received

  // Builds one trace entry: "dup2" with 1 and 2 gives "dup2(1,2)". The wide signed type keeps an
  // unsigned 32-bit process id positive, so the parent-process id prints as 4294967295 and not as
  // -1.
  static std::string describe(const char* name, std::initializer_list<long long> args = {}) {
    std::string text = std::string(name) + "(";
    bool first = true;
    for (const long long arg : args) {
      text += (first ? "" : ",") + std::to_string(arg);
      first = false;
    }
    return text + ")";
  }

  // WideCharToMultiByte with CP_UTF8: sizes in bytes, terminator counted with length -1; with
  // WC_ERR_INVALID_CHARS an unpaired surrogate fails the call; a short buffer fails it.
  static int convert(std::uint32_t, std::uint32_t flags, const char16_t* text, int length, char* output,
                     int outputSize) {
    int units = length;
    // Only -1 makes the terminator part of the result. With an explicit length the conversion
    // covers exactly that many units, so the size differs by one byte between the two forms.
    if (length == -1) {
      units = 0;
      while (text[units] != u'\0') ++units;
      ++units;  // the terminator is converted too
    }
    std::string bytes;
    for (int i = 0; i < units; ++i) {
      std::uint32_t cp = text[i];
      // The bound is checked before the next unit is read. For 0xD83D 0xDDA8 the offsets are 0x3D
      // and 0x1A8, so cp becomes 0x10000 + 0xF400 + 0x1A8 = 0x1F5A8, and the extra increment skips
      // the low half.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        // Zero is the failure result, and it discards what was converted before the bad unit.
        // Without the flag the unit becomes the replacement character and the conversion goes on.
        if (flags & winhost::kWcErrInvalidChars) return 0;
        cp = 0xFFFD;
      }
      // The ranges choose one to four bytes, each later byte carrying six bits. 0xE3 (ã) gives
      // 0xC3 0xA3; 0x1F5A8 gives 0xF0 0x9F 0x96 0xA8.
      if (cp < 0x80) {
        bytes += static_cast<char>(cp);
      } else if (cp < 0x800) {
        bytes += static_cast<char>(0xC0 | (cp >> 6));
        bytes += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        bytes += static_cast<char>(0xE0 | (cp >> 12));
        bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        bytes += static_cast<char>(0xF0 | (cp >> 18));
        bytes += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    const int needed = static_cast<int>(bytes.size());
    // A null buffer with size 0 is a question about the size, so it must be answered before the
    // short-buffer check, which would fail it.
    if (output == nullptr && outputSize == 0) return needed;
    if (outputSize < needed) return 0;
    // Copies no terminator of its own; one is written only if it was among the converted units.
    bytes.copy(output, bytes.size());
    return needed;
  }

  // The lambdas look up the active fake when they are called, not when the table is built, so
  // settings changed after api() still take effect.
  winhost::Win32HostApi api() const {
    winhost::Win32HostApi table{};
    table.attachConsole = [](std::uint32_t pid) -> std::int32_t {
      active->trace.push_back(describe("AttachConsole", {pid}));
      return active->attachWorks ? 1 : 0;
    };
    table.isDebuggerPresent = []() -> std::int32_t {
      active->trace.push_back(describe("IsDebuggerPresent"));
      return active->debuggerPresent ? 1 : 0;
    };
    table.allocConsole = []() -> std::int32_t {
      active->trace.push_back(describe("AllocConsole"));
      return active->allocWorks ? 1 : 0;
    };
    table.streamHasHandle = [](int descriptor) {
      active->trace.push_back(describe("streamHasHandle", {descriptor}));
      // Descriptor 1 is standard output; any other number is answered as standard error. The
      // reopen entry below makes the same choice.
      return descriptor == 1 ? active->stdoutHasHandle : active->stderrHasHandle;
    };
    table.reopenStreamOnConsole = [](int descriptor) {
      active->trace.push_back(describe("freopen CONOUT$", {descriptor}));
      return descriptor == 1 ? active->stdoutReopenWorks : active->stderrReopenWorks;
    };
    table.standardOutputDescriptor = []() {
      active->trace.push_back(describe("fileno stdout"));
      return active->stdoutDescriptor;
    };
    table.duplicateDescriptor = [](int from, int to) {
      active->trace.push_back(describe("dup2", {from, to}));
      return 0;
    };
    table.resyncStandardStreams = []() { active->trace.push_back(describe("resync")); };
    table.coInitializeEx = [](void* reserved, std::uint32_t coInit) -> std::int32_t {
      // The reserved pointer is traced as 0 for null and 1 otherwise, so "CoInitializeEx(0,2)"
      // means a null pointer and flags 2.
      active->trace.push_back(describe("CoInitializeEx", {reserved == nullptr ? 0 : 1, coInit}));
      return active->coInitializeResult;
    };
    table.coUninitialize = []() { active->trace.push_back(describe("CoUninitialize")); };
    table.getCommandLineW = []() {
      active->trace.push_back(describe("GetCommandLineW"));
      return active->commandLine;
    };
    table.commandLineToArgvW = [](const char16_t* commandLine, int* count) -> char16_t** {
      // Compares addresses, not texts: the entry shows 1 only when the caller passes on the very
      // pointer that getCommandLineW returned.
      active->trace.push_back(describe("CommandLineToArgvW", {commandLine == active->commandLine ? 1 : 0}));
      // The count is left unwritten on failure, so the caller has to look at the returned pointer
      // before using it.
      if (!active->splitWorks) return nullptr;
      // The array is rebuilt on each split, so a pointer from an earlier split can't be relied on
      // afterwards.
      active->argvStorage.clear();
      for (const char16_t* argument : active->argv)
        active->argvStorage.push_back(const_cast<char16_t*>(argument));
      *count = static_cast<int>(active->argvStorage.size());
      return active->argvStorage.data();
    };
    table.localFree = [](void* memory) -> void* {
      active->trace.push_back(describe("LocalFree"));
      active->freedArray = memory;
      return nullptr;
    };
    table.wideCharToMultiByte = [](std::uint32_t codePage, std::uint32_t flags, const char16_t* text,
                                   int length, char* output, int outputSize, const char* defaultChar,
                                   std::int32_t* usedDefault) {
      // Win32 requires both of these to be null for UTF-8; a real call with either of them set
      // would fail.
      EXPECT_EQ(defaultChar, nullptr);
      EXPECT_EQ(usedDefault, nullptr);
      // Conversions go into their own list and not into the trace, so traces of argument handling
      // show only the splitting and the freeing.
      active->conversions.push_back({codePage, flags, length, output != nullptr, outputSize});
      if (output != nullptr && active->failSecondConversion) return 0;
      return convert(codePage, flags, text, length, output, outputSize);
    };
    table.regGetValueW = [](std::uintptr_t key, const char16_t* subKey, const char16_t* valueName,
                            std::uint32_t flags, std::uint32_t* type, void* data,
                            std::uint32_t* dataSize) -> std::int32_t {
      active->trace.push_back(describe("RegGetValueW"));
      active->readKey = key;
      active->readSubKey = subKey;
      active->readValueName = valueName;
      active->readFlags = flags;
      EXPECT_EQ(type, nullptr);
      // Returns before touching the data or its size, so a caller that ignored the error would
      // read whatever its buffer held already.
      if (!active->lightTheme) return active->registryError;
      // The size goes both ways: on entry it is the capacity of the caller's buffer, which must be
      // that of one 32-bit value.
      EXPECT_EQ(*dataSize, 4u);
      *static_cast<std::uint32_t*>(data) = *active->lightTheme;
      *dataSize = 4;
      return 0;
    };
    table.dwmSetWindowAttribute = [](void* window, std::uint32_t attribute, const void* value,
                                     std::uint32_t size) -> std::int32_t {
      active->trace.push_back(
          describe("DwmSetWindowAttribute",
                   {static_cast<long long>(reinterpret_cast<std::uintptr_t>(window)), attribute, size}));
      // The value is read only when the caller says it has four bytes; with another size
      // darkModeValue stays empty and a comparison with it fails.
      if (size == 4) active->darkModeValue = *static_cast<const std::int32_t*>(value);
      return active->dwmResult;
    };
    return table;
  }
};

// --- Arguments ---

TEST(WindowsHostArguments, ConvertsUtf16ToUtf8AndGivesEmptyForNoneEmptyAndInvalid) {
  // The unit after 0xD83D is 'b', not a low surrogate, so the strict conversion fails as a whole:
  // the expected text is empty, not "ab" or a text with a replacement character.
  const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
  const char16_t loneLow[] = {0xDE00, 0};
  const char16_t reversedPair[] = {0xDE00, 0xD83D, 0};
  // Here the unit after the high surrogate is the terminator, which the sizing call counts, so
  // this takes the same path as a lone surrogate inside the text.
  const char16_t trailingHigh[] = {u'x', 0xD83D, 0};
  const struct {
    const char* name;
    const char16_t* text;
    std::string expected;
  } cases[] = {
      {"no text", nullptr, ""},
      {"empty", u"", ""},
      {"ASCII", u"--verbose", "--verbose"},
      {"two- and three-byte forms", u"Impressão ✓ 5″", "Impress\xC3\xA3o \xE2\x9C\x93 5\xE2\x80\xB3"},
      {"a surrogate pair", u"\U0001F5A8 label", "\xF0\x9F\x96\xA8 label"},
      {"a lone high surrogate", loneHigh, ""},
      {"a lone low surrogate", loneLow, ""},
      {"a reversed pair", reversedPair, ""},
      {"a high surrogate at the end", trailingHigh, ""},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    EXPECT_EQ(winhost::wideToUtf8(fake.api(), c.text), c.expected) << c.name;
  }
}

TEST(WindowsHostArguments, AsksTheSizeFirstThenConvertsWithoutTheTerminatorUnderTheStrictFlag) {
  FakeWindows fake;
  EXPECT_EQ(winhost::wideToUtf8(fake.api(), u"ação"), "a\xC3\xA7\xC3\xA3o");
  // Has to stop the test on a mismatch, because the two entries are indexed below.
  ASSERT_EQ(fake.conversions.size(), 2u);
  const auto& sizing = fake.conversions[0];
  EXPECT_EQ(sizing.codePage, 65001u);
  EXPECT_EQ(sizing.flags, 0x80u);
  EXPECT_EQ(sizing.length, -1);
  EXPECT_FALSE(sizing.hasOutput);
  EXPECT_EQ(sizing.outputSize, 0);
  const auto& conversion = fake.conversions[1];
  EXPECT_EQ(conversion.codePage, 65001u);
  EXPECT_EQ(conversion.flags, 0x80u);
  // The four units a, ç, ã, o take 1 + 2 + 2 + 1 = 6 bytes. Sizing with -1 answered 7, so the
  // terminator's byte has to be taken off before the buffer is made.
  EXPECT_EQ(conversion.length, 4);  // UTF-16 units, no terminator
  EXPECT_TRUE(conversion.hasOutput);
  EXPECT_EQ(conversion.outputSize, 6);  // UTF-8 bytes, no terminator
}

TEST(WindowsHostArguments, AFailedConversionGivesAnEmptyText) {
  FakeWindows fake;
  // Sizing "abc" still answers 4, so a buffer may already exist when the second call fails; its
  // unfilled contents must not be returned as text.
  fake.failSecondConversion = true;
  EXPECT_EQ(winhost::wideToUtf8(fake.api(), u"abc"), "");
}

TEST(WindowsHostArguments, ForwardsEveryArgumentAfterTheProgramPathInOrderAndFreesTheArray) {
  FakeWindows fake;
  // A lone low surrogate can't be converted. The argument must still keep its place as an empty
  // text, or the ones after it would shift.
  const char16_t invalid[] = {u'x', 0xDC00, 0};
  fake.argv = {
      u"C:\\Programas\\marvilo\\marvilo.exe", u"--workspace", u"Fábrica Norte", invalid, u"", u"último"};
  const std::vector<std::string> arguments = winhost::collectArguments(fake.api());
  // Six entries give five arguments. The first empty text is the failed conversion, the second was
  // empty from the start. The "Fábrica" literal is split because the b would otherwise be read as
  // part of the hex escape.
  EXPECT_EQ(arguments, (std::vector<std::string>{"--workspace",
                                                 "F\xC3\xA1"
                                                 "brica Norte",
                                                 "", "", "\xC3\xBAltimo"}));
  EXPECT_EQ(fake.trace, (Trace{"GetCommandLineW()", "CommandLineToArgvW(1)", "LocalFree()"}));
  // The pointer freed must be the array itself, as returned by the split, not one moved past the
  // program path.
  EXPECT_EQ(fake.freedArray, static_cast<void*>(fake.argvStorage.data()));
}

TEST(WindowsHostArguments, OnlyTheProgramPathGivesNoArguments) {
  FakeWindows fake;
  fake.argv = {u"marvilo.exe"};
  EXPECT_TRUE(winhost::collectArguments(fake.api()).empty());
  // The array was allocated although nothing is forwarded from it, so it still has to be freed.
  EXPECT_EQ(fake.trace.back(), "LocalFree()");
}

TEST(WindowsHostArguments, ACommandLineThatCannotBeSplitGivesNoArgumentsAndFreesNothing) {
  FakeWindows fake;
  fake.splitWorks = false;
  EXPECT_TRUE(winhost::collectArguments(fake.api()).empty());
  // A failed split returns no array, so the trace must end without LocalFree.
  EXPECT_EQ(fake.trace, (Trace{"GetCommandLineW()", "CommandLineToArgvW(1)"}));
}

// --- Console ---

TEST(WindowsHostConsole, AttachesToTheParentOrOpensOneUnderADebuggerAndRoutesTheStreams) {
  // The seven flags are positional in each row, in the order declared here. The route tells which
  // branch was taken, not whether it worked: it is OwnConsole even when AllocConsole fails.
  const struct {
    const char* name;
    bool attach, debugger, alloc, stdoutHandle, stderrHandle, stdoutReopen, stderrReopen;
    winhost::ConsoleRoute route;
    Trace trace;
  } cases[] = {
      {"started from a console: both streams to it",
       true,
       false,
       true,
       false,
       false,
       true,
       true,
       winhost::ConsoleRoute::ParentConsole,
       {"AttachConsole(4294967295)", "streamHasHandle(1)", "freopen CONOUT$(1)", "streamHasHandle(2)",
        "freopen CONOUT$(2)", "resync()"}},
      {"started from a console with output redirected: only error output to the console",
       true,
       false,
       true,
       true,
       false,
       true,
       true,
       winhost::ConsoleRoute::ParentConsole,
       {"AttachConsole(4294967295)", "streamHasHandle(1)", "streamHasHandle(2)", "freopen CONOUT$(2)",
        "resync()"}},
      {"started with both streams redirected: left alone",
       true,
       false,
       true,
       true,
       true,
       true,
       true,
       winhost::ConsoleRoute::ParentConsole,
       {"AttachConsole(4294967295)", "streamHasHandle(1)", "streamHasHandle(2)"}},
      {"attached but the console cannot be opened: nothing to resync",
       true,
       false,
       true,
       false,
       false,
       false,
       false,
       winhost::ConsoleRoute::ParentConsole,
       {"AttachConsole(4294967295)", "streamHasHandle(1)", "freopen CONOUT$(1)", "streamHasHandle(2)",
        "freopen CONOUT$(2)"}},
      {"under a debugger without a console: one of its own",
       false,
       true,
       true,
       false,
       false,
       true,
       true,
       winhost::ConsoleRoute::OwnConsole,
       {"AttachConsole(4294967295)", "IsDebuggerPresent()", "AllocConsole()", "freopen CONOUT$(1)",
        "freopen CONOUT$(2)", "resync()"}},
      {"own console whose streams cannot be reopened: descriptors follow standard output",
       false,
       true,
       true,
       false,
       false,
       false,
       false,
       winhost::ConsoleRoute::OwnConsole,
       {"AttachConsole(4294967295)", "IsDebuggerPresent()", "AllocConsole()", "freopen CONOUT$(1)",
        "fileno stdout()", "dup2(1,1)", "freopen CONOUT$(2)", "fileno stdout()", "dup2(1,2)", "resync()"}},
      {"only error output cannot be reopened: it goes where standard output goes",
       false,
       true,
       true,
       false,
       false,
       true,
       false,
       winhost::ConsoleRoute::OwnConsole,
       {"AttachConsole(4294967295)", "IsDebuggerPresent()", "AllocConsole()", "freopen CONOUT$(1)",
        "freopen CONOUT$(2)", "fileno stdout()", "dup2(1,2)", "resync()"}},
      {"a console cannot be opened: streams untouched",
       false,
       true,
       false,
       false,
       false,
       true,
       true,
       winhost::ConsoleRoute::OwnConsole,
       {"AttachConsole(4294967295)", "IsDebuggerPresent()", "AllocConsole()"}},
      {"started from Explorer: no console",
       false,
       false,
       true,
       false,
       false,
       true,
       true,
       winhost::ConsoleRoute::None,
       {"AttachConsole(4294967295)", "IsDebuggerPresent()"}},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.attachWorks = c.attach;
    fake.debuggerPresent = c.debugger;
    fake.allocWorks = c.alloc;
    fake.stdoutHasHandle = c.stdoutHandle;
    fake.stderrHasHandle = c.stderrHandle;
    fake.stdoutReopenWorks = c.stdoutReopen;
    fake.stderrReopenWorks = c.stderrReopen;
    EXPECT_EQ(winhost::connectConsole(fake.api()), c.route) << c.name;
    // Comparing whole traces also pins what is not called. An attached console asks for existing
    // handles first and never falls back to dup2; an own console skips that question and
    // duplicates standard output for a stream that can't be reopened. Resync appears only after a
    // stream was reopened or duplicated.
    EXPECT_EQ(fake.trace, c.trace) << c.name;
  }
}

// --- Process steps ---

TEST(WindowsHostProcess, ConnectsTheConsoleThenInitialisesComAndUninitialisesItOnceAtTheEnd) {
  FakeWindows fake;
  fake.attachWorks = true;
  // With both streams already connected no reopening is attempted, which keeps the console part of
  // the expected trace down to three calls.
  fake.stdoutHasHandle = fake.stderrHasHandle = true;
  // The fake, the table and the process are destroyed in reverse order, so the table and the
  // active fake are still there while the process object goes away.
  const winhost::Win32HostApi api = fake.api();
  winhost::HostProcess process(api);
  process.prepare();
  process.prepare();  // a second call does nothing
  EXPECT_EQ(process.console(), winhost::ConsoleRoute::ParentConsole);
  EXPECT_TRUE(process.comInitialised());
  process.finish();
  process.finish();
  // Each call appears once although prepare and finish ran twice. The order matters too: the
  // console is connected before COM is initialised.
  EXPECT_EQ(fake.trace, (Trace{"AttachConsole(4294967295)", "streamHasHandle(1)", "streamHasHandle(2)",
                               "CoInitializeEx(0,2)", "CoUninitialize()"}));
}

TEST(WindowsHostProcess, UninitialisesComOnlyWhenItsInitialisationSucceeded) {
  const struct {
    const char* name;
    // A COM result counts as success when it is not negative. S_FALSE is 1 and so needs its own
    // CoUninitialize, while the two error codes turn negative through the cast.
    std::int32_t result;
    bool uninitialised;
  } cases[] = {
      {"S_OK", 0, true},
      {"S_FALSE: already initialised on this thread, still counted", 1, true},
      {"RPC_E_CHANGED_MODE: another apartment model, nothing to balance",
       static_cast<std::int32_t>(0x80010106u), false},
      {"E_OUTOFMEMORY", static_cast<std::int32_t>(0x8007000Eu), false},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.coInitializeResult = c.result;
    const winhost::Win32HostApi api = fake.api();
    winhost::HostProcess process(api);
    process.prepare();
    process.finish();
    // Looking at the last entry is enough: without the balancing call the trace ends with
    // CoInitializeEx.
    EXPECT_EQ(fake.trace.back() == "CoUninitialize()", c.uninitialised) << c.name;
  }
}

TEST(WindowsHostProcess, FinishWithoutPrepareDoesNothing) {
  FakeWindows fake;
  const winhost::Win32HostApi api = fake.api();
  winhost::HostProcess process(api);
  process.finish();
  // An empty trace also shows that constructing the process object calls nothing in the system;
  // the work starts with prepare.
  EXPECT_TRUE(fake.trace.empty());
}

// --- Title bar ---

TEST(WindowsHostTitleBar, FollowsAppsUseLightThemeOfTheCurrentUser) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> lightTheme;
    std::optional<std::int32_t> darkMode;  // none: the attribute is not touched
  } cases[] = {
      {"0: dark", 0u, 1},
      {"1: light", 1u, 0},
      {"any other value: light", 7u, 0},
      {"missing: unchanged", std::nullopt, std::nullopt},
  };
  // An arbitrary handle that the fake turns into a number and never dereferences; 0x1234 appears
  // in the trace as 4660.
  void* const window = reinterpret_cast<void*>(std::uintptr_t{0x1234});
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.lightTheme = c.lightTheme;
    // The result says whether the attribute was set, not whether the bar is dark: a light theme
    // also returns true.
    EXPECT_EQ(winhost::applyTitleBarTheme(fake.api(), window), c.darkMode.has_value()) << c.name;
    // Light is written as an explicit 0 and not skipped, so a title bar that was dark before
    // changes back.
    EXPECT_EQ(fake.darkModeValue, c.darkMode) << c.name;
    EXPECT_EQ(fake.readKey, winhost::kHkeyCurrentUser) << c.name;
    EXPECT_EQ(fake.readSubKey, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize")
        << c.name;
    EXPECT_EQ(fake.readValueName, u"AppsUseLightTheme") << c.name;
    EXPECT_EQ(fake.readFlags, 0x10u) << c.name;  // DWORD values only
    if (c.darkMode) {
      EXPECT_EQ(fake.trace, (Trace{"RegGetValueW()", "DwmSetWindowAttribute(4660,20,4)"})) << c.name;
    } else {
      EXPECT_EQ(fake.trace, (Trace{"RegGetValueW()"})) << c.name;
    }
  }
}

TEST(WindowsHostTitleBar, AValueThatIsNotADwordOrAFailedAttributeIsReportedAsNotApplied) {
  FakeWindows wrongType;
  // lightTheme stays empty, so the fake returns this code. Any registry error has to end as "no
  // preference", not as light or dark.
  wrongType.registryError = 1630;  // ERROR_UNSUPPORTED_TYPE: the value exists but is not a DWORD
  EXPECT_EQ(winhost::readDarkTitleBarPreference(wrongType.api()), std::nullopt);

  // From here on this fake is the active one, so the check on the first fake has to come before
  // this line.
  FakeWindows oldSystem;
  // A readable preference is needed to get as far as setting the attribute, whose failure is what
  // this part checks.
  oldSystem.lightTheme = 0u;
  oldSystem.dwmResult = static_cast<std::int32_t>(0x80070057u);  // E_INVALIDARG before the attribute existed
  EXPECT_FALSE(winhost::applyTitleBarTheme(oldSystem.api(), nullptr));
}

TEST(WindowsHostTitleBar, IsAppliedAgainOnColourSettingChangesOnly) {
  const char16_t immersive[] = u"ImmersiveColorSet";
  // Starts with the whole expected name, and the next one is a prefix of it, so a comparison that
  // stops at the shorter length would accept one of them.
  const char16_t longer[] = u"ImmersiveColorSetX";
  const char16_t shorter[] = u"ImmersiveColor";
  const char16_t policy[] = u"Policy";
  // The message parameter carries the address of the setting's name as an integer. The arrays are
  // locals of the test, so they outlive every case that points at them.
  const auto text = [](const char16_t* t) { return reinterpret_cast<std::intptr_t>(t); };
  const struct {
    const char* name;
    std::uint32_t message;
    std::intptr_t lParam;
    bool expected;
  } cases[] = {
      {"colourisation changed", 0x0320, 0, true},
      {"light or dark apps switched", 0x001A, text(immersive), true},
      {"another setting", 0x001A, text(policy), false},
      {"a longer name", 0x001A, text(longer), false},
      {"a shorter name", 0x001A, text(shorter), false},
      {"a setting change without a name", 0x001A, 0, false},
      {"another message with the same text", 0x000C, text(immersive), false},
  };
  for (const auto& c : cases) {
    // A parameter of 0 means that no name was given and has to be ruled out before it is read as
    // text. The colour message passes 0 as well but counts by its number alone.
    EXPECT_EQ(winhost::isTitleBarThemeChange(c.message, c.lParam), c.expected) << c.name;
  }
}

}  // namespace
