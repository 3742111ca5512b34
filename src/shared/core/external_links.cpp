/*
 * Hands an address to the desktop's opener and falls back to Qt-side launching only when that
 * opener could not be started. An exception from the opener counts as not started, and one from
 * the launcher as false, so callers get a plain yes or no.
 */
#include "shared/core/external_links.h"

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
  // Checked after encoding, on the text cmd would receive. Any escape that remains, such as %20,
  // holds a "%" and makes the result none.
  const QString encoded = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
  for (const QChar c : encoded) {
    if (c == QLatin1Char('"') || c == QLatin1Char('%') || c == QLatin1Char('!') || c.unicode() < 0x20 ||
        c.unicode() >= 0x7F) {
      return std::nullopt;
    }
  }
  return QLatin1Char('"') + encoded + QLatin1Char('"');
}

#ifndef Q_OS_WIN
QCoro::Task<OpenerOutcome> startOpener(const QString& address, process::ProcessRunner& runner) {
  // A named local stays alive in the coroutine's frame until the run ends.
  const QStringList arguments{address};
  const process::ProcessResult result = co_await runner.run(QStringLiteral("xdg-open"), arguments);
  if (!result.started) co_return OpenerOutcome::NotStarted;
  // With no browser installed xdg-open ends with 3 (or 4) and nothing opens: the user must hear of it.
  co_return result.succeeded() ? OpenerOutcome::Opened : OpenerOutcome::Failed;
}
#endif

}  // namespace externallinks

namespace core {

// The address is taken by value because startOpener() keeps only a reference to it while
// suspended.
QCoro::Task<bool> openExternalUrl(QString address, process::ProcessRunner& runner) {
  using externallinks::OpenerOutcome;
  OpenerOutcome outcome = OpenerOutcome::NotStarted;
  try {
    outcome = co_await externallinks::startOpener(address, runner);
  } catch (const std::exception&) {
    outcome = OpenerOutcome::NotStarted;
  }
  if (outcome == OpenerOutcome::Opened) co_return true;
  // The desktop's opener found no browser; the URL launcher would hand the page to that same opener.
  if (outcome == OpenerOutcome::Failed) co_return false;
  try {
    co_return platformservices::urlLauncher().openUrl(QUrl(address));
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> openExternalUrl(QString address) {
  // Static, so the runner outlives each coroutine that refers to it.
  static process::QProcessRunner runner;
  co_return co_await openExternalUrl(std::move(address), runner);
}

}  // namespace core
