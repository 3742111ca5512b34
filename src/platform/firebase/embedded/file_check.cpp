#include "platform/firebase/embedded/file_check.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>

#include <QStringList>

#include "platform/firebase/embedded/store_schema.h"

namespace firestore::embedded {

namespace {

bool execAll(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The lines of PRAGMA integrity_check on `db`, or nothing when it could not run; `rc` its failure.
std::optional<QStringList> checkLines(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* st = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  QStringList lines;
  while (*rc == SQLITE_OK) {
    const int step = sqlite3_step(st);
    if (step == SQLITE_ROW) {
      lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      continue;
    }
    if (step != SQLITE_DONE) *rc = step;
    break;
  }
  sqlite3_finalize(st);
  if (*rc != SQLITE_OK) return std::nullopt;
  return lines;
}

// Rebuilds the file from its documents when the damage lies only in derived structures. SQLite cannot drop
// a damaged b-tree in place (clearing it reads its pages), so the file's pages are copied into memory as they
// are, the derived structures are struck from that copy's schema, and the copy is checked: when what is left
// (the documents and the counters) is whole, the derived structures are made again, empty, and the copy is
// written back over the file in one transaction. Anything else leaves the file untouched: false.
bool rebuildDerived(sqlite3* db) {
  std::optional<std::int64_t> lastChange;  // the newest change record, when it can still be read
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT max(seq) FROM fs_changes", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
      lastChange = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3* copy = nullptr;
  bool ok =
      sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* in = sqlite3_backup_init(copy, "main", db, "main");
    ok = in && sqlite3_backup_step(in, -1) == SQLITE_DONE;
    if (in) ok = sqlite3_backup_finish(in) == SQLITE_OK && ok;
  }
  ok = ok && execAll(copy,
                     "PRAGMA writable_schema=ON;"
                     "DELETE FROM sqlite_master WHERE name NOT IN ('fs_meta', 'fs_documents');"
                     "PRAGMA writable_schema=RESET");
  if (ok) {
    // What is left must be whole; the pages of the structures struck out are reported unused, nothing else.
    int rc = SQLITE_OK;
    const std::optional<QStringList> lines = checkLines(copy, "PRAGMA integrity_check", &rc);
    ok = lines.has_value();
    if (ok && *lines != QStringList{QStringLiteral("ok")})
      for (const QString& report : *lines)
        for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
          if (line != QLatin1String("*** in database main ***") &&
              !(line.startsWith(QLatin1String("Page ")) && line.endsWith(QLatin1String(" is never used"))))
            ok = false;
  }
  {
    // Only a file of the current schema: an older one is brought to it by the store, from its own tables.
    int rc = SQLITE_OK;
    const std::optional<QStringList> version =
        ok ? checkLines(copy, "SELECT value FROM fs_meta WHERE key = 'schema_version'", &rc) : std::nullopt;
    ok = version && *version == QStringList{QString::number(kSchemaVersion)};
  }
  ok = ok && execAll(copy, "VACUUM");
  if (ok) {
    for (const char* sql : kDerivedTables) ok = ok && execAll(copy, sql);
    for (const char* sql : kDerivedIndexes) ok = ok && execAll(copy, sql);
    // The commit counter keeps its place, and every reader that was behind reads its live queries whole:
    // the change records are gone. Index definitions are read again.
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(copy,
                                  "UPDATE fs_meta SET value = CASE key"
                                  " WHEN 'commit_seq' THEN max(value, ?1)"
                                  " WHEN 'changes_pruned' THEN max((SELECT value FROM fs_meta WHERE key ="
                                  " 'commit_seq'), ?1)"
                                  " ELSE value + 1 END"
                                  " WHERE key IN ('commit_seq', 'changes_pruned', 'index_generation')",
                                  -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_int64(st, 1, lastChange.value_or(0));
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
  }
  if (ok) {
    sqlite3_backup* out = sqlite3_backup_init(db, "main", copy, "main");
    ok = out && sqlite3_backup_step(out, -1) == SQLITE_DONE;
    if (out) ok = sqlite3_backup_finish(out) == SQLITE_OK && ok;
  }
  sqlite3_close_v2(copy);
  return ok;
}

}  // namespace

// PRAGMA integrity_check on a connection of its own; runs on a worker thread, where waiting for a lock may
// block. (quick_check misses damage that loses documents silently: an index entry or a key that no longer
// matches its row.)
CheckResult integrityCheck(const QByteArray& file) {
  CheckResult out;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    // Closing this connection must not move the write-ahead log into a file that may be damaged.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 10'000);
    std::optional<QStringList> findings = checkLines(db, "PRAGMA integrity_check(5)", &rc);
    const bool found =
        findings ? *findings != QStringList{QStringLiteral("ok")} : (rc & 0xff) == SQLITE_CORRUPT;
    const QString failure = QString::fromUtf8(sqlite3_errmsg(db));
    if (found && rebuildDerived(db)) {
      rc = SQLITE_OK;
      findings = checkLines(db, "PRAGMA integrity_check(5)", &rc);
      out.repaired = findings && *findings == QStringList{QStringLiteral("ok")};
    }
    if (rc != SQLITE_OK) {
      out.rc = rc;
      out.detail = out.repaired ? QString::fromUtf8(sqlite3_errmsg(db)) : failure;
      sqlite3_close_v2(db);
      return out;
    }
    if (rc == SQLITE_OK && findings != QStringList{QStringLiteral("ok")}) {
      out.damaged = true;
      out.detail = findings->join(QStringLiteral("; "));
    }
  }
  if (rc != SQLITE_OK) {
    out.rc = rc;
    out.detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  sqlite3_close_v2(db);
  return out;
}

}  // namespace firestore::embedded
