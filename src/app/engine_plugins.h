#pragma once

// The plug-ins the host registers before the module starts, in this order: the Cloud Firestore bridge,
// the Firebase Authentication bridge, the Firebase core bridge and the URL launcher.
//
// In this build the clients behind those plug-ins live inside the module (the Firebase layer under
// src/platform/firebase and the URL launcher among the platform services), so the host reaches them
// through the module: MarviloModule::registerPlugins runs registerEnginePlugins(). Each step is the place
// where that layer binds its backend; a step that fails stops the start (the host exits with code 1).
#include <QString>
#include <vector>

namespace app {

// The identifiers of the registered plug-ins, in registration order.
std::vector<QString> enginePluginIds();

// Runs every plug-in registration in order; throws the first failure.
void registerEnginePlugins();

}  // namespace app
