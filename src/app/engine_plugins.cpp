#include "app/engine_plugins.h"

#include <QDebug>

#include "platform/firebase/backend_config.h"
#include "platform/firebase/firebase_app.h"
#include "platform/services/platform_services.h"
#include "services/firebase/firebase_init.h"

namespace app {

namespace {

struct EnginePlugin {
  const char* id;
  void (*registerPlugin)();
};

// The Firestore and Authentication clients come from the default Firebase application, which the core
// binding opens: the embedded backend (one database file in the application-data folder) unless the Firebase
// options name a cloud project (see platform/firebase/backend_config.h). A configuration that cannot work
// leaves no application behind, and the root view shows why.
void registerFirestoreBridge() {}
void registerAuthBridge() {}
void registerFirebaseCoreBridge() {
  FirebaseInit::setInitializer([]() -> QCoro::Task<void> {
    std::optional<QString> failure;
    try {
      firebase::FirebaseApp::setDefault(co_await firebase::FirebaseApp::openConfigured(
          platformservices::appDataFolder(), QProcessEnvironment::systemEnvironment()));
    } catch (const firebase::BackendConfigError& e) {
      failure = e.message();
    }
    firebase::FirebaseApp::setDefaultFailure(failure);
    if (failure) qWarning().noquote() << "marvilo:" << *failure;
  });
}
// The desktop URL launcher needs no native set-up on Linux; its service is registered at module start.
void registerUrlLauncherPlugin() {}

constexpr EnginePlugin plugins[] = {
    {"cloud_firestore", &registerFirestoreBridge},
    {"firebase_auth", &registerAuthBridge},
    {"firebase_core", &registerFirebaseCoreBridge},
    {"url_launcher", &registerUrlLauncherPlugin},
};

}  // namespace

std::vector<QString> enginePluginIds() {
  std::vector<QString> ids;
  for (const EnginePlugin& plugin : plugins) ids.push_back(QString::fromLatin1(plugin.id));
  return ids;
}

void registerEnginePlugins() {
  for (const EnginePlugin& plugin : plugins) plugin.registerPlugin();
}

}  // namespace app
