#pragma once

// Stored times as record parsers read them. Cloud Firestore keeps times from 0001-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999999999Z; a stored time outside that range (only a damaged or hand-edited file holds
// one) cannot be converted to a date-time without overflowing, so parsers refuse it like a value of another
// type.
#include <cstdint>
#include <optional>

#include <QString>

#include "platform/firebase/value.h"

namespace firestore {

inline constexpr std::int64_t kMinTimestampSeconds = -62'135'596'800;  // 0001-01-01T00:00:00Z
inline constexpr std::int64_t kMaxTimestampSeconds = 253'402'300'799;  // 9999-12-31T23:59:59Z

bool isInTimestampRange(const Timestamp& t);

// As Map::requireTimestamp / optionalTimestamp, and a time outside the range throws TypeError too.
Timestamp requireTimestampInRange(const Map& data, const QString& key);
std::optional<Timestamp> optionalTimestampInRange(const Map& data, const QString& key);

}  // namespace firestore
