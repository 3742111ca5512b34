#pragma once

// Files and folders that only the user who runs the application may read: the application-data folder and
// what it holds (the document database with the password hashes, the preferences). What the application
// creates gets its mode exactly (0700 for folders, 0600 for files) whatever the process's umask; where the
// system has no such modes (Windows) the calls only create what is missing.
//
// Narrowing an entry that already exists only ever takes permissions away from the group and others, and
// only from a regular file or a folder (never through a symbolic link) that belongs to the user running the
// application; a file its owner may not write (made read-only on purpose) keeps its mode.
#include <QString>

namespace privatefiles {

// Creates `folder` and each missing folder above it with mode 0700. Folders that already existed are left as
// they are (see narrowIfPresent). On failure returns false and sets `error` to the reason.
bool ensurePrivateFolder(const QString& folder, QString* error = nullptr);

// Creates `file` empty with mode 0600 when nothing is there. Whatever already stands there is left as it is
// (it may not be the application's: see narrowIfPresent). On failure returns false and sets `error`.
bool ensurePrivateFile(const QString& file, QString* error = nullptr);

// Narrows `path` (a file, or a folder), once it is known to be the application's own, when it lets others
// in; creates nothing.
void narrowIfPresent(const QString& path);

}  // namespace privatefiles
