/*
 * Guards the window's start in two stages. The first judges the environment alone, before Qt runs;
 * the second wraps the construction of the application, for a display that is named but does not
 * answer. Qt's message handler is a plain function with no argument for own data, so the buffer,
 * the earlier handler and the failure callback reach it through file-level variables set before it
 * is installed. Only one start at a time can use them.
 */
#include "host/display_check.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

namespace hostdisplay {

namespace {

// What Qt tries when QT_QPA_PLATFORM does not say: X11 or Wayland, by the session.
const QStringList kDefaultPlatforms = {QStringLiteral("xcb"), QStringLiteral("wayland")};

bool waylandReachable(const QProcessEnvironment& env) {
  if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) return true;
  // Without the variable the Wayland client library looks for the compositor's default socket.
  const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/wayland-0"));
}

}  // namespace

std::optional<QString> missingDisplay(const QProcessEnvironment& env) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
  QStringList platforms;
  // An unset variable splits into one empty entry, which is dropped, so the defaults apply.
  // "xcb:a=b;;wayland" gives xcb and wayland.
  for (const QString& entry : env.value(QStringLiteral("QT_QPA_PLATFORM")).split(QLatin1Char(';'))) {
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();  // options follow a colon
    if (!name.isEmpty()) platforms.append(name);
  }
  if (platforms.isEmpty()) platforms = kDefaultPlatforms;
  // One usable candidate is enough: with the defaults, an empty DISPLAY but a set WAYLAND_DISPLAY
  // still lets Qt start.
  for (const QString& platform : platforms) {
    if (platform == QLatin1String("xcb")) {
      if (!env.value(QStringLiteral("DISPLAY")).isEmpty()) return std::nullopt;
    } else if (platform.startsWith(QLatin1String("wayland"))) {
      if (waylandReachable(env)) return std::nullopt;
    } else {
      return std::nullopt;  // a plug-in that needs no display server of these: Qt's to judge
    }
  }
  return QStringLiteral(
      "there is no display to open the window on (DISPLAY is not set); start marvilo from a graphical "
      "session, or set DISPLAY to a running X server.");
#else
  (void)env;
  return std::nullopt;
#endif
}

namespace {

struct Held {
  QtMsgType type;
  QByteArray category;
  QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<Held>* held = nullptr;
void (*failedSentence)(const QString&) = nullptr;

bool aboutThePlatform(const QMessageLogContext& context) {
  return context.category && QByteArray(context.category).startsWith("qt.qpa");
}

void pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (previousHandler) {
    previousHandler(type, context, text);
  } else {
    qt_message_output(type, context, text);
  }
}

void holdPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
    // Qt gives up on every plug-in it tried: its words (and those held) would only say to reinstall.
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    failedSentence(
        display.isEmpty()
            ? QStringLiteral("no display could be opened for the window (platform plug-in \"%1\"); "
                             "start marvilo from a graphical session.")
                  .arg(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")))
            : QStringLiteral("the display %1 cannot be reached, so the window cannot be opened; "
                             "start marvilo from a graphical session, or set DISPLAY to a running "
                             "X server.")
                  .arg(display));
    // Returning would let Qt go on to its abort. _Exit runs no destructors or exit handlers and
    // need not flush streams, so the callback must flush what it prints.
    std::_Exit(1);
  }
  if (aboutThePlatform(context) && type != QtFatalMsg) {
    // The category is copied because the context's pointers are only sure to last for this call.
    held->push_back({type, QByteArray(context.category), text});
    return;
  }
  pass(type, context, text);
}

}  // namespace

void whileStartingQt(const std::function<void()>& makeApplication, void (*failed)(const QString& sentence)) {
  std::vector<Held> messages;
  held = &messages;
  failedSentence = failed;
  previousHandler = qInstallMessageHandler(&holdPlatformMessages);
  makeApplication();
  // The earlier handler is back before the replay, so messages logged from here on are no longer
  // held.
  qInstallMessageHandler(previousHandler);
  for (const Held& m : messages) {
    // Type, category and text survive the holding; source file, line and function do not, hence
    // the nulls.
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
    pass(m.type, context, m.text);
  }
  // The buffer is a local of this function, so the pointer must not outlive it.
  held = nullptr;
}

}  // namespace hostdisplay
