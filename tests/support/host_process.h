#pragma once

// Starts the built host program (<build>/marvilo with <build>/data/) as a child process, the way a user
// does, with its own data and settings folders, and waits for it to close after its first frame.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hostprocess {

struct Outcome {
  bool finished = false;
  int exitCode = -1;
  QString standardOutput;
  QString standardError;
};

// The host built beside the tests.
inline QString builtHost() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../marvilo"); }

// Runs `program` with `home` as its data and settings folders and `extra` over this process's environment,
// without the variables named in `unset`.
inline Outcome runHost(const QString& program, const QStringList& arguments, const QTemporaryDir& home,
                       const QProcessEnvironment& extra = {}, const QStringList& unset = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("MARVILO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(extra);
  for (const QString& name : unset) env.remove(name);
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

inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host alone in `dir`, with `module` (if any) as its data/app.so.
inline QString isolatedHost(const QTemporaryDir& dir, const QByteArray& moduleBytes = {}) {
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

}  // namespace hostprocess
