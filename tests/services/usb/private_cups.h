#pragma once

// A private CUPS server for tests and benchmarks: its own configuration, spool and state under a
// temporary folder, one Unix socket and no network listener. Its "usb" backend is the capture script,
// so a queue whose device address is usb://… writes every job to <root>/capture/job-<id>.
// Construction throws with the daemon's log when the server cannot run: callers fail loudly.
#include <sys/prctl.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class PrivateCups {
 public:
  explicit PrivateCups(const QString& backendScript)
      : dir_(QDir::tempPath() + QStringLiteral("/mcups-XXXXXX")) {
    if (!dir_.isValid()) fail("cannot create a temporary folder");
    root_ = dir_.path();
    for (const char* sub : {"conf", "spool", "cache", "state", "tmp", "log", "capture", "bin/backend",
                            "bin/daemon", "bin/filter"}) {
      QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(sub));
    }
    const QString cupsExec = QStringLiteral("/usr/lib/cups/daemon/cups-exec");
    if (!QFile::exists(cupsExec)) fail("cups-exec is missing: install cups-daemon (scripts/setup)");
    QFile::link(cupsExec, root_ + QStringLiteral("/bin/daemon/cups-exec"));
    // Mode 0700 makes cupsd run the backend as root, so it can write into our folder.
    const QString backend = root_ + QStringLiteral("/bin/backend/usb");
    if (!QFile::copy(backendScript, backend)) fail("cannot copy the capture backend " + backendScript);
    QFile::setPermissions(backend, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    write(QStringLiteral("conf/cupsd.conf"),
          QStringLiteral("Listen %1\n"
                         "Browsing No\n"
                         "WebInterface No\n"
                         "LogLevel info\n"
                         "DefaultAuthType None\n"
                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                         "  </Limit>\n</Policy>\n")
              .arg(socketPath()));
    write(QStringLiteral("conf/cups-files.conf"),
          QStringLiteral(
              "ServerRoot %1/conf\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
              "TempDir %1/tmp\nServerBin %1/bin\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
              "PageLog %1/log/page_log\nPrintcap %1/printcap\nFileDevice No\n")
              .arg(root_));

    daemon_.setProgram(QStringLiteral("cupsd"));
    daemon_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                          root_ + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                          root_ + QStringLiteral("/conf/cups-files.conf")});
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes must not leave its server behind: the daemon ends with its parent.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start();
    if (!daemon_.waitForStarted(10'000)) fail("cupsd does not start: " + daemon_.errorString());

    QElapsedTimer t;
    t.start();
    for (;;) {
      if (daemon_.state() == QProcess::NotRunning) fail("cupsd ended at start-up");
      QLocalSocket probe;
      probe.connectToServer(socketPath());
      if (probe.waitForConnected(200)) break;
      if (t.elapsed() > 15'000) fail("cupsd does not answer on its socket");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~PrivateCups() { stop(); }

  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // Stops the daemon and waits for it; true when it is gone.
  bool stop() {
    if (daemon_.state() == QProcess::NotRunning) return true;
    daemon_.terminate();
    if (!daemon_.waitForFinished(10'000)) {
      daemon_.kill();
      daemon_.waitForFinished(5'000);
    }
    return daemon_.state() == QProcess::NotRunning;
  }
  bool running() const { return daemon_.state() == QProcess::Running; }
  qint64 pid() const { return daemon_.processId(); }

  QString root() const { return root_; }
  QString socketPath() const { return root_ + QStringLiteral("/cups.sock"); }
  QString captureDir() const { return root_ + QStringLiteral("/capture"); }

  // Runs a CUPS command-line tool against this server; throws with its output when it fails.
  QString tool(const QString& program, const QStringList& args) const {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
                                QStringLiteral(": ") + QString::fromUtf8(p.readAll()))
                                   .toStdString());
    }
    return QString::fromUtf8(p.readAll());
  }

  void addRawQueue(const QString& name, const QString& deviceUri) const {
    tool(QStringLiteral("lpadmin"),
         {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), deviceUri});
  }
  void removeQueue(const QString& name) const {
    tool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
  }

  // Jobs not yet finished on any queue, as lpstat lists them.
  QString pendingJobs() const { return tool(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed(); }

  QStringList capturedJobs() const {
    return QDir(captureDir()).entryList({QStringLiteral("job-*")}, QDir::Files, QDir::Name);
  }

  // Waits until `count` jobs were captured and returns their bytes in job order; throws on time-out.
  QList<QByteArray> waitForJobs(int count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    QElapsedTimer t;
    t.start();
    while (capturedJobs().size() < count) {
      if (t.elapsed() > timeout.count()) {
        throw std::runtime_error("captured " + std::to_string(capturedJobs().size()) + " of " +
                                 std::to_string(count) + " jobs; log:\n" + logTail().toStdString());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QList<QByteArray> out;
    QStringList names = capturedJobs();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.mid(4).toInt() < b.mid(4).toInt(); });
    for (const auto& name : names) {
      QFile f(captureDir() + QLatin1Char('/') + name);
      f.open(QIODevice::ReadOnly);
      out.append(f.readAll());
    }
    return out;
  }

  void clearCaptures() const {
    for (const auto& name : capturedJobs()) QFile::remove(captureDir() + QLatin1Char('/') + name);
  }

  QString logTail() const {
    QFile f(root_ + QStringLiteral("/log/error_log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(4000));
  }

 private:
  [[noreturn]] void fail(const QString& why) {
    const QString output = QString::fromUtf8(daemon_.readAll());
    stop();
    throw std::runtime_error(
        ("private CUPS server: " + why + "\n" + output + "\n" + logTail()).toStdString());
  }
  void write(const QString& rel, const QString& content) {
    QFile f(root_ + QLatin1Char('/') + rel);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write " + rel);
    f.write(content.toUtf8());
  }

  QTemporaryDir dir_;
  QString root_;
  QProcess daemon_;
};

}  // namespace testsupport
