/*
 * Builds one index in two phases on a single connection: a long read of one snapshot collects the
 * entries in memory, then a write transaction brings them up to date and stores them with their
 * definition. The commit number taken in the first phase links the two, as it tells the second
 * which documents to read again. Errors and cancellation travel as exceptions to buildIndex, which
 * turns them into false.
 */
#include "platform/firebase/embedded/index_build.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <map>

#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/embedded/store_state.h"
#include "platform/firebase/sqlite/statement.h"
#include "platform/firebase/sqlite/transaction.h"

namespace firestore::embedded {

namespace {

using namespace std::chrono_literals;

struct Failed {};
struct Cancelled {};

// What a row of fs_index_entries needs besides the index's id, which is known only once the
// definition is inserted.
struct Pending {
  QString collection;
  QString id;
  IndexEntry entry;
};
// By document path: stored in that order, as the entries' index by document wants them.
using Entries = std::map<QString, Pending>;

class Builder {
 public:
  explicit Builder(const IndexBuild& b) : b_(b) {}

  bool run() {
    if (c_.open(b_.file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) return false;
    // A worker may wait for another connection's write lock: it blocks nobody.
    c_.waitWhenBusy(30s);
    c_.execScript("PRAGMA synchronous=NORMAL");
    Entries entries;
    std::int64_t seq = 0;
    {
      sqlite::ReadTransaction read(c_);
      // Read inside the same transaction as the documents, so the number and the entries describe
      // one snapshot. If it is 40 here and 43 under the write lock, exactly the commits after 40
      // have to be caught up.
      seq = lastCommit();
      readAll(entries);
    }
    stopIfCancelled();
    // The read transaction has ended by now: SQLite refuses to turn a snapshot into a writer once
    // another connection has committed after it.
    sqlite::WriteTransaction txn(c_);
    // Checked under the write lock, so no other connection can add the same shape between this
    // check and the insert below.
    if (definedAlready()) return true;
    if (const std::int64_t now = lastCommit(); now != seq) catchUp(entries, seq);
    std::int64_t ix = 0;
    {
      sqlite::Statement st(
          c_, "INSERT INTO fs_indexes (collection_id, filters, order_field) VALUES (?1, ?2, ?3) RETURNING id");
      st.bind(1, b_.shape.group).bind(2, encodeFilterKeys(b_.shape.filters)).bind(3, b_.shape.orderBy);
      if (!st.step()) throw Failed{};
      ix = st.integer(0);
    }
    int n = 0;
    for (const auto& [path, p] : entries) {
      if (++n % 1024 == 0) stopIfCancelled();
      sqlite::Statement(c_,
                        "INSERT OR REPLACE INTO fs_index_entries (ix, collection, eq, rank, val, id)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
          .bind(1, ix)
          .bind(2, p.collection)
          .bind(3, p.entry.eq)
          .bind(4, std::int64_t{p.entry.order.rank})
          .bind(5, p.entry.order.val)
          .bind(6, p.id)
          .run();
    }
    // The last point at which cancelling has an effect; the exception leaves before the commit.
    stopIfCancelled();
    sqlite::exec(c_, "UPDATE fs_meta SET value = value + 1 WHERE key = 'index_generation'");
    txn.commit();
    return true;
  }

 private:
  void stopIfCancelled() const {
    if (b_.cancelled->load()) throw Cancelled{};
  }

  std::int64_t lastCommit() {
    sqlite::Statement st(c_, "SELECT " MARVILO_LAST_COMMIT_SQL);
    if (!st.step() || st.isNull(0)) throw Failed{};
    return st.integer(0);
  }

  void add(Entries& entries, const QString& path, const QString& collection, const QString& id,
           const std::optional<QByteArray>& blob) {
    if (!blob) throw Failed{};  // damage: the store's own reading names it
    if (std::optional<IndexEntry> e = indexEntry(b_.shape, decodeDocument(*blob, path)))
      entries.insert_or_assign(path, Pending{collection, id, std::move(*e)});
  }

  // Every document of the collection group: "fichelas", or any ".../versions".
  void readAll(Entries& entries) {
    entries.clear();
    // The first condition takes a top-level collection, the second a nested one. The slash keeps
    // out names that merely end alike: for "versions" the last nine characters are compared with
    // "/versions", which "myversions" fails with "yversions".
    sqlite::Statement docs(c_,
                           "SELECT path, collection, id, data FROM fs_documents"
                           " WHERE collection = ?1 OR substr(collection, -length(?2)) = ?2");
    docs.bind(1, b_.shape.group).bind(2, QStringLiteral("/") + b_.shape.group);
    int n = 0;
    while (docs.step()) {
      if (++n % 1024 == 0) stopIfCancelled();
      add(entries, docs.text(0), docs.text(1), docs.text(2), docs.blobOnly(3));
    }
  }

  // Another client defined the same shape while this one read.
  bool definedAlready() {
    sqlite::Statement st(c_, "SELECT filters, order_field FROM fs_indexes WHERE collection_id = ?1");
    st.bind(1, b_.shape.group);
    while (st.step())
      if (decodeFilterKeys(st.blob(0)) == b_.shape.filters && st.text(1) == b_.shape.orderBy) return true;
    return false;
  }

  // The documents of the group written since commit `seq` are read again; when their records are pruned,
  // every document is.
  void catchUp(Entries& entries, std::int64_t seq) {
    std::optional<std::int64_t> pruned;
    {
      sqlite::Statement st(c_, "SELECT value FROM fs_meta WHERE key = 'changes_pruned'");
      if (st.step()) pruned = st.integer(0);
    }
    // With seq 40, a pruned mark of 40 still leaves every record needed, while 41 means one may be
    // gone. The full read then runs under the write lock.
    if (!pruned || *pruned > seq) return readAll(entries);
    sqlite::Statement changed(c_, "SELECT DISTINCT path FROM fs_changes WHERE seq > ?1");
    changed.bind(1, seq);
    while (changed.step()) {
      const QString path = changed.text(0);
      if (paths::lastSegment(paths::parentOf(path)) != b_.shape.group) continue;
      // Erased first, because a document that was deleted or lost one of the shape's fields gets
      // no new entry and would otherwise keep its old one.
      entries.erase(path);
      sqlite::Statement doc(c_, "SELECT collection, id, data FROM fs_documents WHERE path = ?1");
      doc.bind(1, path);
      if (doc.step()) add(entries, path, doc.text(0), doc.text(1), doc.blobOnly(2));
    }
  }

  const IndexBuild& b_;
  sqlite::Connection c_{[](sqlite3*, int, const QString&) { throw Failed{}; }};
};

}  // namespace

bool buildIndex(const IndexBuild& b) {
  try {
    return Builder(b).run();
  } catch (...) {
    return false;  // Failed, Busy, Cancelled, or a document that cannot be decoded
  }
}

// The filter fields are encoded in the order given, so two shapes share a key only when their
// lists are sorted alike, as indexedQuery leaves them.
QByteArray shapeKey(const IndexShape& shape) {
  QByteArray key = shape.group.toUtf8();
  key += '\0';
  key += encodeFilterKeys(shape.filters);
  key += '\0';
  key += shape.orderBy.toUtf8();
  return key;
}

}  // namespace firestore::embedded
