#include "platform/firebase/embedded/file_check.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include <QStringList>

#include "platform/firebase/embedded/store_schema.h"
#include "platform/firebase/sqlite/statement.h"

namespace firestore::embedded {

namespace {

// A failure of the check's connections: SQLite's code and message, as the check reports them.
struct Failed {
  int rc;
  QString message;
};

sqlite::Connection::Failure failed() {
  return [](sqlite3* db, int rc, const QString&) {
    throw Failed{rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
  };
}

// The same for a failure the layer reports as a busy file.
Failed busy(const sqlite::Connection& c) {
  return Failed{SQLITE_BUSY,
                QString::fromUtf8(c.handle() ? sqlite3_errmsg(c.handle()) : sqlite3_errstr(SQLITE_BUSY))};
}

// The rows of `sql` on `c`, one text column each. Throws Failed.
QStringList lines(sqlite::Connection& c, const char* sql) {
  QStringList out;
  try {
    sqlite::Statement st(c, std::string(sql));
    while (st.step()) out << st.text(0);
  } catch (const sqlite::Busy&) {
    throw busy(c);
  }
  return out;
}

// Copies the whole of `from` over `to` with SQLite's backup. Throws Failed.
void copyWhole(sqlite::Connection& to, sqlite::Connection& from) {
  sqlite3_backup* b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
  if (!b) throw Failed{sqlite3_errcode(to.handle()), QString::fromUtf8(sqlite3_errmsg(to.handle()))};
  const int step = sqlite3_backup_step(b, -1);
  const int finish = sqlite3_backup_finish(b);
  if (step != SQLITE_DONE || finish != SQLITE_OK)
    throw Failed{step != SQLITE_DONE ? step : finish, QString::fromUtf8(sqlite3_errmsg(to.handle()))};
}

// Rebuilds the file from its documents when the damage lies only in derived structures. SQLite cannot drop
// a damaged b-tree in place (clearing it reads its pages), so the file's pages are copied into memory as they
// are, the derived structures (kDerivedTables, kDerivedIndexes) are struck from that copy's schema, and the
// copy is checked: when what is left (the documents, the counters, the accounts, any other table) is whole,
// the derived structures are made again, empty, and the copy is written back over the file in one
// transaction. Anything else leaves the file untouched: false. The accounts, which share the file, write
// only once the check has ended, so nothing of theirs lands between the copy and its writing back.
bool rebuildDerived(sqlite::Connection& db) {
  std::optional<std::int64_t> lastChange;  // the newest change record, when it can still be read
  try {
    sqlite::Statement st(db, "SELECT max(seq) FROM fs_changes");
    if (st.step() && !st.isNull(0)) lastChange = st.integer(0);
  } catch (...) {
  }
  try {
    sqlite::Connection copy(failed());
    if (copy.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) return false;
    copyWhole(copy, db);
    // Only what is derived goes (with the indexes SQLite keeps for its tables' keys); everything else of the
    // file, the local accounts among it, stays as it is.
    copy.execScript("PRAGMA writable_schema=ON");
    for (const Derived& d : kDerivedTables)
      sqlite::Statement(copy, "DELETE FROM sqlite_master WHERE name = ?1 OR tbl_name = ?1")
          .bind(1, QString::fromLatin1(d.name))
          .run();
    for (const Derived& d : kDerivedIndexes)
      sqlite::Statement(copy, "DELETE FROM sqlite_master WHERE type = 'index' AND name = ?1")
          .bind(1, QString::fromLatin1(d.name))
          .run();
    copy.execScript("PRAGMA writable_schema=RESET");
    // What is left must be whole; the pages of the structures struck out are reported unused, nothing else.
    const QStringList report = lines(copy, "PRAGMA integrity_check");
    if (report != QStringList{QStringLiteral("ok")})
      for (const QString& entry : report)
        for (const QString& line : entry.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
          if (line != QLatin1String("*** in database main ***") &&
              !(line.startsWith(QLatin1String("Page ")) && line.endsWith(QLatin1String(" is never used"))))
            return false;
    // Only a file of the current schema: an older one is brought to it by the store, from its own tables.
    if (lines(copy, "SELECT value FROM fs_meta WHERE key = 'schema_version'") !=
        QStringList{QString::number(kSchemaVersion)})
      return false;
    copy.execScript("VACUUM");
    for (const Derived& d : kDerivedTables) copy.execScript(d.create);
    for (const Derived& d : kDerivedIndexes) copy.execScript(d.create);
    // The commit counter keeps its place, and every reader that was behind reads its live queries whole:
    // the change records are gone. Index definitions are read again.
    sqlite::Statement(copy,
                      "UPDATE fs_meta SET value = CASE key"
                      " WHEN 'commit_seq' THEN max(value, ?1)"
                      " WHEN 'changes_pruned' THEN max((SELECT value FROM fs_meta WHERE key ="
                      " 'commit_seq'), ?1)"
                      " ELSE value + 1 END"
                      " WHERE key IN ('commit_seq', 'changes_pruned', 'index_generation')")
        .bind(1, lastChange.value_or(0))
        .run();
    copyWhole(db, copy);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// PRAGMA integrity_check on a connection of its own; runs on a worker thread, where waiting for a lock may
// block. (quick_check misses damage that loses documents silently: an index entry or a key that no longer
// matches its row.)
CheckResult integrityCheck(const QByteArray& file) {
  CheckResult out;
  sqlite::Connection db(failed());
  const int rc = db.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (rc != SQLITE_OK) {
    out.rc = rc;
    out.detail = QString::fromUtf8(db.handle() ? sqlite3_errmsg(db.handle()) : sqlite3_errstr(rc));
    return out;
  }
  // Closing this connection must not move the write-ahead log into a file that may be damaged.
  db.keepLogOnClose();
  db.waitWhenBusy(std::chrono::seconds(10));
  std::optional<QStringList> findings;
  Failed failure{SQLITE_OK, {}};
  try {
    findings = lines(db, "PRAGMA integrity_check(5)");
  } catch (const Failed& f) {
    failure = f;
  }
  const bool found =
      findings ? *findings != QStringList{QStringLiteral("ok")} : (failure.rc & 0xff) == SQLITE_CORRUPT;
  if (found && rebuildDerived(db)) {
    try {
      findings = lines(db, "PRAGMA integrity_check(5)");
      out.repaired = *findings == QStringList{QStringLiteral("ok")};
      failure.rc = SQLITE_OK;
    } catch (const Failed& f) {
      out.rc = f.rc;
      out.detail = f.message;
      return out;
    }
  }
  if (failure.rc != SQLITE_OK) {
    out.rc = failure.rc;
    out.detail = failure.message;
    return out;
  }
  if (*findings != QStringList{QStringLiteral("ok")}) {
    out.damaged = true;
    out.detail = findings->join(QStringLiteral("; "));
  }
  return out;
}

}  // namespace firestore::embedded
