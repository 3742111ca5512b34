/*
 * Goes from a path to the module's function table in steps, where the first failure stores its
 * sentence and returns null.
 */
#include "host/module_loader.h"

#include <QCoreApplication>
#include <QFileInfo>

// Needs the application object to exist already, since Qt derives the folder from it.
QString ModuleLoader::defaultPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so");
}

const MarviloModule* ModuleLoader::load(const QString& path) {
  if (!QFileInfo::exists(path)) {
    error_ = QStringLiteral("The application module %1 is missing.").arg(path);
    return nullptr;
  }
  library_.setFileName(path);
  if (!library_.load()) {
    error_ =
        QStringLiteral("The application module %1 cannot be loaded: %2.").arg(path, library_.errorString());
    return nullptr;
  }
  const auto entry = reinterpret_cast<MarviloModuleEntry>(library_.resolve(MARVILO_MODULE_ENTRY_SYMBOL));
  if (!entry) {
    error_ = QStringLiteral("The application module %1 has no entry %2.")
                 .arg(path, QLatin1String(MARVILO_MODULE_ENTRY_SYMBOL));
    return nullptr;
  }
  const MarviloModule* module = entry();
  // The version is compared before the function pointers are read, because another version may lay
  // out the table differently. A null table is reported as interface 0.
  if (!module || module->apiVersion != MARVILO_MODULE_API_VERSION || !module->registerPlugins ||
      !module->start) {
    error_ = QStringLiteral(
                 "The application module %1 was built for another version of marvilo (interface %2, "
                 "expected %3).")
                 .arg(path)
                 .arg(module ? module->apiVersion : 0)
                 .arg(MARVILO_MODULE_API_VERSION);
    return nullptr;
  }
  return module;
}
