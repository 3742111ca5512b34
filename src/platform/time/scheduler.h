#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QCoroTask>

#include "platform/time/clock.h"

namespace timekit {

// Runs callbacks after a delay on the UI thread. Code that waits (polling, retries, back-off) takes a
// Scheduler, so tests drive the waits with a FakeScheduler instead of sleeping.
class Scheduler {
 public:
  using TimerId = std::uint64_t;
  virtual ~Scheduler() = default;

  // Calls fn once after at least `delay`. The id can cancel it until it has run.
  virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;

  // A coroutine wait of at least `delay`.
  QCoro::Task<void> delay(std::chrono::milliseconds delay);
};

// Qt's precise timers on the current thread's event loop.
class QtScheduler final : public Scheduler {
 public:
  QtScheduler();
  ~QtScheduler() override;
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  static QtScheduler& instance();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A clock that only moves when told to.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Instant start = Instant(Micros(1'767'225'600'000'000)))  // 2026-01-01T00:00:00Z
      : now_(start) {}
  Instant now() const override { return now_; }
  void set(Instant t) { now_ = t; }
  void advance(Micros d) { now_ += d; }

 private:
  Instant now_;
};

// Runs due callbacks, in due-time order, as a test advances its FakeClock.
class FakeScheduler final : public Scheduler {
 public:
  explicit FakeScheduler(FakeClock& clock) : clock_(clock) {}
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  // Moves the clock forward by `d`, running each callback that falls due on the way at its due time.
  void advance(std::chrono::milliseconds d);
  // Runs callbacks until none is left (for callbacks that schedule no more); returns how many ran.
  int runAll();
  std::size_t pendingCount() const { return timers_.size(); }
  // Delays of the callbacks as they were scheduled, in order: lets a test check the waits themselves.
  const std::vector<std::chrono::milliseconds>& requestedDelays() const { return requested_; }

 private:
  struct Key {
    Instant due;
    TimerId id;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
  };
  FakeClock& clock_;
  TimerId next_ = 1;
  std::map<Key, std::function<void()>> timers_;
  std::vector<std::chrono::milliseconds> requested_;
};

}  // namespace timekit
