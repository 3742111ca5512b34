#pragma once

// Files and folders that only the user who runs the application may read: the application-data folder and
// what it holds (the document database with the password hashes, the preferences). Modes are set exactly
// (0700 for folders, 0600 for files) whatever the process's umask; where the system has no such modes
// (Windows) the calls only create what is missing.
#include <QString>

namespace privatefiles {

// Creates `folder` and each missing folder above it with mode 0700, and narrows `folder` itself to 0700 when
// it allows more. Folders that already existed above it are left as they are. On failure returns false and
// sets `error` to the reason.
bool ensurePrivateFolder(const QString& folder, QString* error = nullptr);

// Creates `file` empty with mode 0600 when it is missing, or narrows it to 0600 when it allows more. On
// failure returns false and sets `error` to the reason.
bool ensurePrivateFile(const QString& file, QString* error = nullptr);

// Narrows `file` to 0600 when it exists and allows more; creates nothing.
void narrowIfPresent(const QString& file);

}  // namespace privatefiles
