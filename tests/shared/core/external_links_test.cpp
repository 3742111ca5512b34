/*
 * Checks how a web address is handed to the system browser, and which addresses may be placed on a
 * cmd command line. openExternalUrl is driven with two fakes: a process runner for the opener and
 * a registered launcher as the fallback. The exit code decides when the opener started; the
 * launcher is asked only when it did not. The registrations are global, so the fixture clears them
 * around its tests.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/process/process_runner.h"
#include "platform/services/platform_services.h"
#include "shared/core/external_links.h"
#include "support/test_support.h"

namespace {

class FakeRunner final : public process::ProcessRunner {
 public:
  bool starts = true;
  int exitCode = 0;
  QString program;
  QStringList arguments;

 protected:
  QCoro::Task<process::ProcessResult> runProcess(QString p, QStringList a,
                                                 std::optional<std::chrono::milliseconds>) override {
    program = p;
    arguments = a;
    process::ProcessResult r;
    // The two values are independent: with starts false the exit code is still 0, so a caller that
    // read only the code would see success.
    r.started = starts;
    r.exitCode = exitCode;
    co_return r;
  }
};

class FakeLauncher final : public platformservices::UrlLauncher {
 public:
  enum class Outcome { Opens, Fails, Throws } outcome = Outcome::Opens;
  QList<QUrl> asked;
  bool openUrl(const QUrl& url) override {
    // Recorded before the outcome is applied, so a throwing launcher also counts as asked.
    asked.append(url);
    if (outcome == Outcome::Throws) throw std::runtime_error("no launcher");
    return outcome == Outcome::Opens;
  }
};

class OpenExternalUrlTest : public ::testing::Test {
 protected:
  void SetUp() override { platformservices::clearRegistrations(); }
  void TearDown() override { platformservices::clearRegistrations(); }
};

const QString address = QStringLiteral("https://example.com/a?b=1&c=2");

// xdg-open gets the address as its one argument; its exit code says whether a browser took the page (3: no
// browser found, 4: the action failed), and then nothing has opened, so the caller shows its message. The URL
// launcher is not asked: it would hand the page to the same opener.
TEST_F(OpenExternalUrlTest, TheOpenerGetsTheAddressAsItsOneArgumentWithoutAShell) {
  FakeRunner runner;
  auto launcher = std::make_shared<FakeLauncher>();
  platformservices::registerUrlLauncher(launcher);
  const struct {
    int exitCode;
    bool opened;
  } cases[] = {{0, true}, {3, false}, {4, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    runner.exitCode = c.exitCode;
    EXPECT_EQ(testsupport::run(core::openExternalUrl(address, runner)), c.opened);
    EXPECT_EQ(runner.program, QStringLiteral("xdg-open"));
    EXPECT_EQ(runner.arguments, QStringList{address});
  }
  // Holds after all four exit codes: an opener that started and failed does not lead to a second
  // try.
  EXPECT_TRUE(launcher->asked.isEmpty());
}

TEST_F(OpenExternalUrlTest, FallsBackToTheUrlLauncherWhenTheOpenerDoesNotStart) {
  const struct {
    const char* name;
    FakeLauncher::Outcome outcome;
    bool expected;
  } cases[] = {
      {"launcher opens", FakeLauncher::Outcome::Opens, true},
      {"launcher fails", FakeLauncher::Outcome::Fails, false},
      {"launcher throws", FakeLauncher::Outcome::Throws, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRunner runner;
    runner.starts = false;
    auto launcher = std::make_shared<FakeLauncher>();
    launcher->outcome = c.outcome;
    // A new launcher each round; the count of one below shows that the latest registration is the
    // one in use.
    platformservices::registerUrlLauncher(launcher);
    // A throwing launcher ends as false, so its exception does not reach the caller.
    EXPECT_EQ(testsupport::run(core::openExternalUrl(address, runner)), c.expected);
    ASSERT_EQ(launcher->asked.size(), 1);
    EXPECT_EQ(launcher->asked[0], QUrl(address));
  }
  // No launcher registered at all.
  platformservices::clearRegistrations();
  FakeRunner runner;
  runner.starts = false;
  EXPECT_FALSE(testsupport::run(core::openExternalUrl(address, runner)));
}

TEST(QuoteForCmdStart, OnlyAddressesThatCmdCannotReadAsCommands) {
  // An accepted http or https address is wrapped in double quotes, where & no longer splits the
  // command. A percent sign, an exclamation mark or a quote is refused, since cmd could expand the
  // first two and the quote would end the quoting. The file scheme and a bare program name are
  // refused too.
  const struct {
    QString address;
    std::optional<QString> quoted;
  } cases[] = {
      {QStringLiteral("https://chatgpt.com/g/zpl"), QStringLiteral("\"https://chatgpt.com/g/zpl\"")},
      {QStringLiteral("http://example.com/a?b=1&c=2"), QStringLiteral("\"http://example.com/a?b=1&c=2\"")},
      {QStringLiteral("https://example.com/a|b^c<d>"), std::nullopt},  // encoded to %7C...: refused
      {QStringLiteral("https://example.com/%PATH%"), std::nullopt},
      {QStringLiteral("https://example.com/\"&calc"), std::nullopt},
      {QStringLiteral("https://example.com/!x!"), std::nullopt},
      {QStringLiteral("file:///C:/Windows/system32/calc.exe"), std::nullopt},
      {QStringLiteral("calc.exe"), std::nullopt},
      {QStringLiteral("https://exämple.com/"),
       QStringLiteral("\"https://xn--exmple-cua.com/\"")},  // host as punycode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    EXPECT_EQ(externallinks::quoteForCmdStart(c.address), c.quoted);
  }
}

}  // namespace
