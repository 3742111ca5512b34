#pragma once

// A plain SQLite connection to a store's file, standing for another program, another part of the
// application, or damage done to the file behind the store's back.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace firestoretest {

class RawDb {
 public:
  explicit RawDb(const QString& path) {
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
    // The store's own check of the file may hold it for a moment (recovering or closing its log).
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // The first column of the first row, as bytes; `param` bound to ?1 when given.
  QByteArray scalar(const char* sql, const QString& param = {}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    const QByteArray p = param.toUtf8();
    if (!param.isNull())
      sqlite3_bind_text(st, 1, p.constData(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    QByteArray out;
    if (sqlite3_step(st) == SQLITE_ROW)
      out = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    return out;
  }
  // Runs `sql` with ?1 bound to the blob `value` and ?2 to the text `param`.
  int execWithBlob(const char* sql, const QByteArray& value, const QString& param = {}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    const QByteArray p = param.toUtf8();
    if (!param.isNull())
      sqlite3_bind_text(st, 2, p.constData(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc;
  }
  // The names of the store's tables, sorted and joined with ",".
  QByteArray storeTables() {
    return scalar(
        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND name "
        "LIKE 'fs\\_%' ESCAPE '\\' ORDER BY name)");
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace firestoretest
