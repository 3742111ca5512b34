#pragma once

// Runs Windows programs (built with mingw-w64) under wine for the tests, in a prefix of their own.
//
// The prefix lives in the build tree and is kept between runs (making one takes seconds); it is made again
// when an earlier making did not finish. A session starts its own wineserver; the destructor stops it and
// with it every wine process of the prefix. Should the test program die first, a watchdog child stops them
// (wine processes outlive a server that merely ends). Windows get wine's null display driver: no display
// is needed or used.
#include <sys/prctl.h>
#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace winetest {

// Output of a test that is skipped because wine is missing; CTest matches it to report the skip.
inline constexpr char kWineMissing[] =
    "wine is not installed (no /usr/lib/wine/wine64, no wine64 on PATH): scripts/setup installs wine64";

inline constexpr char kProgramsMissing[] =
    "the Windows test programs were not built: x86_64-w64-mingw32-g++-posix is missing (scripts/setup "
    "installs it)";

// Whether the Windows test programs are in the build tree (they are built with mingw-w64 when it exists).
inline bool windowsProgramsBuilt(const QStringList& names) {
  for (const QString& name : names) {
    if (!QFile::exists(QStringLiteral(MARVILO_WINE_PROGRAMS_DIR "/") + name)) return false;
  }
  return true;
}

struct WineInstall {
  QString loader;  // runs a Windows program: wine64 <program> <arguments>
  QString server;  // wineserver
};

// Debian keeps the 64-bit loader and the server out of PATH, in /usr/lib/wine.
inline std::optional<WineInstall> findWine() {
  const QString debianDir = QStringLiteral("/usr/lib/wine");
  if (QFile::exists(debianDir + QStringLiteral("/wine64")) &&
      QFile::exists(debianDir + QStringLiteral("/wineserver"))) {
    return WineInstall{debianDir + QStringLiteral("/wine64"), debianDir + QStringLiteral("/wineserver")};
  }
  const QString loader = QStandardPaths::findExecutable(QStringLiteral("wine64"));
  const QString server = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
  if (loader.isEmpty() || server.isEmpty()) return std::nullopt;
  return WineInstall{loader, server};
}

