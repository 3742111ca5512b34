#include "platform/firebase/embedded/background_read.h"

#include <sqlite3.h>

#include <exception>
#include <utility>

#include <QThreadPool>

#include "platform/firebase/embedded/document_codec.h"

namespace firestore::embedded {

namespace {

// The statement, finalized on every way out.
struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() {
    if (db) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close_v2(db);
    }
  }
};

bool bindText(sqlite3_stmt* st, int i, const QByteArray& utf8) {
  return sqlite3_bind_text(st, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

BackgroundRows readRows(const BackgroundQuery& q) {
  BackgroundRows out;
  Connection c;
  if (sqlite3_open_v2(q.file.constData(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return out;
  sqlite3_busy_timeout(c.db, 0);  // a locked file is the store's to wait for, on its own terms
  if (sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return out;
  {
    Statement seq;
    if (sqlite3_prepare_v2(c.db, q.seqSql.c_str(), -1, &seq.st, nullptr) != SQLITE_OK ||
        sqlite3_step(seq.st) != SQLITE_ROW || sqlite3_column_type(seq.st, 0) == SQLITE_NULL)
      return out;
    out.seq = sqlite3_column_int64(seq.st, 0);
  }
  Statement st;
  if (sqlite3_prepare_v2(c.db, q.sql.c_str(), -1, &st.st, nullptr) != SQLITE_OK) return out;
  bool bound = bindText(st.st, 1, q.collection.toUtf8());
  if (q.index) {
    bound = bound && sqlite3_bind_int64(st.st, 2, q.index) == SQLITE_OK;
    bound = bound && sqlite3_bind_blob(st.st, 3, q.indexed.eq.constData(), static_cast<int>(q.indexed.eq.size()),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
  }
  if (q.limit) bound = bound && sqlite3_bind_int64(st.st, 4, *q.limit) == SQLITE_OK;
  if (!bound) return out;
  try {
    for (;;) {
      const int rc = sqlite3_step(st.st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return out;
      if (sqlite3_column_type(st.st, 2) != SQLITE_BLOB) return out;
      ReadRow row;
      row.doc.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.st, 0)),
                                     sqlite3_column_bytes(st.st, 0));
      row.doc.path = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.st, 1)),
                                       sqlite3_column_bytes(st.st, 1));
      row.doc.exists = true;
      const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(st.st, 2)),
                            sqlite3_column_bytes(st.st, 2));
      row.doc.data = decodeDocument(blob, row.doc.path);
      row.version = sqlite3_column_int64(st.st, 3);
      row.id = row.doc.id.toUtf8();
      // A row that does not match the query is damage, which the store's own reading reports.
      const std::optional<IndexEntry> e = indexEntry(q.indexed.shape, row.doc.data);
      if (!e || e->eq != q.indexed.eq) return out;
      row.order = e->order;
      out.rows.push_back(std::move(row));
    }
  } catch (const std::exception&) {
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace

void readInBackground(BackgroundQuery q, std::function<void(BackgroundRows)> done) {
  QThreadPool::globalInstance()->start([q = std::move(q), done = std::move(done)] {
    BackgroundRows rows = readRows(q);
    if (!rows.ok) rows.rows.clear();
    done(std::move(rows));
  });
}

}  // namespace firestore::embedded
