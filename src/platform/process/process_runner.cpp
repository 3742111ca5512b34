/*
 * Runs a child process as a coroutine: it checks that the program exists, starts it, awaits its
 * end, then gathers exit code, output and error text into one ProcessResult. Failures travel in
 * that result, and both early returns leave started false and exitCode at -1.
 */
#include "platform/process/process_runner.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <QCoroProcess>
#include <QProcess>

namespace process {

QCoro::Task<ProcessResult> QProcessRunner::runProcess(QString program, QStringList arguments,
                                                      std::optional<std::chrono::milliseconds> timeout) {
  ProcessResult result;
  // A program that is not there never reports its start, and the wait for it would last its whole bound
  // (30 s without one): one that cannot be found is reported at once.
  const bool isPath = program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'));
  // A name with a slash or backslash is checked as a file; a bare one is searched for in PATH.
  if (isPath ? !QFileInfo(program).isExecutable() : QStandardPaths::findExecutable(program).isEmpty()) {
    result.errorText = QStringLiteral("program not found: ") + program;
    co_return result;
  }
  QProcess child;
  child.setProgram(program);
  child.setArguments(arguments);
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QIODevice::ReadOnly);
  if (!co_await qCoro(child).waitForStarted(timeout.value_or(std::chrono::milliseconds(30'000)))) {
    result.errorText = child.errorString();
    co_return result;
  }
  result.started = true;
  child.closeWriteChannel();

  const bool finished = timeout ? co_await qCoro(child).waitForFinished(*timeout)
                                : co_await qCoro(child).waitForFinished(std::chrono::milliseconds(-1));
  if (!finished) {
    result.timedOut = true;
    result.errorText = QStringLiteral("time-out");
    child.kill();
    // This blocking wait of at most 2 s lets the killed child go before its output is read and the
    // QProcess is destroyed.
    child.waitForFinished(2000);
  } else {
    result.exitCode = child.exitCode();
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    if (result.crashed) result.errorText = child.errorString();
  }
  // Read after a time-out too, so what the killed child had written is kept.
  result.standardOutput = QString::fromUtf8(child.readAllStandardOutput());
  result.standardError = QString::fromUtf8(child.readAllStandardError());
  co_return result;
}

}  // namespace process
