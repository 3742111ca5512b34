#pragma once

#include <QStringList>

#include "platform/firebase/value.h"

namespace fichelas {

// The tag rule shared by every place that edits, stores or reads tags.
inline constexpr int kFichelaTagMaxLength = 32;  // UTF-16 code units
inline constexpr int kFichelaMaxTags = 20;

// Trimmed and lower-cased; 1 to 32 code units; first occurrence wins, in order; at most 20 (later texts are
// not looked at).
QStringList normalizeFichelaTags(const QStringList& texts);

// A stored list reads as the normalised text forms of its elements; anything else gives no tags.
QStringList parseFichelaTagsFromFirestore(const firestore::Value& stored);

}  // namespace fichelas
