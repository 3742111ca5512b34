#pragma once

// The keys the embedded store's query indexes are made of, computed the same way for a row stored in SQL and
// for a document checked in memory, so a live query kept up to date in memory orders and filters exactly as
// the SQL query that started it.
//
// An index serves one query shape of one collection group (the last segment of the collection path: every
// "versions" collection shares one): equality filters on some keys and an ordering key (or none, then
// documents come by id). Each document that has all those keys has one entry:
//   eq    the equality key: the filter keys' values, each as `equalityKey` gives it, in the order of the
//         sorted filter keys
//   rank  the kind of the ordering value in Firestore's order (null 0, bool 1, NaN 2, number 3, timestamp 4,
//         text 5, list 8, map 9); 0 without an ordering key
//   val   the ordering value in a form SQL compares the Firestore way (whole and floating-point numbers
//         numerically, so 8 equals 8.0; text by UTF-8 bytes, which is code-point order; timestamps as 12
//         big-endian bytes with the sign bit flipped; lists and maps as their encoding); 0 for null, NaN and
//         without an ordering key
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/firebase/firestore.h"
#include "platform/firebase/sqlite/value.h"

namespace firestore::embedded {

using SqlText = sqlite::Text;
using SqlValue = sqlite::Value;

// SQLite's order of values: NULL, numbers (whole and floating-point compared exactly), text (bytes), blobs.
int compareSql(const SqlValue& a, const SqlValue& b);

struct OrderKey {
  int rank = 0;
  SqlValue val = std::int64_t{0};
  friend bool operator==(const OrderKey&, const OrderKey&) = default;
};

// The ordering form of a value. Throws "invalid-argument" for a server-timestamp placeholder.
OrderKey orderKey(const Value& v);
int compareOrderKeys(const OrderKey& a, const OrderKey& b);

// Bytes that are equal exactly when Firestore's equality holds: 8 and 8.0 alike, NaN equal to NaN, maps
// whatever the order of their keys. Self-delimiting, so keys of several values can be joined.
void appendEqualityKey(QByteArray& out, const Value& v);

// One query shape of one collection group.
struct IndexShape {
  QString group;        // collection id
  QStringList filters;  // filter keys, sorted (a key filtered twice appears twice)
  QString orderBy;      // empty: by document id
  friend bool operator==(const IndexShape&, const IndexShape&) = default;
};

struct IndexEntry {
  QByteArray eq;
  OrderKey order;
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// A query as an index answers it: its shape and the equality key it looks for.
struct IndexedQuery {
  IndexShape shape;
  QByteArray eq;
};
IndexedQuery indexedQuery(const QuerySpec& querySpec);

// The entry of a document in an index of `shape`, or nothing when it lacks one of the keys.
std::optional<IndexEntry> indexEntry(const IndexShape& shape, const Map& data);

// The stored form of a shape's filter keys (an encoded list of texts).
QByteArray encodeFilterKeys(const QStringList& keys);
QStringList decodeFilterKeys(const QByteArray& bytes);

}  // namespace firestore::embedded
