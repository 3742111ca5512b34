#pragma once

#include <optional>

#include <QString>

#include "platform/firebase/firestore.h"

namespace templates {

// The document `id` of `collection`, or none when the id cannot name a document (empty, holding "/", "."
// or ".."): such a document cannot exist, so reads of it give "not found" rather than a store error.
inline std::optional<firestore::DocumentReference> documentIn(
    const firestore::CollectionReference& collection, const QString& id) {
  try {
    return collection.doc(id);
  } catch (const firestore::FirestoreException& e) {
    if (e.code() == QLatin1String(firestore::code::kInvalidArgument)) return std::nullopt;
    throw;
  }
}

}  // namespace templates
