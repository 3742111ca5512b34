/*
 * Opens an address outside the application by starting the desktop's opener program, and turns to
 * the platform URL launcher when that program does not start or throws a std::exception.
 */
#include "core/external_links.h"

#include <exception>

#include <QUrl>

#include "platform/process/process_runner.h"
#include "platform/services/platform_services.h"

namespace externallinks {

std::optional<QString> quoteForCmdStart(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  const QString encoded = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
  for (const QChar c : encoded) {
    // Inside quotes cmd still expands % and !, and a quote would end the argument. Percent escapes
    // are refused too: an é in the path encodes to %C3%A9 and gives nullopt.
    if (c == QLatin1Char('"') || c == QLatin1Char('%') || c == QLatin1Char('!') || c.unicode() < 0x20 ||
        c.unicode() >= 0x7F) {
      return std::nullopt;
    }
  }
  return QLatin1Char('"') + encoded + QLatin1Char('"');
}

#ifndef Q_OS_WIN
QCoro::Task<bool> startOpener(const QString& address, process::ProcessRunner& runner) {
  const QStringList arguments{address};
  const process::ProcessResult result = co_await runner.run(QStringLiteral("xdg-open"), arguments);
  // Only the start counts; a nonzero exit of xdg-open still gives true and no fallback.
  co_return result.started;
}
#endif

}  // namespace externallinks

QCoro::Task<bool> openExternalUrl(QString address, process::ProcessRunner& runner) {
  bool started = false;
  try {
    started = co_await externallinks::startOpener(address, runner);
  } catch (const std::exception&) {
    started = false;
  }
  if (started) co_return true;
  try {
    co_return platformservices::urlLauncher().openUrl(QUrl(address));
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> openExternalUrl(QString address) {
  // Static because the coroutine holds the runner by reference across its waits.
  static process::QProcessRunner runner;
  co_return co_await openExternalUrl(std::move(address), runner);
}
