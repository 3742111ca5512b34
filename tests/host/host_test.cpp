// Starts the built host program as a child process, the way a user does.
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

}  // namespace
