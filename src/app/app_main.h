#pragma once

// The start of the application module: platform-service registrations, then the entry routine `main`
// (toolkit bindings, Firebase, root view into the host's window).
#include <functional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/platform_registrant.h"

namespace app {

// Where the root view goes: the host's top-level window. The host shows the window when told that the
// root view is installed (a hidden window never paints, so this is the first frame).
struct ViewHost {
  QPointer<QWidget> window;
  std::function<void()> rootViewInstalled;
};

// The entry routine. It reads no command-line arguments. Returns when the root view is in the window;
// throws what FirebaseInit::initialize throws (the root view is then never built).
QCoro::Task<void> main(ViewHost viewHost);

struct ModuleStart {
  ViewHost viewHost;
  std::vector<PlatformRegistration> registrations = defaultPlatformRegistrations();
  ConsoleSink console = standardOutput();
  // Told when the start fails (with the reason); the host then ends the process with a failure code.
  std::function<void(const QString& reason)> failed;
};

// Registrations, then `main`. Every failure of `main` reaches `failed`, none is lost.
QCoro::Task<void> startModule(ModuleStart start);

}  // namespace app
