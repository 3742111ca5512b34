/*
 * Reads a timestamp through Map's typed getters, then applies one range check that throws the same
 * TypeError as a wrong kind.
 */
#include "platform/firebase/timestamp_range.h"

#include <string>

namespace firestore {

namespace {

Timestamp inRange(const QString& key, Timestamp t) {
  if (!isInTimestampRange(t))
    throw TypeError("key \"" + key.toStdString() + "\": time " + std::to_string(t.seconds) +
                    " s is outside the years 1 to 9999");
  return t;
}

}  // namespace

bool isInTimestampRange(const Timestamp& t) {
  // Seconds alone decide: both bounds are inclusive, and nanoseconds below a full second cannot
  // carry 253'402'300'799 into the next year.
  return t.seconds >= kMinTimestampSeconds && t.seconds <= kMaxTimestampSeconds;
}

Timestamp requireTimestampInRange(const Map& data, const QString& key) {
  return inRange(key, data.requireTimestamp(key));
}

std::optional<Timestamp> optionalTimestampInRange(const Map& data, const QString& key) {
  const std::optional<Timestamp> t = data.optionalTimestamp(key);
  if (!t) return std::nullopt;
  return inRange(key, *t);
}

}  // namespace firestore
