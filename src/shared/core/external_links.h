#pragma once

// Opening outside pages in the default browser.
//
// The browser is started by the desktop's opener, never through a shell: on Linux `xdg-open` with the
// address as its one argument; on Windows `cmd /c start "" "<address>"`, where the address is first checked
// to hold nothing that cmd would read (see quoteForCmdStart). When the opener cannot be started (or the
// address cannot be quoted safely), the platform's URL launcher is asked instead.
#include <optional>

#include <QCoroTask>
#include <QString>

namespace process {
class ProcessRunner;
}

// The outside ZPL-writing assistant page: a setting of the build.
#ifndef MARVILO_ZPL_ASSISTANT_URL
#define MARVILO_ZPL_ASSISTANT_URL "https://chatgpt.com/"
#endif

namespace core {

inline const QString zplAssistantUrl = QStringLiteral(MARVILO_ZPL_ASSISTANT_URL);

// True when the page was handed to a browser: the opener opened it, or, when the opener could not be
// started, the URL launcher did. False otherwise: then nothing has opened and the caller tells the user.
// Does not block the UI thread.
QCoro::Task<bool> openExternalUrl(QString address);
// The same with the child-process runner given (tests).
QCoro::Task<bool> openExternalUrl(QString address, process::ProcessRunner& runner);

}  // namespace core

namespace externallinks {

// The address as one double-quoted argument of cmd's "start", or none when it cannot travel safely: only
// http and https addresses, fully percent-encoded, and none holding a character that cmd treats specially
// even inside quotes (" % ! and control characters).
std::optional<QString> quoteForCmdStart(const QString& address);

enum class OpenerOutcome {
  NotStarted,  // the opener could not be started: the URL launcher is asked instead
  Opened,      // handed to a browser
  Failed,      // the opener ran and said no browser took the page (xdg-open's exit code)
};

// Starts the platform's opener with the address and waits until it ends. On Windows cmd's exit code is not
// looked at (Opened once it started); xdg-open's is: 0 is Opened, anything else (3: no browser found) Failed.
QCoro::Task<OpenerOutcome> startOpener(const QString& address, process::ProcessRunner& runner);

}  // namespace externallinks
