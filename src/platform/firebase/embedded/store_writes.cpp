#include <algorithm>
#include <map>

#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/embedded/store_state.h"

namespace firestore {

using namespace embedded;
using State = EmbeddedFirestore::State;

namespace {

bool holdsServerTimestamp(const Value& v) {
  if (v.isServerTimestamp()) return true;
  if (v.isMap())
    for (const auto& [k, e] : v.asMap())
      if (holdsServerTimestamp(e)) return true;
  return false;  // a list holds no placeholder (refused at write)
}

Value resolveServerTimestamps(const Value& v, const Timestamp& now) {
  if (v.isServerTimestamp()) return Value(now);
  if (v.isMap() && holdsServerTimestamp(v)) {  // a map without one is kept as it is, not copied
    Map out;
    out.reserve(v.asMap().size());
    for (const auto& [k, e] : v.asMap()) out.set(k, resolveServerTimestamps(e, now));
    return Value(std::move(out));
  }
  return v;  // a list holds no placeholder (refused at write)
}

Map resolveMap(const Map& m, const Timestamp& now) { return resolveServerTimestamps(Value(m), now).asMap(); }

// Firestore's merge: keys given replace their values; a non-empty map given over a stored map merges key by
// key; every other key stays where it was. Both sides are within the nesting limit, so is the result.
Map mergeInto(Map target, const Map& changes, const Timestamp& now) {
  for (const auto& [k, v] : changes) {
    const Value* old = target.find(k);
    if (v.isMap() && !v.asMap().isEmpty() && old && old->isMap())
      target.set(k, Value(mergeInto(old->asMap(), v.asMap(), now)));
    else
      target.set(k, resolveServerTimestamps(v, now));
  }
  return target;
}

}  // namespace

// Applies `writes` in one transaction; with `reads`, first checks that none of those documents changed.
// Its statements say OR ROLLBACK: any failure ends the whole transaction anyway, and so SQLite keeps no
// journal per statement (which cost more than the writes themselves).
Applied State::apply(const std::vector<Write>& writes, const std::map<QString, std::int64_t>* reads,
                     bool held) {
  requireChecked();
  WriteTxn txn = beginWrite(held);
  // Held: the reads were made in the snapshot that has just become this write transaction, which SQLite
  // grants only while no other connection has written since; their versions cannot have moved.
  if (reads && !held) {
    for (const auto& [path, version] : *reads) {
      Stmt st(db, "SELECT version FROM fs_documents WHERE path = ?1");
      st.bind(1, path);
      const std::int64_t now = st.step() ? st.integer(0) : 0;
      if (now != version)
        throw FirestoreException(
            code::kAborted, QStringLiteral("The document %1 changed while the transaction ran.").arg(path));
    }
  }
  Applied out;
  if (writes.empty()) {
    // Nothing changes, so no commit is counted: the reads were checked, which is all it had to do.
    txn.commit();
    return out;
  }
  std::optional<std::int64_t> generation;
  const std::optional<std::uint32_t> fileVersion = db.fileVersion();
  if (fileVersion && fileVersion == lastOwnCommit.fileVersion &&
      lastOwnCommit.indexGeneration == indexGeneration && indexGeneration >= 0) {
    // Nobody has committed since this client's last commit, whose counters are known.
    out.seq = lastOwnCommit.seq + 1;
    generation = indexGeneration;
  } else {
    // lastCommit() and the index counter in one statement.
    Stmt st(db, "SELECT " MARVILO_LAST_COMMIT_SQL
                   ", (SELECT value FROM fs_meta WHERE key = 'index_generation')");
    if (!st.step() || st.isNull(0)) throw damaged(file(), QStringLiteral("its commit counter is missing"));
    out.seq = st.integer(0) + 1;
    if (!st.isNull(1)) generation = st.integer(1);
  }
  refreshIndexes(generation);
  const timekit::Instant nowInstant = clock.now();
  const Timestamp now = Timestamp::fromInstant(nowInstant);
  const std::int64_t nowMicros = timekit::microsSinceEpoch(nowInstant);

  std::map<QString, std::size_t> slot;  // path -> its change in out.changes
  for (const Write& w : writes) {
    const QString collection = paths::parentOf(w.path);
    const QString id = paths::lastSegment(w.path);
    std::optional<Map> data;
    switch (w.kind) {
      case Write::Kind::Delete:
        break;
      case Write::Kind::Set:
        // Replaces the document whole: what was stored is never read, so a damaged one can be replaced.
        data = resolveMap(w.data, now);
        break;
      case Write::Kind::Merge: {
        std::optional<StoredDoc> old = readStored(w.path);
        data = mergeInto(old ? std::move(old->data) : Map(), w.data, now);
        break;
      }
      case Write::Kind::Update: {
        std::optional<StoredDoc> old = readStored(w.path);
        if (!old)
          throw FirestoreException(code::kNotFound,
                                   QStringLiteral("No document to update: %1").arg(w.path));
        data = std::move(old->data);
        for (const auto& [k, v] : w.data) data->set(k, resolveServerTimestamps(v, now));
        break;
      }
    }
    if (data) {
      if (documentSize(w.path, *data) > kMaxDocumentSize)
        throw FirestoreException(code::kInvalidArgument,
                                 QStringLiteral("The document %1 would be larger than %2 bytes.")
                                     .arg(w.path)
                                     .arg(kMaxDocumentSize));
      Stmt(db,
           "INSERT OR ROLLBACK INTO fs_documents (path, collection, id, data, version, create_time, "
           "update_time)"
           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT (path) DO UPDATE SET data = excluded.data,"
           " version = excluded.version, update_time = excluded.update_time")
          .bind(1, w.path)
          .bind(2, collection)
          .bind(3, id)
          .bind(4, embedded::encodeDocument(*data))
          .bind(5, out.seq)
          .bind(6, nowMicros)
          .run();
    } else {
      Stmt(db, "DELETE FROM fs_documents WHERE path = ?1").bind(1, w.path).run();
    }
    updateEntries(collection, id, data ? &*data : nullptr);
    auto [it, added] = slot.emplace(w.path, out.changes.size());
    if (added) {
      out.changes.push_back(Change{w.path, std::move(data), out.seq});
      Stmt(db, "INSERT OR ROLLBACK INTO fs_changes (seq, path) VALUES (?1, ?2)")
          .bind(1, out.seq)
          .bind(2, w.path)
          .run();
    } else {
      out.changes[it->second].data = std::move(data);
    }
  }
  const std::int64_t kept = std::max<std::int64_t>(options.changesKept, 1);
  if (out.seq % std::max<std::int64_t>(kept / 16, 1) == 0 && out.seq > kept) {
    const std::int64_t through = out.seq - kept;
    Stmt(db, "DELETE FROM fs_changes WHERE seq <= ?1").bind(1, through).run();
    Stmt(db, "UPDATE fs_meta SET value = ?1 WHERE key = 'changes_pruned'").bind(1, through).run();
  }
  lastOwnCommit = {};
  txn.commit();
  lastOwnCommit = OwnCommit{out.seq, indexGeneration, db.fileVersion()};
  return out;
}

}  // namespace firestore
