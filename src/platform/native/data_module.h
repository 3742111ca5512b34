#pragma once

// The application's optional parts (the cloud store, Qt Network's transport) are modules in the data/ folder
// beside the program, loaded at their first use and kept loaded for the rest of the process.
#include <QString>

namespace native {

// The file of the module `name` in the data/ folder beside the program: data/<name>.so (.dll on Windows).
QString dataModulePath(const QString& name);

// The exported function `entry` of the module at `path`, loading the module; nullptr when the file cannot be
// loaded or exports no such function, and then `error` says why.
QFunctionPointer dataModuleEntry(const QString& path, const char* entry, QString* error);

}  // namespace native
