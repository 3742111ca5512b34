#include "app/app_main.h"

#include <exception>

#include <QLocale>
#include <QVBoxLayout>

#include "app/marvilo.h"
#include "platform/cells/cells.h"
#include "services/firebase/firebase_init.h"
#include "shared/theme/app_typography.h"

namespace app {

namespace {

// The toolkit's side of the start: its own texts (context menus, dialogs) stay in English (United States)
// whatever the machine's locale, since no translator is ever installed. The embedded typefaces are added on
// a worker thread while Firebase initialises (reading the system's font configuration takes about as long
// as opening the database); `main` waits for them before it builds the root view.
void initializeBindings() {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  theme::AppTypography::startRegisteringFonts();
}

void installRootView(ViewHost& viewHost, QWidget* view) {
  QWidget* window = viewHost.window;
  auto* layout = qobject_cast<QVBoxLayout*>(window->layout());
  if (!layout) {
    delete window->layout();
    layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  layout->addWidget(view);
  window->setWindowTitle(view->windowTitle());
  window->setMinimumSize(Marvilo::minimumWindowSize);
  if (viewHost.rootViewInstalled) viewHost.rootViewInstalled();
}

}  // namespace

QCoro::Task<void> main(ViewHost viewHost) {
  initializeBindings();
  // On every way out, failures included: the worker adding the faces must not outlive the application
  // object, which a failed start destroys at once (the font database goes with it).
  struct FacesInPlace {
    ~FacesInPlace() { theme::AppTypography::registerFonts(); }
  } facesInPlace;
  co_await FirebaseInit::initialize();
  // Every face is in place before the first text is laid out: the first frame draws no fallback.
  theme::AppTypography::registerFonts();
  if (!viewHost.window) throw std::runtime_error("The window closed before the application started.");
  // The root container of state cells, with no overrides; its only child is the root view.
  // Built inside the window, so that putting it in place does not restyle the whole tree again.
  installRootView(viewHost, new Marvilo(std::make_unique<cells::Container>(), viewHost.window));
}

QCoro::Task<void> startModule(ModuleStart start) {
  registerPlatformServices(start.registrations, start.console);
  QString failure;
  try {
    co_await main(start.viewHost);
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  if (start.failed) start.failed(failure);
}

}  // namespace app
