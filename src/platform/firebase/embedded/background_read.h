#pragma once

// A live query's whole first reading on a worker thread, on a read-only connection of its own, so that a large
// result (tens of thousands of documents) is read and decoded without holding the UI thread. The reading is
// one read transaction: the commit it reflects (`seq`) is read in it too, so the store can bring the result
// up to date with what was committed meanwhile. Any failure is reported only as such: the store then reads
// the query again itself, which reports it the way every other reading does.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/firebase/embedded/index_keys.h"
#include "platform/firebase/snapshot.h"

namespace firestore::embedded {

struct ReadRow {
  DocumentSnapshot doc;
  OrderKey order;
  QByteArray id;  // UTF-8
  std::int64_t version = 0;
};

struct BackgroundRows {
  bool ok = false;
  std::int64_t seq = 0;  // the last commit the rows reflect
  std::vector<ReadRow> rows;
};

struct BackgroundQuery {
  QByteArray file;         // the database file, encoded for the system
  std::string seqSql;      // gives the last commit and the counter of index definitions
  std::string sql;         // the query: ?1 collection, ?2 index, ?3 equality key, ?4 limit (when bound)
  QString collection;
  std::int64_t index = 0;  // 0: not an indexed query (?2 and ?3 unbound)
  // The counter of index definitions `index` was known under: under another (the repair at open made the
  // index tables again) its entries are not this index's, and the reading fails.
  std::int64_t indexGeneration = 0;
  IndexedQuery indexed;
  std::optional<int> limit;
};

// Runs `q` on the global thread pool; `done` gets the result (or ok = false), on the worker thread.
void readInBackground(BackgroundQuery q, std::function<void(BackgroundRows)> done);

}  // namespace firestore::embedded
