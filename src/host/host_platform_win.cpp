// The Windows road of the host: Qt owns the window class, the message loop and DPI scaling; the process
// steps and the title-bar rule are in platform/winhost, tested everywhere. This file only connects them.
#include "host/host_platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <windows.h>

#include "platform/winhost/windows_host.h"

namespace hostplatform {

namespace {

winhost::HostProcess& hostProcess() {
  static winhost::HostProcess process(winhost::systemWin32HostApi());
  return process;
}

// Themes the window's title bar now, again when the user's colour settings change, and whenever Qt gives
// the window a new native handle. Owned by the window.
class TitleBarTheme final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit TitleBarTheme(QWidget& window) : QObject(&window), window_(&window) {
    window.winId();  // the native window exists from here on, hidden until the first frame
    apply();
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~TitleBarTheme() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (!window_ || eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd == reinterpret_cast<HWND>(window_->internalWinId()) &&
        winhost::isTitleBarThemeChange(msg->message, msg->lParam)) {
      apply();
    }
    return false;  // Qt still handles the message
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WinIdChange) apply();
    return false;
  }

 private:
  void apply() {
    if (window_ && window_->internalWinId()) {
      winhost::applyTitleBarTheme(winhost::systemWin32HostApi(),
                                  reinterpret_cast<void*>(window_->internalWinId()));
    }
  }

  QPointer<QWidget> window_;
};

}  // namespace

void prepareProcess() { hostProcess().prepare(); }

std::vector<std::string> collectArguments(int, char**) {
  // Taken again from the wide command line: argv is in the ANSI code page and loses characters.
  return winhost::collectArguments(winhost::systemWin32HostApi());
}

void decorateWindow(QWidget& window) { new TitleBarTheme(window); }

void finishProcess() { hostProcess().finish(); }

}  // namespace hostplatform
