#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/firebase/embedded/store_state.h"

namespace firestore {

using namespace embedded;
using sqlite::Busy;
using State = EmbeddedFirestore::State;

namespace {

int compareUtf8(const QByteArray& a, const QByteArray& b) {
  const int c =
      std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(std::min(a.size(), b.size())));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

int State::compareRows(const Row& a, const Row& b, bool descending) {
  int c = embedded::compareOrderKeys(a.order, b.order);
  if (c == 0) c = compareUtf8(a.id, b.id);
  return descending ? -c : c;
}

bool State::descending(const Listener& l) {
  return l.querySpec.orderBy && l.querySpec.orderBy->direction == Direction::Descending;
}

void State::post(std::uint64_t id, std::optional<QuerySnapshot> snapshot,
                 std::optional<FirestoreException> error) {
  std::weak_ptr<State> weak = weak_from_this();
  QMetaObject::invokeMethod(
      context.get(),
      [weak, id, snapshot = std::move(snapshot), error = std::move(error)]() mutable {
        auto s = weak.lock();
        if (!s) return;
        auto it = s->listeners.find(id);
        if (it == s->listeners.end()) return;
        std::shared_ptr<Listener> l = it->second;  // the callback may remove its own registration
        if (snapshot) {
          if (l->onNext) l->onNext(*std::move(snapshot));  // delivered once: the result is not kept here
        } else {
          s->listeners.erase(id);  // an error ends the listener
          if (l->onError) l->onError(*error);
        }
      },
      Qt::QueuedConnection);
}

void State::deliver(std::uint64_t id, const Listener& l) {
  QuerySnapshot snap;
  snap.docs.reserve(l.rows.size());
  for (const Row& r : l.rows) snap.docs.push_back(r.doc);
  post(id, std::move(snap), std::nullopt);
}

void State::fail(std::uint64_t id, const FirestoreException& e) {
  dirty.erase(id);
  post(id, std::nullopt, e);
}

// Reads the listener's result whole; delivers it when it differs from the last one delivered (`delivered`,
// when its rows have changed since).
void State::evaluate(std::uint64_t id, const std::vector<Row>* delivered) {
  auto it = listeners.find(id);
  if (it == listeners.end()) return;
  releaseHeld();
  std::shared_ptr<Listener> l = it->second;
  l->backgroundToken = 0;  // this reading supersedes one still running on a worker
  try {
    std::vector<Row> rows = query(l->querySpec, l->indexed);
    dirty.erase(id);
    const std::vector<Row>& before = delivered ? *delivered : l->rows;
    const bool same = l->loaded && rows.size() == before.size() &&
                      std::equal(rows.begin(), rows.end(), before.begin(),
                                 [](const Row& a, const Row& b) { return a.doc == b.doc; });
    l->complete = !l->querySpec.limit || static_cast<int>(rows.size()) < *l->querySpec.limit;
    l->rows = std::move(rows);
    if (!same) {
      l->loaded = true;
      deliver(id, *l);
    }
  } catch (const Busy&) {
    dirty.insert(id);  // tried again at the next poll
  } catch (const CheckPending&) {
    waitingForCheck.insert(id);
  } catch (IndexPending& p) {
    dirty.erase(id);  // read when the build ends, not at every poll meanwhile
    waitingForIndex[std::move(p.key)].insert(id);
  } catch (const FirestoreException& e) {
    // Damage met while the file is being checked waits for its verdict: it may lie in what is rebuilt.
    if (checking && e.code() == QLatin1String(code::kDataLoss))
      waitingForCheck.insert(id);
    else
      fail(id, e);
  }
}

// Brings one listener's result in line with a document's new state (`data` empty: deleted) as of commit
// `version`, in memory.
State::Outcome State::applyChange(Listener& l, const QString& path, const std::optional<Map>& data,
                                 std::int64_t version) {
  const bool desc = descending(l);
  auto found = std::find_if(l.rows.begin(), l.rows.end(), [&](const Row& r) { return r.doc.path == path; });
  if (found != l.rows.end() && found->version > version) return Outcome::Unchanged;  // already newer

  std::optional<Row> fresh;
  if (data) {
    if (const std::optional<IndexEntry> e = embedded::indexEntry(l.indexed.shape, *data);
        e && e->eq == l.indexed.eq) {
      fresh.emplace();
      fresh->doc.id = paths::lastSegment(path);
      fresh->doc.path = path;
      fresh->doc.exists = true;
      fresh->doc.data = *data;
      fresh->order = e->order;
      fresh->id = fresh->doc.id.toUtf8();
      fresh->version = version;
    }
  }
  if (found != l.rows.end() && fresh && found->order == fresh->order &&
      found->doc.data == fresh->doc.data) {
    found->version = version;
    return Outcome::Unchanged;
  }
  bool changed = false;
  if (found != l.rows.end()) {
    l.rows.erase(found);
    changed = true;
  }
  if (fresh && (l.complete || (!l.rows.empty() && compareRows(*fresh, l.rows.back(), desc) < 0))) {
    auto at = std::lower_bound(l.rows.begin(), l.rows.end(), *fresh,
                               [desc](const Row& a, const Row& b) { return compareRows(a, b, desc) < 0; });
    l.rows.insert(at, std::move(*fresh));
    changed = true;
    if (l.querySpec.limit && static_cast<int>(l.rows.size()) > *l.querySpec.limit) {
      l.rows.pop_back();
      l.complete = false;
    }
  }
  // A cut result that lost a row needs the next match, which only the file knows.
  if (!l.complete && static_cast<int>(l.rows.size()) < *l.querySpec.limit) return Outcome::ReadAgain;
  return changed ? Outcome::Changed : Outcome::Unchanged;
}

// Applies documents' new states to the live queries on their collections.
void State::applyChanges(const std::vector<Change>& changes) {
  std::vector<std::uint64_t> touched;
  std::vector<std::pair<std::uint64_t, std::vector<Row>>> readAgain;  // with the rows last delivered
  for (auto& [id, l] : listeners) {
    if (!l->loaded || dirty.count(id)) continue;  // its next full reading sees these changes
    bool changed = false;
    bool again = false;
    std::optional<std::vector<Row>> delivered;
    for (const Change& c : changes) {
      if (paths::parentOf(c.path) != l->querySpec.collectionPath) continue;
      // A cut result may have to be read again; what it showed is kept to compare (it is short).
      if (!l->complete && !delivered) delivered = l->rows;
      switch (applyChange(*l, c.path, c.data, c.version)) {
        case Outcome::Unchanged:
          break;
        case Outcome::Changed:
          changed = true;
          break;
        case Outcome::ReadAgain:
          again = true;
          break;
      }
      if (again) break;
    }
    if (again)
      readAgain.emplace_back(id, delivered ? std::move(*delivered) : std::vector<Row>());
    else if (changed)
      touched.push_back(id);
  }
  for (auto id : touched) deliver(id, *listeners.at(id));
  for (auto& [id, rows] : readAgain) evaluate(id, &rows);
}

// Reads what other connections changed since `seenSeq` and applies it; false when the file was busy.
bool State::catchUp() {
  releaseHeld();
  std::int64_t seq = 0;
  std::int64_t pruned = 0;
  std::map<QString, std::optional<StoredDoc>> current;  // changed documents live queries look at
  bool whole = false;
  try {
    ReadTxn read(db);
    seq = lastCommit();
    {
      Stmt st(db, "SELECT value FROM fs_meta WHERE key = 'changes_pruned'");
      if (st.step()) pruned = st.integer(0);
    }
    if (seq == seenSeq) return true;
    if (seenSeq < pruned) {
      whole = true;
    } else {
      std::set<QString> watched;
      for (const auto& [id, l] : listeners) watched.insert(l->querySpec.collectionPath);
      Stmt st(db, "SELECT seq, path FROM fs_changes WHERE seq > ?1 AND seq <= ?2");
      st.bind(1, seenSeq).bind(2, seq);
      std::set<QString> paths;
      while (st.step())
        if (!ownSeqs.count(st.integer(0))) {
          QString path = st.text(1);
          if (watched.count(paths::parentOf(path))) paths.insert(std::move(path));
        }
      for (const QString& path : paths) {
        try {
          current.emplace(path, readStored(path));
        } catch (const FirestoreException& e) {
          if (e.code() != QLatin1String(code::kDataLoss)) throw;
          failCollection(paths::parentOf(path), e);
        }
      }
    }
  } catch (const Busy&) {
    return false;
  } catch (const FirestoreException& e) {
    for (auto& [id, l] : std::map(listeners)) fail(id, e);
    return true;
  }
  seenSeq = seq;
  ownSeqs.erase(ownSeqs.begin(), ownSeqs.upper_bound(seq));
  if (whole) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, l] : listeners) ids.push_back(id);
    for (auto id : ids) evaluate(id);
    return true;
  }
  std::vector<Change> changes;
  changes.reserve(current.size());
  for (auto& [path, doc] : current) {
    if (doc)
      changes.push_back(Change{path, std::move(doc->data), doc->version});
    else  // a deletion read now is the latest state, whatever a listener holds
      changes.push_back(Change{path, std::nullopt, std::numeric_limits<std::int64_t>::max()});
  }
  applyChanges(changes);
  return true;
}

