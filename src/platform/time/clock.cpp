/*
 * Reads the system clock in whole microseconds and converts instants to and from raw counts and Qt
 * date-times.
 */
#include "platform/time/clock.h"

namespace timekit {

Instant SystemClock::now() const {
  return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

std::int64_t microsSinceEpoch(Instant t) { return t.time_since_epoch().count(); }

Instant fromMicrosSinceEpoch(std::int64_t us) { return Instant(Micros(us)); }

QDateTime toDateTime(Instant t) {
  const std::int64_t us = microsSinceEpoch(t);
  // Floor division keeps instants before 1970 on the right millisecond.
  std::int64_t ms = us / 1000;
  // Division rounds toward zero: -1500 us gives -1 with remainder -500, and the decrement makes it
  // -2 ms.
  if (us % 1000 < 0) --ms;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

Instant fromDateTime(const QDateTime& dt) { return fromMicrosSinceEpoch(dt.toMSecsSinceEpoch() * 1000); }

}  // namespace timekit
