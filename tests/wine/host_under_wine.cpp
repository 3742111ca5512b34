// The Windows host's own process steps run for real: host_steps.exe and host_gui_child.exe (mingw-w64) take
// them against wine's Win32 and report what happened.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

#include "wine/wine_session.h"

namespace {

using Observations = std::map<std::pair<std::string, std::string>, std::string>;

const QString kHostSteps = QStringLiteral(MARVILO_WINE_PROGRAMS_DIR "/host_steps.exe");
const QString kPersonalize =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

std::string hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

class HostStepsUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = winetest::findWine();
    if (!install_) return;
    try {
      wine_ = std::make_unique<winetest::WineSession>(*install_, QStringLiteral(MARVILO_WINE_PREFIX));
    } catch (const std::exception& e) {
      setUpError_ = e.what();
    }
  }

  static void TearDownTestSuite() {
    if (wine_) {
      EXPECT_TRUE(wine_->stop()) << "the wineserver did not stop";
    }
    wine_.reset();
  }

  void SetUp() override {
    if (!install_) GTEST_SKIP() << winetest::kWineMissing;
    ASSERT_TRUE(winetest::windowsProgramsBuilt(
        {QStringLiteral("host_steps.exe"), QStringLiteral("host_gui_child.exe")}))
        << winetest::kProgramsMissing;
    ASSERT_TRUE(setUpError_.empty()) << setUpError_;
  }

  // Runs host_steps.exe and reads its "<section> <key> <value>" lines.
  static Observations steps(const QStringList& arguments) {
    const winetest::WineRun run = wine_->run(kHostSteps, arguments);
    EXPECT_TRUE(run.succeeded()) << run.describe();
    Observations observations;
    for (const QByteArray& line : run.standardOutput.split('\n')) {
      const QList<QByteArray> fields = line.split('\t');
      if (fields.size() == 3)
        observations[{fields[0].toStdString(), fields[1].toStdString()}] = fields[2].toStdString();
    }
    return observations;
  }

  static void registry(const QStringList& arguments, bool mustWork = true) {
    const winetest::WineRun run = wine_->run(QStringLiteral("reg"), arguments);
    if (mustWork) {
      EXPECT_TRUE(run.succeeded()) << run.describe();
    }
  }

  static inline std::optional<winetest::WineInstall> install_;
  static inline std::unique_ptr<winetest::WineSession> wine_;
  static inline std::string setUpError_;
};

// wine builds the Windows command line from these arguments, quoting as Windows programs expect; the host
// splits it again and converts each argument to UTF-8.
TEST_F(HostStepsUnderWine, ArgumentsArriveInOrderAsUtf8WithQuotesAndBackslashesIntact) {
  const QStringList arguments{
      QString::fromUtf8("Fábrica Norte"),
      QString::fromUtf8("diz \"olá\""),
      QString(),
      QStringLiteral("C:\\pasta\\"),
      QStringLiteral("a\\\\\"b"),
      QString::fromUtf8("日本語 \xF0\x9F\x96\xA8"),
      QString::fromUtf8("--workspace=Ação"),
  };
  const Observations seen = steps(QStringList{QStringLiteral("arguments")} + arguments);
  // The first argument after the program path is the mode itself.
  ASSERT_EQ(seen.at({"arguments", "count"}), std::to_string(arguments.size() + 1));
  EXPECT_EQ(seen.at({"arguments", "0"}), hex("arguments"));
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(seen.at({"arguments", std::to_string(i + 1)}), hex(arguments[i].toUtf8()))
        << arguments[i].toStdString();
  }
}

TEST_F(HostStepsUnderWine, Utf16IsConvertedByTheSystemAndInvalidTextBecomesEmpty) {
  const Observations seen = steps({QStringLiteral("convert")});
  const std::pair<std::string, QByteArray> expected[] = {
      {"none", ""},
      {"empty", ""},
      {"ascii", "--verbose"},
      {"accents", QString::fromUtf8("Fábrica Norte ✓").toUtf8()},
      {"pair", "\xF0\x9F\x96\xA8 etiqueta"},
      {"lone-high", ""},
      {"lone-low", ""},
      {"reversed-pair", ""},
      {"trailing-high", ""},
  };
  for (const auto& [name, utf8] : expected) {
    const auto found = seen.find({"convert", name});
    ASSERT_NE(found, seen.end()) << name;
    EXPECT_EQ(found->second, hex(utf8)) << name;
  }
}