void State::failCollection(const QString& collection, const FirestoreException& e) {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, l] : listeners)
    if (l->querySpec.collectionPath == collection) ids.push_back(id);
  for (auto id : ids) {
    fail(id, e);
    listeners.at(id)->loaded = false;  // nothing more is applied to it before the error ends it
  }
}

// The first live query reads its result whole: nothing older needs catching up with, so the record of
// other clients' commits starts now (else the first notice would read again every document written
// since the file was opened, a damaged one included).
void State::startFromNow() {
  try {
    ReadTxn read(db);
    seenSeq = std::max(seenSeq, lastCommit());
    ownSeqs.clear();
    dataVersion = readDataVersion();
  } catch (const Busy&) {
  } catch (const FirestoreException&) {
  }
}

void State::committed(const Applied& applied) {
  if (closed || applied.seq == 0) return;  // nothing was written
  if (listeners.empty()) {
    // Nothing to keep up to date: a live query started later reads its result whole. Without this the
    // record of this client's own commits would grow for as long as nothing listens.
    seenSeq = std::max(seenSeq, applied.seq);
    ownSeqs.clear();
    return;
  }
  if (applied.seq > seenSeq) ownSeqs.insert(applied.seq);
  applyChanges(applied.changes);
}

void State::poll() {
  pollTimer.reset();
  releaseHeld();
  if (closed || listeners.empty()) return;
  bool caughtUp = true;
  try {
    const std::int64_t v = readDataVersion();
    if (v != dataVersion) {
      caughtUp = catchUp();
      if (caughtUp) dataVersion = v;
    }
  } catch (const Busy&) {
    caughtUp = false;
  } catch (const FirestoreException&) {
  }
  behind = !caughtUp;  // a busy file is read again at the next poll, since data_version stayed unseen
  std::vector<std::uint64_t> ids(dirty.begin(), dirty.end());
  for (auto id : ids) evaluate(id);
  schedulePoll();
}

