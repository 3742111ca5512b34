#pragma once

#include <chrono>
#include <cstdint>

#include <QDateTime>

// Time as the application sees it: UTC instants with microseconds. Code whose behaviour depends on time
// takes a Clock, so tests can run it on a FakeClock.
namespace timekit {

using Micros = std::chrono::microseconds;
using Instant = std::chrono::sys_time<Micros>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override;
  // The process-wide real clock.
  static SystemClock& instance();
};

// Conversions to and from Qt's millisecond date-times.
QDateTime toDateTime(Instant t);  // UTC, microseconds truncated to milliseconds
Instant fromDateTime(const QDateTime& dt);
Instant fromMicrosSinceEpoch(std::int64_t us);
std::int64_t microsSinceEpoch(Instant t);

}  // namespace timekit
