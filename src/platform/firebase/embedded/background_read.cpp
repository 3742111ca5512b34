#include "platform/firebase/embedded/background_read.h"

#include <sqlite3.h>

#include <utility>

#include <QThreadPool>

#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/sqlite/statement.h"
#include "platform/firebase/sqlite/transaction.h"

namespace firestore::embedded {

namespace {

// Any failure of the reading's connection: the store reads the query again itself and reports it there.
struct Failed {};

BackgroundRows readRows(const BackgroundQuery& q) {
  BackgroundRows out;
  try {
    sqlite::Connection c([](sqlite3*, int, const QString&) { throw Failed{}; });
    // A locked file is the store's to wait for, on its own terms: the connection never waits.
    if (c.open(q.file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) return out;
    sqlite::ReadTransaction read(c);
    {
      sqlite::Statement seq(c, q.seqSql);
      if (!seq.step() || seq.isNull(0)) return out;
      out.seq = seq.integer(0);
      if (q.index && seq.integer(1) != q.indexGeneration) return out;
    }
    sqlite::Statement st(c, q.sql);
    st.bind(1, q.collection);
    if (q.index) st.bind(2, q.index).bind(3, q.indexed.eq);
    if (q.limit) st.bind(4, std::int64_t{*q.limit});
    while (st.step()) {
      ReadRow row;
      row.doc.id = st.text(0);
      row.doc.path = st.text(1);
      row.doc.exists = true;
      const std::optional<QByteArray> blob = st.blobOnly(2);
      if (!blob) return out;
      row.doc.data = decodeDocument(*blob, row.doc.path);
      row.version = st.integer(3);
      row.id = row.doc.id.toUtf8();
      // A row that does not match the query is damage, which the store's own reading reports.
      const std::optional<IndexEntry> e = indexEntry(q.indexed.shape, row.doc.data);
      if (!e || e->eq != q.indexed.eq) return out;
      row.order = e->order;
      out.rows.push_back(std::move(row));
    }
  } catch (...) {
    return out;  // Failed, Busy, or a document that cannot be decoded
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
