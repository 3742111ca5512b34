// Starts the built host program as a child process, the way a user does.
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/host_process.h"

namespace {

using namespace hostprocess;

TEST(Host, ShowsTheRootViewAndExitsWithZeroWhenTheWindowCloses) {
  QTemporaryDir home;
  // Arguments Qt itself would act on are not given to Qt, and the application does not read them.
  const QStringList argumentSets[] = {
      {},
      {QStringLiteral("-platform"), QStringLiteral("nonexistent"), QStringLiteral("-reverse"),
       QStringLiteral("--help"), QStringLiteral("ünïcode ☃")},
  };
  for (const QStringList& arguments : argumentSets) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const Outcome outcome = runHost(builtHost(), arguments, home);
    ASSERT_TRUE(outcome.finished) << "the window never reached its first frame";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    // With every platform service registered, the module prints nothing.
    EXPECT_EQ(outcome.standardOutput, QString());
  }
}

TEST(Host, ExitsWithOneAndSaysWhyWhenTheModuleIsUnusable) {
  // Any real shared library that is not the module: the Qt Test library this program links.
  const QByteArray otherLibrary =
      fileBytes(QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Test.so.6"));
  ASSERT_FALSE(otherLibrary.isEmpty());
  struct Case {
    const char* name;
    QByteArray module;  // null: no data/app.so at all
    QString expectedMessage;
  } cases[] = {
      {"module missing", QByteArray(), QStringLiteral("data/app.so is missing.")},
      {"not a library", QByteArrayLiteral("not an ELF file"),
       QStringLiteral("data/app.so cannot be loaded: ")},
      {"a library without the entry", otherLibrary,
       QStringLiteral("data/app.so has no entry marvilo_module_entry.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QTemporaryDir home;
    const Outcome outcome = runHost(isolatedHost(dir, c.module), {}, home);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.standardError.startsWith(QStringLiteral("marvilo: The application module ")))
        << outcome.standardError.toStdString();
    EXPECT_TRUE(outcome.standardError.contains(c.expectedMessage)) << outcome.standardError.toStdString();
  }
}

// No display for the window: one sentence of ours on standard error and exit code 1, never Qt's abort with
// its advice to reinstall; the offscreen plug-in still needs none.
TEST(Host, WithoutADisplaySaysSoAndExitsWithOne) {
  // A display number nothing listens on.
  int free = 4093;
  while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free))) ++free;
  const QString unreachable = QStringLiteral(":%1").arg(free);
  struct Case {
    const char* name;
    QProcessEnvironment env;
    QStringList unset;
    int exitCode;
    QString says;  // the whole of standard error; empty for a normal run
  };
  auto env = [](std::initializer_list<std::pair<const char*, QString>> values) {
    QProcessEnvironment e;
    for (const auto& [name, value] : values) e.insert(QString::fromLatin1(name), value);
    return e;
  };
  const QString noDisplay = QStringLiteral(
      "marvilo: there is no display to open the window on (DISPLAY is not set); start marvilo from a "
      "graphical session, or set DISPLAY to a running X server.\n");
  const std::vector<Case> cases = {
      {"no platform chosen, no display", {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}, 1, noDisplay},
      {"X11 chosen, no display",
       env({{"QT_QPA_PLATFORM", "xcb"}}),
       {"DISPLAY", "WAYLAND_DISPLAY"},
       1,
       noDisplay},
      {"X11 chosen, a display nobody serves",
       env({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", unreachable}}),
       {},
       1,
       QStringLiteral("marvilo: the display %1 cannot be reached, so the window cannot be opened; start "
                      "marvilo from a graphical session, or set DISPLAY to a running X server.\n")
           .arg(unreachable)},
      {"offscreen, no display",
       env({{"QT_QPA_PLATFORM", "offscreen"}}),
       {"DISPLAY", "WAYLAND_DISPLAY"},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    const Outcome outcome = runHost(builtHost(), {}, home, c.env, c.unset);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.standardError.toStdString();
    if (c.exitCode != 0) {
      EXPECT_EQ(outcome.standardError, c.says);
      EXPECT_FALSE(QDir(home.path()).exists(QStringLiteral("data/marvilo"))) << "nothing was written";
    }
  }
}

}  // namespace
