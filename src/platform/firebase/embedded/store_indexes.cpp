#include <QCoroFuture>
#include <QFile>
#include <QStringList>

#include "platform/firebase/embedded/store_state.h"
#include "platform/threads/run_off_thread.h"

namespace firestore {

using namespace embedded;
using State = EmbeddedFirestore::State;

// Reloads the index definitions when another client (or this one) defined one since they were read.
void State::refreshIndexes() { refreshIndexes(meta("index_generation")); }

// The same, given the counter just read.
void State::refreshIndexes(const std::optional<std::int64_t>& generation) {
  if (!generation) throw damaged(file(), QStringLiteral("its counter index_generation is missing"));
  if (*generation == indexGeneration) return;
  std::unordered_map<QString, std::vector<IndexDef>> loaded;
  Stmt st(db, "SELECT id, collection_id, filters, order_field FROM fs_indexes");
  while (st.step()) {
    IndexDef def;
    def.id = st.integer(0);
    def.shape.group = st.text(1);
    try {
      def.shape.filters = embedded::decodeFilterKeys(st.blob(2));
    } catch (const std::exception&) {
      throw damaged(file(), QStringLiteral("the index %1 cannot be read").arg(def.id));
    }
    def.shape.orderBy = st.text(3);
    loaded[def.shape.group].push_back(std::move(def));
  }
  indexes = std::move(loaded);
  indexGeneration = *generation;
}

std::optional<std::int64_t> State::findIndex(const IndexShape& shape) {
  auto it = indexes.find(shape.group);
  if (it != indexes.end())
    for (const IndexDef& def : it->second)
      if (def.shape == shape) return def.id;
  return std::nullopt;
}

void State::insertEntry(std::int64_t ix, const QString& collection, const QString& id, const IndexEntry& e) {
  Stmt(db,
       "INSERT OR REPLACE INTO fs_index_entries (ix, collection, eq, rank, val, id)"
       " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, ix)
      .bind(2, collection)
      .bind(3, e.eq)
      .bind(4, std::int64_t{e.order.rank})
      .bind(5, e.order.val)
      .bind(6, id)
      .run();
}

// The index serving `shape`; defines and fills it when this is its first query.
std::int64_t State::ensureIndex(const IndexShape& shape) {
  {
    ReadTxn read(db);
    refreshIndexes();
  }
  if (auto id = findIndex(shape)) return *id;
  requireChecked();
  WriteTxn txn = beginWrite();
  refreshIndexes();  // another client may have defined it meanwhile
  if (auto id = findIndex(shape)) return *id;
  std::int64_t ix = 0;
  {
    Stmt st(
        db,
        "INSERT INTO fs_indexes (collection_id, filters, order_field) VALUES (?1, ?2, ?3) RETURNING id");
    st.bind(1, shape.group).bind(2, embedded::encodeFilterKeys(shape.filters)).bind(3, shape.orderBy);
    st.step();
    ix = st.integer(0);
  }
  // Every document of the collection group: "fichelas", or any ".../versions".
  Stmt docs(db,
            "SELECT path, collection, id, data FROM fs_documents"
            " WHERE collection = ?1 OR substr(collection, -length(?2)) = ?2");
  docs.bind(1, shape.group).bind(2, QStringLiteral("/") + shape.group);
  while (docs.step()) {
    const QString path = docs.text(0);
    const Map data = decode(docs.blobOnly(3), path);
    if (const std::optional<IndexEntry> e = embedded::indexEntry(shape, data))
      insertEntry(ix, docs.text(1), docs.text(2), *e);
  }
  exec("UPDATE fs_meta SET value = value + 1 WHERE key = 'index_generation'");
  txn.commit();
  indexGeneration = -1;  // read again with the new one
  return ix;
}

void State::buildIndexOffThread(const IndexShape& shape) {
  QByteArray key = embedded::shapeKey(shape);
  if (buildFailed.count(key)) return;
  if (!building.count(key)) {
    if (fileBytes() < options.indexOffThreadFromBytes) return;
    requireChecked();  // the build writes to the file
    IndexBuild b{QFile::encodeName(file()), shape};
    std::shared_ptr<std::atomic<bool>> cancelled = b.cancelled;
    QFuture<bool> done = threads::runOffThread<bool>([b = std::move(b)] { return embedded::buildIndex(b); });
    building.emplace(key, IndexBuilding{done, std::move(cancelled)});
    std::weak_ptr<State> weak = weak_from_this();
    [](std::weak_ptr<State> weak, QByteArray key, QFuture<bool> done) -> QCoro::Task<void> {
      const bool ok = co_await done;
      if (auto s = weak.lock(); s && !s->closed) s->indexBuilt(key, ok);
    }(std::move(weak), key, std::move(done));
  }
  // A build that ended before it was awaited has been taken already: defined, or to be defined here.
  if (building.count(key)) throw IndexPending{std::move(key)};
}

// The size of the file with what its write-ahead log adds, as of a new snapshot.
std::int64_t State::fileBytes() {
  ReadTxn read(db);
  Stmt count(db, "PRAGMA page_count");
  Stmt size(db, "PRAGMA page_size");
  return count.step() && size.step() ? count.integer(0) * size.integer(0) : 0;
}

// Waits until the build of the index `key` has ended (at once when none runs).
QCoro::Task<void> State::waitForIndex(QByteArray key) {
  auto it = building.find(key);
  if (it == building.end()) co_return;
  QFuture<bool> done = it->second.done;
  if (!co_await done) buildFailed.insert(key);
}

// The build of index `key` has ended: the listeners that waited for it read their result (a first reading
// as listening starts it; one already loaded, read again after the repair at open, as evaluate does).
void State::indexBuilt(const QByteArray& key, bool ok) {
  building.erase(key);
  if (!ok) buildFailed.insert(key);
  auto waiting = waitingForIndex.extract(key);
  if (waiting.empty()) return;
  for (std::uint64_t id : waiting.mapped()) {
    auto it = listeners.find(id);
    if (it == listeners.end()) continue;
    if (it->second->loaded || !readFirstInBackground(id)) evaluate(id);
  }
}

// Brings the index entries of one document in line with its new data (nothing: deleted).
void State::updateEntries(const QString& collection, const QString& id, const Map* data) {
  auto it = indexes.find(paths::lastSegment(collection));
  if (it == indexes.end()) return;  // no index of this group, so no entries either
  Stmt(db, "DELETE FROM fs_index_entries WHERE collection = ?1 AND id = ?2")
      .bind(1, collection)
      .bind(2, id)
      .run();
  if (!data) return;
  for (const IndexDef& def : it->second)
    if (const std::optional<IndexEntry> e = embedded::indexEntry(def.shape, *data))
      insertEntry(def.id, collection, id, *e);
}

std::string State::sqlFor(const QuerySpec& shape, bool indexed) {
  const std::string dir =
      shape.orderBy && shape.orderBy->direction == Direction::Descending ? " DESC" : " ASC";
  std::string sql;
  if (!indexed) {
    sql =
        "SELECT d.id, d.path, d.data, d.version FROM fs_documents AS d WHERE d.collection = ?1"
        " ORDER BY d.id ASC";
  } else {
    sql =
        "SELECT d.id, d.path, d.data, d.version FROM fs_index_entries AS e"
        " JOIN fs_documents AS d ON d.path = e.collection || '/' || e.id"
        " WHERE e.ix = ?2 AND e.collection = ?1 AND e.eq = ?3"
        " ORDER BY e.rank" +
        dir + ", e.val" + dir + ", e.id" + dir;
  }
  if (shape.limit) sql += " LIMIT ?4";
  return sql;
}

bool State::needsIndex(const QuerySpec& shape) {
  return !shape.filters.empty() || shape.orderBy.has_value();
}

// The rows of a query, in its order, each checked against the query as memory would check it: a row the
// index gives for a document that does not match is damage.
std::vector<State::Row> State::query(const QuerySpec& shape, const embedded::IndexedQuery& iq) {
  const bool indexed = needsIndex(shape);
  for (;;) {
    ReadTxn read(db);
    std::int64_t ix = 0;
    if (indexed) {
      // The definitions are read in the same snapshot as the entries: the repair at open makes the index
      // tables again, empty, under a new counter, and entries read under an index id known from before it
      // would be none at all, an empty result where there are documents.
      refreshIndexes();
      const std::optional<std::int64_t> found = findIndex(iq.shape);
      if (!found) {
        read.end();
        buildIndexOffThread(iq.shape);
        ensureIndex(iq.shape);
        continue;
      }
      ix = *found;
    }
    return queryIn(shape, iq, indexed, ix);
  }
}

// The rows of `shape` read through index `ix` (0: not indexed), inside the caller's read transaction.
std::vector<State::Row> State::queryIn(const QuerySpec& shape, const embedded::IndexedQuery& iq, bool indexed,
                                       std::int64_t ix) {
  Stmt st(db, sqlFor(shape, indexed));
  st.bind(1, shape.collectionPath);
  if (indexed) st.bind(2, ix).bind(3, iq.eq);
  if (shape.limit) st.bind(4, std::int64_t{*shape.limit});
  std::vector<Row> rows;
  while (st.step()) {
    Row row;
    row.doc.id = st.text(0);
    row.doc.path = st.text(1);
    row.doc.exists = true;
    row.doc.data = decode(st.blobOnly(2), row.doc.path);
    row.version = st.integer(3);
    row.id = row.doc.id.toUtf8();
    const std::optional<IndexEntry> e = embedded::indexEntry(iq.shape, row.doc.data);
    if (!e || e->eq != iq.eq)
      throw damaged(file(), QStringLiteral("its index does not match the document %1").arg(row.doc.path));
    row.order = e->order;
    rows.push_back(std::move(row));
  }
  return rows;
}

QString State::explain(const QuerySpec& shape) {
  const embedded::IndexedQuery iq = embedded::indexedQuery(shape);
  const bool indexed = needsIndex(shape);
  const std::int64_t ix = indexed ? ensureIndex(iq.shape) : 0;
  Stmt st(db, "EXPLAIN QUERY PLAN " + sqlFor(shape, indexed));
  st.bind(1, shape.collectionPath);
  if (indexed) st.bind(2, ix).bind(3, iq.eq);
  if (shape.limit) st.bind(4, std::int64_t{*shape.limit});
  QStringList lines;
  while (st.step()) lines << st.text(3);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace firestore
