#pragma once

// The check of the embedded store's file at open, and the repair of damage confined to what the documents
// give. Runs on a worker thread, on a connection of its own.
#include <QByteArray>
#include <QString>

namespace firestore::embedded {

struct CheckResult {
  int rc = 0;        // an SQLite failure before the check could run (SQLITE_OK: none)
  QString detail;    // its message, or the check's findings
  bool damaged = false;
  bool repaired = false;  // damage confined to what is derived from the documents was rebuilt
};

// PRAGMA integrity_check of `file` (a name encoded for the file system); damage only in derived structures is
// rebuilt from the documents. May wait for a lock.
CheckResult integrityCheck(const QByteArray& file);

}  // namespace firestore::embedded
