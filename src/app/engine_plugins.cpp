#include "app/engine_plugins.h"

namespace app {

namespace {

struct EnginePlugin {
  const char* id;
  void (*registerPlugin)();
};

// Binding points. The Firebase layer puts its backend selection here (embedded by default, cloud when the
// build says so); until then the clients need nothing bound.
void registerFirestoreBridge() {}
void registerAuthBridge() {}
void registerFirebaseCoreBridge() {}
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
