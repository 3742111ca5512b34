#pragma once

// Stored documents as the models read them: a document's id is the last segment of its path, and a missing
// one carries no data. with/without give a copy of a document's data with one field changed or dropped.
#include <QString>

#include "platform/firebase/snapshot.h"

namespace testsupport {

inline firestore::DocumentSnapshot doc(const QString& path, firestore::Map data, bool exists = true) {
  firestore::DocumentSnapshot d;
  d.path = path;
  d.id = path.section('/', -1);
  d.exists = exists;
  if (exists) d.data = std::move(data);
  return d;
}

inline firestore::Map without(firestore::Map m, const QString& key) {
  m.remove(key);
  return m;
}

inline firestore::Map with(firestore::Map m, const QString& key, firestore::Value v) {
  m.set(key, std::move(v));
  return m;
}

}  // namespace testsupport
