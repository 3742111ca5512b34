// A live query's first reading done on a worker: the page it asked to see first is read and delivered here,
// the whole result on a read-only connection of its own, then brought up to date with what was committed
// meanwhile.
#include <limits>

#include <QCoreApplication>
#include <QFile>

#include "platform/firebase/embedded/store_state.h"

namespace firestore {

using namespace embedded;
using State = EmbeddedFirestore::State;

// False when it is to be read here whole instead: no early page asked, a result that fits the page (a short
// read, done again whole), or a reading that failed (read again whole, it reports or waits as every reading
// does).
bool State::readFirstInBackground(std::uint64_t id) {
  const std::shared_ptr<Listener> l = listeners.at(id);
  if (!l->querySpec.earlyPage) return false;
  const int page = *l->querySpec.earlyPage;
  if (l->querySpec.limit && *l->querySpec.limit <= page) return false;
  BackgroundQuery q;
  std::vector<Row> first;
  try {
    releaseHeld();
    QuerySpec cut = l->querySpec;
    cut.limit = page + 1;  // one more tells whether more follow
    first = query(cut, l->indexed);
    q.index = needsIndex(l->querySpec) ? ensureIndex(l->indexed.shape) : 0;
    q.indexGeneration = indexGeneration;
  } catch (...) {
    return false;
  }
  if (static_cast<int>(first.size()) <= page) return false;
  first.pop_back();
  QuerySnapshot snap;
  snap.partial = true;
  snap.docs.reserve(first.size());
  for (Row& r : first) snap.docs.push_back(std::move(r.doc));
  post(id, std::move(snap), std::nullopt);

  q.file = QFile::encodeName(file());
  q.seqSql = "SELECT " MARVILO_LAST_COMMIT_SQL
             ", (SELECT value FROM fs_meta WHERE key = 'index_generation')";
  q.sql = sqlFor(l->querySpec, q.index != 0);
  q.collection = l->querySpec.collectionPath;
  q.indexed = l->indexed;
  q.limit = l->querySpec.limit;
  const std::uint64_t token = nextBackgroundToken++;
  l->backgroundToken = token;
  std::weak_ptr<State> weak = weak_from_this();
  readInBackground(std::move(q), [weak, id, token](BackgroundRows rows) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, id, token, rows = std::move(rows)]() mutable {
          auto s = weak.lock();
          if (!s || s->closed) return;
          auto it = s->listeners.find(id);
          if (it == s->listeners.end() || it->second->backgroundToken != token) return;
          s->firstReadingDone(id, std::move(rows));
        },
        Qt::QueuedConnection);
  });
  return true;
}

// The worker's result does not hold the commits since the one it reflects (this client's and others'):
// they are read and applied before it is delivered.
void State::firstReadingDone(std::uint64_t id, BackgroundRows read) {
  Listener& l = *listeners.at(id);
  l.backgroundToken = 0;
  if (!read.ok) return evaluate(id);
  l.rows.clear();
  l.rows.reserve(read.rows.size());
  for (ReadRow& r : read.rows)
    l.rows.push_back(Row{std::move(r.doc), std::move(r.order), std::move(r.id), r.version});
  l.complete = !l.querySpec.limit || static_cast<int>(l.rows.size()) < *l.querySpec.limit;
  std::vector<Change> since;
  try {
    releaseHeld();
    ReadTxn txn(db);
    const std::optional<std::int64_t> pruned = meta("changes_pruned");
    if (!pruned || *pruned > read.seq) throw sqlite::Busy{};  // the records are gone: read it whole
    std::set<QString> paths;
    Stmt st(db, "SELECT path FROM fs_changes WHERE seq > ?1");
    st.bind(1, read.seq);
    while (st.step())
      if (QString path = st.text(0); paths::parentOf(path) == l.querySpec.collectionPath)
        paths.insert(std::move(path));
    for (const QString& path : paths) {
      if (std::optional<StoredDoc> doc = readStored(path))
        since.push_back(Change{path, std::move(doc->data), doc->version});
      else
        since.push_back(Change{path, std::nullopt, std::numeric_limits<std::int64_t>::max()});
    }
  } catch (...) {
    // Busy, damage, or records pruned: the reading here reports or retries it as every reading does.
    l.loaded = false;
    return evaluate(id);
  }
  for (const Change& c : since)
    if (applyChange(l, c.path, c.data, c.version) == Outcome::ReadAgain) {
      l.loaded = false;
      return evaluate(id);
    }
  l.loaded = true;
  deliver(id, l);
}

}  // namespace firestore
