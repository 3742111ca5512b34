#pragma once

// What a list still shows of a document that its record parser refuses: the keys that hold what they
// should, read one by one, and nothing from the others. Never throws.
#include <cstdint>
#include <optional>

#include <QString>

#include "platform/firebase/value.h"

namespace firestore {

// The text under `key`, or "" when it is absent or holds another kind.
inline QString textOrEmpty(const Map& data, const QString& key) {
  const Value* v = data.find(key);
  return v && v->isString() ? v->asString() : QString();
}

// The whole number under `key`, or none when it is absent or holds another kind.
inline std::optional<std::int64_t> integerOrNone(const Map& data, const QString& key) {
  const Value* v = data.find(key);
  return v && v->isInteger() ? std::optional<std::int64_t>(v->asInteger()) : std::nullopt;
}

// True only when `key` holds the bool true.
inline bool isTrue(const Map& data, const QString& key) {
  const Value* v = data.find(key);
  return v && v->isBool() && v->asBool();
}

}  // namespace firestore