// Where wine sees a file of this machine: its Z: drive is the root folder.
inline QString windowsPath(const QString& unixPath) {
  QString path = unixPath;
  return QStringLiteral("Z:") + path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

struct WineRun {
  bool finished = false;  // false: it ran past its time bound and was killed
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;

  bool succeeded() const { return finished && exitCode == 0; }
  std::string describe() const {
    return "exit " + (finished ? std::to_string(exitCode) : std::string("(timed out)")) + "\nstdout:\n" +
           standardOutput.toStdString() + "\nstderr:\n" + standardError.right(4000).toStdString();
  }
};

class WineSession {
 public:
  // Throws std::runtime_error, with what wine said, when the prefix cannot be made or the server not run.
  WineSession(WineInstall install, QString prefix, const QProcessEnvironment& extra = {})
      : install_(std::move(install)), prefix_(std::move(prefix)) {
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const QString& key : extra.keys()) environment_.insert(key, extra.value(key));
    environment_.insert(QStringLiteral("WINEPREFIX"), prefix_);
    environment_.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko: making the prefix would otherwise offer to install them.
    environment_.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    environment_.remove(QStringLiteral("DISPLAY"));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));

    const bool ready = QFile::exists(readyMarker());
    if (!ready) {
      QDir(prefix_).removeRecursively();
      if (!QDir().mkpath(prefix_)) throw std::runtime_error("cannot create " + prefix_.toStdString());
    }
    startServer();
    if (!ready) makePrefix();
  }

  ~WineSession() { stop(); }

  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  const QString& prefix() const { return prefix_; }

  // Runs a Windows program (a path, or the name of one of wine's own, such as "reg") with the arguments,
  // standard input empty. Under load a start can take long, hence the generous bound.
  WineRun run(const QString& program, const QStringList& arguments,
              std::chrono::seconds timeout = std::chrono::seconds(180)) const {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(install_.loader, QStringList{program} + arguments);
    WineRun result;
    if (!process.waitForStarted(30'000)) {
      result.standardError = process.errorString().toUtf8();
      return result;
    }
    result.finished = process.waitForFinished(static_cast<int>(timeout.count() * 1000));
    if (!result.finished) {
      process.kill();
      process.waitForFinished(10'000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
  }

  // Stops every wine process of the prefix and the server; true when the server is gone.
  bool stop() {
    if (server_.state() != QProcess::NotRunning) {
      killServer();
      if (!server_.waitForFinished(30'000)) {
        server_.kill();
        server_.waitForFinished(10'000);
      }
    }
    // Killed without its trap: there is nothing left for it to stop.
    watchdog_.kill();
    watchdog_.waitForFinished(10'000);
    return server_.state() == QProcess::NotRunning;
  }

 private:
  QString readyMarker() const { return prefix_ + QStringLiteral("/.marvilo-ready"); }
  QString serverLog() const { return prefix_ + QStringLiteral("/wineserver.log"); }

  [[noreturn]] void fail(const std::string& why) {
    QFile log(serverLog());
    const std::string serverOutput =
        log.open(QIODevice::ReadOnly) ? log.readAll().right(4000).toStdString() : "";
    stop();
    throw std::runtime_error("wine prefix " + prefix_.toStdString() + ": " + why + "\nwineserver:\n" +
                             serverOutput);
  }

  // "wineserver -k": ends every wine process of the prefix, then the server.
  void killServer() const {
    QProcess kill;
    kill.setProcessEnvironment(environment_);
    kill.start(install_.server, {QStringLiteral("-k")});
    kill.waitForFinished(30'000);
  }

  // A shell that runs "wineserver -k" once its standard input ends, which happens when this process ends
  // in any way (the pipe's other end is ours).
  void startWatchdog() {
    if (watchdog_.state() != QProcess::NotRunning) return;
    watchdog_.setProcessEnvironment(environment_);
    watchdog_.setStandardOutputFile(QProcess::nullDevice());
    watchdog_.setStandardErrorFile(QProcess::nullDevice());
    watchdog_.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("read -r _; \"$0\" -k"), install_.server});
    if (!watchdog_.waitForStarted(30'000)) fail("the watchdog does not start");
  }

  // The server in the foreground, as our child, persistent until stopped.
  void startServer() {
    startWatchdog();
    for (int attempt = 0; attempt < 2; ++attempt) {
      server_.setProcessEnvironment(environment_);
      // Into a file: a pipe that nobody reads could fill and stall the server.
      server_.setStandardOutputFile(serverLog());
      server_.setStandardErrorFile(serverLog(), QIODevice::Append);
      server_.start(install_.server, {QStringLiteral("-f"), QStringLiteral("-p")});
      if (!server_.waitForStarted(30'000))
        fail("wineserver does not start: " + server_.errorString().toStdString());
      // It is ready once its socket exists, in the folder it works in.
      const QString socket = QStringLiteral("/proc/%1/cwd/socket").arg(server_.processId());
      QElapsedTimer waited;
      waited.start();
      while (server_.state() == QProcess::Running && !QFile::exists(socket) && waited.elapsed() < 60'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (server_.state() == QProcess::Running && QFile::exists(socket)) return;
      if (server_.state() == QProcess::Running) fail("wineserver does not open its socket");
      // Another server holds the prefix (left by an earlier run that was not ours to end): stop it, retry.
      killServer();
    }
    fail("another wineserver holds the prefix and does not stop");
  }

  void makePrefix() {
    const WineRun boot =
        run(QStringLiteral("wineboot"), {QStringLiteral("--init")}, std::chrono::seconds(600));
    if (!boot.succeeded()) fail("wineboot --init failed: " + boot.describe());
    const WineRun driver =
        run(QStringLiteral("reg"),
            {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Wine\\Drivers"), QStringLiteral("/v"),
             QStringLiteral("Graphics"), QStringLiteral("/d"), QStringLiteral("null"), QStringLiteral("/f")});
    if (!driver.succeeded()) fail("cannot choose the null display driver: " + driver.describe());
    // The desktop process that wineboot started found no display driver and stays unusable: start afresh.
    if (!stop()) fail("the wineserver does not stop after making the prefix");
    startServer();
    QFile marker(readyMarker());
    if (!marker.open(QIODevice::WriteOnly)) fail("cannot write " + readyMarker().toStdString());
  }

  WineInstall install_;
  QString prefix_;
  QProcessEnvironment environment_;
  QProcess server_;
  QProcess watchdog_;
};

}  // namespace winetest
