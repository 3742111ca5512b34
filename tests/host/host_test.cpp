// Starts the built host program as a child process, the way a user does.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
  bool finished = false;
  int exitCode = -1;
  QString standardOutput;
  QString standardError;
};

// The host built beside the tests: <build>/marvilo, with <build>/data/app.so.
QString builtHost() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../marvilo"); }

Outcome runHost(const QString& program, const QStringList& arguments, const QTemporaryDir& home) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("MARVILO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  Outcome outcome;
  outcome.finished = process.waitForFinished(60000);
  if (!outcome.finished) process.kill();
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
  outcome.standardError = QString::fromUtf8(process.readAllStandardError());
  return outcome;
}

// The host alone in a folder, with `module` (if any) as its data/app.so.
QString isolatedHost(const QTemporaryDir& dir, const QByteArray& moduleBytes = {}) {
  const QString program = dir.filePath(QStringLiteral("marvilo"));
  EXPECT_TRUE(QFile::copy(builtHost(), program));
  if (!moduleBytes.isNull()) {
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QFile module(dir.filePath(QStringLiteral("data/app.so")));
    EXPECT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(moduleBytes);
  }
  return program;
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
