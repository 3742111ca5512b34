#pragma once

#include <vector>

#include <QString>

#include "platform/firebase/value.h"

namespace firestore {

// A document as read: whether it exists and, when it does, its id and data. `path` is the full path
// ("templates/abc/versions/def").
struct DocumentSnapshot {
  QString id;
  QString path;
  bool exists = false;
  Map data;  // empty when the document does not exist
  // True while the snapshot holds a local write that the store has not committed; such a snapshot may show
  // a server-timestamp key as null.
  bool hasPendingWrites = false;

  // The data of a document that must exist; a record parser's read of a missing document fails with a
  // TypeError naming its path.
  const Map& requireData() const {
    if (!exists) throw TypeError("document " + path.toStdString() + " does not exist");
    return data;
  }

  friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

// The result of a query: the matching documents in the query's order.
struct QuerySnapshot {
  std::vector<DocumentSnapshot> docs;
  // Only the first rows of the result, handed over early to a live query that asked for them
  // (`QuerySpec::earlyPage`); the whole result follows.
  bool partial = false;

  bool empty() const { return docs.empty(); }
  std::size_t size() const { return docs.size(); }
  friend bool operator==(const QuerySnapshot&, const QuerySnapshot&) = default;
};

}  // namespace firestore
