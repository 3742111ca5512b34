#pragma once

// A stored document as the workspace models read it: its id is the last segment of its path, and a missing
// one carries no data.
#include <QString>

#include "platform/firebase/snapshot.h"

namespace workspacetests {

inline firestore::DocumentSnapshot doc(const QString& path, firestore::Map data, bool exists = true) {
  firestore::DocumentSnapshot d;
  d.path = path;
  d.id = path.section('/', -1);
  d.exists = exists;
  if (exists) d.data = std::move(data);
  return d;
}

}  // namespace workspacetests
