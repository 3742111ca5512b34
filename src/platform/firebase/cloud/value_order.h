#pragma once

// Cloud Firestore's total order of values, which the cloud store needs to order a live query's documents
// itself (the server sends a query's documents as changes, not as an ordered list).
#include <QString>

#include "platform/firebase/value.h"

namespace firestore::cloud {

// Negative, zero or positive as `a` sorts before, with or after `b`: kinds in the order null, bool, numbers,
// timestamp, text, list, map; whole and floating-point numbers by value together (8 == 8.0, NaN first);
// text by Unicode code point (UTF-8 byte order); lists element by element, then by length; maps by their keys
// in sorted order, key then value, then by size.
int compareValues(const Value& a, const Value& b);

// Document ids the way Firestore orders document names: by code point.
int compareIds(const QString& a, const QString& b);

}  // namespace firestore::cloud