TEST_F(HostStepsUnderWine, TheTitleBarFollowsAppsUseLightThemeSetWithReg) {
  const struct {
    const char* name;
    QStringList value;           // reg add arguments after the value name; empty: the value is deleted
    const char* preference;      // dark, light, or none (the title bar is left as the system has it)
    const char* registryResult;  // what RegGetValueW gave
    const char* attribute;       // what DwmSetWindowAttribute received: id:value:size, or unset
  } cases[] = {
      {"0", {"/t", "REG_DWORD", "/d", "0"}, "dark", "0", "20:1:4"},
      {"1", {"/t", "REG_DWORD", "/d", "1"}, "light", "0", "20:0:4"},
      {"missing", {}, "none", "2", "unset"},  // ERROR_FILE_NOT_FOUND
      {"text instead of a number",
       {"/t", "REG_SZ", "/d", "0"},
       "none",
       "1630",
       "unset"},  // ERROR_UNSUPPORTED_TYPE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value.isEmpty()) {
      // Fails when the value is already missing, which is what this case wants anyway.
      registry({"delete", kPersonalize, "/v", "AppsUseLightTheme", "/f"}, false);
    } else {
      registry(QStringList{"add", kPersonalize, "/v", "AppsUseLightTheme"} + c.value + QStringList{"/f"});
    }
    const Observations seen = steps({QStringLiteral("theme")});
    ASSERT_EQ(seen.at({"theme", "window"}), "1");
    EXPECT_EQ(seen.at({"theme", "preference"}), c.preference);
    EXPECT_EQ(seen.at({"theme", "registry"}), c.registryResult);
    EXPECT_EQ(seen.at({"theme", "attribute"}), c.attribute);
    EXPECT_EQ(seen.at({"theme", "applied"}), std::string(c.attribute) == "unset" ? "0" : "1");
    if (std::string(c.attribute) != "unset") {
      EXPECT_EQ(seen.at({"theme", "attribute-result"}), "0x0");
    }
  }
}

// Each scenario on a fresh thread; "afterwards" initialises again with the model the thread had: S_OK (0x0)
// when nothing stands any more, S_FALSE (0x1) when the thread is still initialised.
TEST_F(HostStepsUnderWine, ComIsInitialisedOnceAndUninitialisedOnlyWhenThatSucceeded) {
  const Observations seen = steps({QStringLiteral("com")});
  const struct {
    const char* scenario;
    const char* initialiseResult;
    const char* initialised;
    const char* uninitialiseCalls;
    const char* afterwards;
  } cases[] = {
      // Nothing before: initialised once although prepared twice, and fully released.
      {"com-fresh", "0x0", "1", "1", "0x0"},
      // A single-threaded apartment before: S_FALSE still counts and is balanced; the earlier one stands.
      {"com-after-sta", "0x1", "1", "1", "0x1"},
      // A multithreaded apartment before: RPC_E_CHANGED_MODE, nothing to balance; the apartment stands.
      {"com-after-mta", "0x80010106", "0", "0", "0x1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::string s = c.scenario;
    EXPECT_EQ(seen.at({s, "before"}), "0x0");
    EXPECT_EQ(seen.at({s, "initialise-calls"}), "1");
    EXPECT_EQ(seen.at({s, "initialise-result"}), c.initialiseResult);
    EXPECT_EQ(seen.at({s, "initialised"}), c.initialised);
    EXPECT_EQ(seen.at({s, "uninitialise-calls"}), c.uninitialiseCalls);
    EXPECT_EQ(seen.at({s, "afterwards"}), c.afterwards);
  }
}

// host_gui_child.exe, a GUI program like the host, started from a console, with its output redirected,
// without a console and under a debugger. What its C and C++ streams showed in a console is printed, not
// checked: wine's C runtime does not reopen a stream that started without a handle.
TEST_F(HostStepsUnderWine, TheConsoleIsTheParentsOrOwnUnderADebuggerOrNone) {
  const Observations seen = steps({QStringLiteral("console")});
  for (const auto& [key, value] : seen) {
    const bool text = key.second.ends_with("text");
    std::printf(
        "%s %s = %s\n", key.first.c_str(), key.second.c_str(),
        text ? ("\"" + QByteArray::fromHex(value.c_str()).toStdString() + "\"").c_str() : value.c_str());
  }

  // From a console: attached to exactly that console.
  EXPECT_EQ(seen.at({"console-from-console", "owner-exit"}), "0");
  EXPECT_EQ(seen.at({"console-from-console", "owner-child-exit"}), "0");
  EXPECT_EQ(seen.at({"console-from-console", "child-route"}), "parent");
  EXPECT_NE(seen.at({"console-from-console", "owner-console"}), "0x0");
  EXPECT_EQ(seen.at({"console-from-console", "child-console"}),
            seen.at({"console-from-console", "owner-console"}));

  // From a console with standard output redirected to a file: attached, and the output stays in the file.
  EXPECT_EQ(seen.at({"console-redirected", "owner-child-exit"}), "0");
  EXPECT_EQ(seen.at({"console-redirected", "child-route"}), "parent");
  EXPECT_EQ(seen.at({"console-redirected", "child-console"}),
            seen.at({"console-redirected", "owner-console"}));
  EXPECT_EQ(seen.at({"console-redirected", "file-text"}), hex("saida: printf\r\nsaida: cout\r\n"));

  // Without a console and without a debugger: none, and no console is opened.
  EXPECT_EQ(seen.at({"console-none", "child-exit"}), "0");
  EXPECT_EQ(seen.at({"console-none", "child-route"}), "none");
  EXPECT_EQ(seen.at({"console-none", "child-console"}), "0x0");

  // Under a debugger without a console: a console of its own.
  EXPECT_EQ(seen.at({"console-debugger", "ended"}), "1");
  EXPECT_EQ(seen.at({"console-debugger", "child-route"}), "own");
  EXPECT_NE(seen.at({"console-debugger", "child-console"}), "0x0");

  for (const char* scenario :
       {"console-from-console", "console-redirected", "console-none", "console-debugger"}) {
    EXPECT_EQ(seen.at({scenario, "child-com"}), "1") << scenario;
  }
}

}  // namespace
