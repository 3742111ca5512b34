#pragma once

// Loads the application module from data/ beside the host and resolves its entry.
#include <QLibrary>
#include <QString>

#include "platform/native/module_api.h"

class ModuleLoader {
 public:
  // The module's file: data/app.so in the folder of the running program.
  static QString defaultPath();

  // Loads `path`, resolves the entry and checks the interface version. On failure returns nullptr and
  // error() holds a finished sentence. The module is never unloaded: its widgets and statics live until
  // the process ends.
  const MarviloModule* load(const QString& path);
  const QString& error() const { return error_; }

 private:
  QLibrary library_;
  QString error_;
};
