#include "platform/native/data_module.h"

#include <QCoreApplication>
#include <QLibrary>

namespace native {

QString dataModulePath(const QString& name) {
#ifdef Q_OS_WIN
  const QString suffix = QStringLiteral(".dll");
#else
  const QString suffix = QStringLiteral(".so");
#endif
  return QCoreApplication::applicationDirPath() + QStringLiteral("/data/") + name + suffix;
}

QFunctionPointer dataModuleEntry(const QString& path, const char* entry, QString* error) {
  // The QLibrary object only refers to the module: it stays loaded after this returns.
  QLibrary module(path);
  QFunctionPointer found = module.resolve(entry);
  if (!found && error) *error = module.errorString();
  return found;
}

}  // namespace native
