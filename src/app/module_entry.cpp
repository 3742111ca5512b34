// The exported entry of the application module (data/app.so): the C function table the host loads.
#include <exception>

#include <QString>
#include <QWidget>

#include "app/app_main.h"
#include "app/engine_plugins.h"
#include "platform/native/module_api.h"

namespace {

bool compatible(const MarviloHost* host) { return host && host->apiVersion == MARVILO_MODULE_API_VERSION; }

void reportFailure(const MarviloHost* host, const QString& reason) {
  if (host->startFailed) host->startFailed(host->context, reason.toUtf8().constData());
}

int registerPlugins(const MarviloHost* host) {
  if (!compatible(host)) return 1;
  try {
    app::registerEnginePlugins();
    return 0;
  } catch (const std::exception& e) {
    reportFailure(host, QString::fromUtf8(e.what()));
  } catch (...) {
    reportFailure(host, QStringLiteral("A plug-in could not be registered."));
  }
  return 1;
}

int start(const MarviloHost* host) {
  if (!compatible(host) || !host->window) return 1;
  // The host's arguments are the entry point's arguments; the entry routine takes none, so they are
  // deliberately left unread here.
  app::ModuleStart moduleStart;
  moduleStart.viewHost.window = static_cast<QWidget*>(host->window);
  moduleStart.viewHost.rootViewInstalled = [host] {
    if (host->rootViewInstalled) host->rootViewInstalled(host->context);
  };
  moduleStart.failed = [host](const QString& reason) { reportFailure(host, reason); };
  // The task runs on: it suspends while Firebase initialises and reports its own failures through
  // `failed`, so dropping the handle here loses nothing.
  app::startModule(std::move(moduleStart));
  return 0;
}

constexpr MarviloModule moduleTable = {MARVILO_MODULE_API_VERSION, &registerPlugins, &start};

}  // namespace

extern "C" MARVILO_MODULE_EXPORT const MarviloModule* marvilo_module_entry(void) { return &moduleTable; }
