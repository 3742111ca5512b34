// The host program: one top-level window with the application module's root view in it.
//
// Exit codes: 0 when the window is closed; 1 when there is no display for the window, or the module cannot
// be loaded, has no usable entry, or fails to start (the reason is printed on standard error first).
//
// Test hook: with MARVILO_EXIT_AFTER_FIRST_FRAME set, the window closes itself right after it has first
// been painted (used by the tests and the start-up benchmark). With MARVILO_EXIT_AFTER_FIRST_ROWS=<name> it
// closes once the item view of that object name has first painted rows, saying "first-rows" on standard
// output then (the start-up benchmark's wait for a list). The host reads them; the module never does.
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

#include "host/display_check.h"
#include "host/host_platform.h"
#include "host/module_loader.h"
#include "platform/native/module_api.h"

namespace {

struct HostState {
  QPointer<QWidget> window;
  bool failed = false;
};

void printError(const QString& sentence) {
  const QByteArray bytes = QStringLiteral("marvilo: %1\n").arg(sentence).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// Closes the window once any of its widgets has painted, after the paint pass ends.
class CloseAfterFirstFrame : public QObject {
 public:
  explicit CloseAfterFirstFrame(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!fired_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      fired_ = true;
      QTimer::singleShot(0, window_, [w = window_] { w->close(); });
    }
    return false;
  }

 private:
  QWidget* window_;
  bool fired_ = false;
};

// Closes the window once the item view named `name` has painted with rows in its model, after that pass.
class CloseAfterFirstRows : public QObject {
 public:
  CloseAfterFirstRows(QWidget* window, QString name)
      : QObject(window), window_(window), name_(std::move(name)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (fired_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    // Rows are painted on the view's viewport.
    auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
    if (!view || view->objectName() != name_ || !view->model() || view->model()->rowCount() == 0)
      return false;
    fired_ = true;
    // Said at once: the exit that follows waits for work still running on other threads.
    QTimer::singleShot(0, window_, [w = window_] {
      std::fputs("first-rows\n", stdout);
      std::fflush(stdout);
      w->close();
    });
    return false;
  }

 private:
  QWidget* window_;
  QString name_;
  bool fired_ = false;
};

void onRootViewInstalled(void* context) {
  auto* state = static_cast<HostState*>(context);
  if (!state->window || state->failed) return;
  // Always the normal state, whatever the launcher asked for.
  state->window->showNormal();
}

void onStartFailed(void* context, const char* reasonUtf8) {
  auto* state = static_cast<HostState*>(context);
  if (state->failed) return;
  state->failed = true;
  printError(QStringLiteral("the application could not start: %1").arg(QString::fromUtf8(reasonUtf8)));
  // Queued, so it also ends the event loop when the failure comes before the loop has started.
  QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
}

// The operating system's process steps around the UI: prepared first, finished on every way out, after
// the application object is gone (what Qt set up on top of them is released before them).
class PlatformProcess {
 public:
  PlatformProcess() { hostplatform::prepareProcess(); }
  ~PlatformProcess() { hostplatform::finishProcess(); }
  PlatformProcess(const PlatformProcess&) = delete;
  PlatformProcess& operator=(const PlatformProcess&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  const PlatformProcess platformProcess;
  // Forwarded to the module as they are; none of them reaches Qt, so no argument changes its behaviour.
  const std::vector<std::string> arguments = hostplatform::collectArguments(argc, argv);
  std::vector<const char*> argumentPointers;
  argumentPointers.reserve(arguments.size());
  for (const std::string& argument : arguments) argumentPointers.push_back(argument.c_str());

  // Without a display Qt would abort (code 134) with advice to reinstall: say what is missing, and exit 1 as
  // for any window that cannot be made.
  if (const std::optional<QString> missing =
          hostdisplay::missingDisplay(QProcessEnvironment::systemEnvironment())) {
    printError(*missing);
    return 1;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  std::optional<QApplication> application;
  hostdisplay::whileStartingQt([&] { application.emplace(qtArgc, qtArgv); }, &printError);
  QApplication& app = *application;
  // Fixed, so the application-data folder does not follow a renamed executable.
  QCoreApplication::setApplicationName(QStringLiteral("marvilo"));

  // Reading the system's font configuration is the costliest part of the first text layout; a worker does it
  // while the module loads. Joined before the application object goes, on every way out.
  std::thread fontWarmUp([] { (void)QFontDatabase::families(); });
  struct Join {
    std::thread& thread;
    ~Join() { thread.join(); }
  } joinFontWarmUp{fontWarmUp};

  // Declared before the window so it outlives the module's widgets inside it.
  ModuleLoader loader;

  // Logical units: Qt applies the screen's scale itself.
  QWidget window;
  window.setWindowTitle(QStringLiteral("marvilo"));
  window.move(10, 10);
  window.resize(1280, 720);
  hostplatform::decorateWindow(window);
  if (qEnvironmentVariableIsSet("MARVILO_EXIT_AFTER_FIRST_FRAME")) {
    app.installEventFilter(new CloseAfterFirstFrame(&window));
  } else if (qEnvironmentVariableIsSet("MARVILO_EXIT_AFTER_FIRST_ROWS")) {
    app.installEventFilter(
        new CloseAfterFirstRows(&window, qEnvironmentVariable("MARVILO_EXIT_AFTER_FIRST_ROWS")));
  }

  const MarviloModule* module = loader.load(ModuleLoader::defaultPath());
  if (!module) {
    printError(loader.error());
    return 1;
  }

  HostState state{&window};
  const MarviloHost host{MARVILO_MODULE_API_VERSION,
                         &window,
                         static_cast<int>(argumentPointers.size()),
                         argumentPointers.data(),
                         &state,
                         &onRootViewInstalled,
                         &onStartFailed};
  if (module->registerPlugins(&host) != 0 || state.failed) {
    if (!state.failed) printError(QStringLiteral("the application's plug-ins could not be registered."));
    return 1;
  }
  if (module->start(&host) != 0 || state.failed) {
    if (!state.failed) printError(QStringLiteral("the application module refused to start."));
    return 1;
  }

  const int code = app.exec();
  return state.failed ? 1 : code;
}