// True while another client's write will be noticed without polling.
bool State::watching() {
  if (!options.watchWrites) return false;
  if (!writeWatch) {
    std::weak_ptr<State> weak = weak_from_this();
    writeWatch = std::make_unique<embedded::WriteWatch>(file(), [weak] {
      if (auto s = weak.lock()) s->writeNoticed();
    });
  }
  return writeWatch->ensure();
}

void State::writeNoticed() {
  if (closed || listeners.empty()) return;
  settleUntil = clock.now() + std::chrono::duration_cast<timekit::Micros>(settleFor());
  if (pollTimer) {
    scheduler.cancel(*pollTimer);
    pollTimer.reset();
  }
  poll();
}

// Polls every pollInterval while there is something to look for: without a watch of the file, after a
// notice of a write, or while a reading is owed. Idle with a watch, only every idlePollInterval, in case a
// notice was missed (several writes to the file can come as one notice).
void State::schedulePoll() {
  if (pollTimer || closed || listeners.empty()) return;
  const bool idle = watching() && dirty.empty() && !behind && clock.now() >= settleUntil;
  std::weak_ptr<State> weak = weak_from_this();
  pollTimer = scheduler.schedule(idle ? options.idlePollInterval : options.pollInterval, [weak] {
    if (auto s = weak.lock()) s->poll();
  });
}

}  // namespace firestore
