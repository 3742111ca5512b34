#include "shared/core/external_links.h"

#include <QCoroProcess>
#include <QProcess>

#include "platform/process/process_runner.h"

namespace externallinks {

// cmd /c start "" "<address>": the empty first quoted argument is the window title. Qt's own argument quoting
// follows the C runtime's rules, which cmd does not read, so the command line is given as it must reach cmd.
QCoro::Task<OpenerOutcome> startOpener(const QString& address, process::ProcessRunner&) {
  const std::optional<QString> quoted = quoteForCmdStart(address);
  if (!quoted) co_return OpenerOutcome::NotStarted;
  QProcess process;
  process.setProgram(QStringLiteral("cmd"));
  process.setNativeArguments(QStringLiteral("/c start \"\" ") + *quoted);
  process.start();
  const bool started = co_await qCoro(process).waitForStarted();
  if (!started) co_return OpenerOutcome::NotStarted;
  co_await qCoro(process).waitForFinished(-1);
  co_return OpenerOutcome::Opened;  // cmd's exit code is not looked at
}

}  // namespace externallinks
