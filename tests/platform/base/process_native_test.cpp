/*
 * Starts real child processes and loads a real shared library, so it needs a machine that has
 * printf, sleep, sh and SQLite. Process runs are driven to their end by testsupport::run and
 * judged by the result they give: whether the child started, timed out or failed, and what it
 * printed. The library test goes through open, then bind, with the error text checked after
 * failures.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/native/native_library.h"
#include "platform/process/process_runner.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

namespace {

TEST(ProcessRunner, PassesArgumentsVerbatimWithoutAShell) {
  process::QProcessRunner runner;
  const QStringList args{"%s|%s", "a b; echo injected", QString::fromUtf8("çã$HOME")};
  // printf puts the second and third arguments around the bar. A shell would have cut the text at
  // the semicolon and expanded $HOME, so getting both back unchanged shows that none took part.
  const auto result = testsupport::run(runner.run("printf", args));
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, QString::fromUtf8("a b; echo injected|çã$HOME"));
}

TEST(ProcessRunner, KillsAChildThatOutlivesItsBound) {
  process::QProcessRunner runner;
  QElapsedTimer t;
  t.start();
  const QStringList args{"30"};
  const auto result = testsupport::run(runner.run("sleep", args, 200ms));
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.succeeded());
  // Ten seconds leaves a slow machine ample room over the 200 ms bound, yet stays well under the
  // 30 s the child would sleep if it were not killed.
  EXPECT_LT(t.elapsed(), 10'000);
}

TEST(ProcessRunner, ReportsAProgramThatCannotStart) {
  process::QProcessRunner runner;
  const auto result = testsupport::run(runner.run("/nonexistent/program", {}, 2s));
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.errorText.isEmpty());
  // The contrast to a failed start: sh does run, so the failure shows in the exit code, and
  // succeeded() must be false for it too.
  const auto failing = testsupport::run(runner.run("sh", QStringList{"-c", "exit 3"}));
  EXPECT_EQ(failing.exitCode, 3);
  EXPECT_FALSE(failing.succeeded());
}

// A program that is not installed (xdg-open on a machine without a desktop) is reported at once, not after
// the 30 s that a start is waited for without a bound of its own: the caller can tell the user now.
TEST(ProcessRunner, AMissingProgramIsReportedWithoutWaitingForTheStartBound) {
  process::QProcessRunner runner;
  for (const QString program : {"marvilo-no-such-program", "/nonexistent/program"}) {
    SCOPED_TRACE(program.toStdString());
    QElapsedTimer t;
    t.start();
    const auto result = testsupport::run(runner.run(program, {}));
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.errorText.isEmpty());
    EXPECT_LT(t.elapsed(), 10'000);
  }
}

TEST(NativeLibrary, OpensTheFirstLoadableNameAndBindsSymbols) {
  native::NativeLibrary lib;
  // The first name cannot be loaded, so open has to go on to the second; fileName then tells which
  // one was taken.
  ASSERT_TRUE(lib.open({"libdoes-not-exist.so.9", "libsqlite3.so.0"})) << lib.error();
  EXPECT_EQ(lib.fileName(), "libsqlite3.so.0");
  const char* (*version)() = nullptr;
  ASSERT_TRUE(lib.bind(version, "sqlite3_libversion"));
  EXPECT_STRNE(version(), "");
  int (*missing)() = nullptr;
  EXPECT_FALSE(lib.bind(missing, "no_such_symbol_here"));
  EXPECT_FALSE(lib.error().empty());

  native::NativeLibrary none;
  EXPECT_FALSE(none.open({"libdoes-not-exist.so.9"}));
  EXPECT_FALSE(none.error().empty());
}

}  // namespace
