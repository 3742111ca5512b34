/*
 * Runs callbacks after a delay, on real Qt timers or on a fake clock moved by hand. Both
 * schedulers keep pending callbacks in a map and take an entry out before calling it, so a
 * callback may schedule or cancel others, and cancelling an id that has run does nothing.
 * Scheduler::delay is built on schedule, so a coroutine's wait follows the same path.
 */
#include "platform/time/scheduler.h"

#include <unordered_map>

#include <QTimer>

namespace timekit {

namespace {

// Suspends even for a zero delay; the scheduled callback resumes the coroutine.
struct DelayAwaiter {
  Scheduler& scheduler;
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    scheduler.schedule(delay, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<void> Scheduler::delay(std::chrono::milliseconds d) { co_await DelayAwaiter{*this, d}; }

struct QtScheduler::Impl {
  TimerId next = 1;
  std::unordered_map<TimerId, QTimer*> timers;
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {}

QtScheduler::~QtScheduler() {
  for (auto& [id, timer] : impl_->timers) delete timer;
}

Scheduler::TimerId QtScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  const TimerId id = impl_->next++;
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  // Coarse timers may fire a few percent early; waits here are minimums.
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    // Deletion is deferred because this timer is still emitting timeout and its connection holds
    // fn.
    it->second->deleteLater();
    impl_->timers.erase(it);
    fn();
  });
  impl_->timers.emplace(id, timer);
  timer->start(delay);
  return id;
}

void QtScheduler::cancel(TimerId id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  impl_->timers.erase(it);
}

QtScheduler& QtScheduler::instance() {
  static QtScheduler scheduler;
  return scheduler;
}

Scheduler::TimerId FakeScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  const TimerId id = next_++;
  requested_.push_back(delay);
  // The id in the key keeps callbacks with the same due time apart and in the order they were
  // scheduled.
  timers_.emplace(Key{clock_.now() + std::chrono::duration_cast<Micros>(delay), id}, std::move(fn));
  return id;
}

void FakeScheduler::cancel(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

void FakeScheduler::advance(std::chrono::milliseconds d) {
  const Instant target = clock_.now() + std::chrono::duration_cast<Micros>(d);
  // The first entry is looked up afresh each round: in advance(100 ms), a callback due at 40 that
  // schedules another 50 later gets it run at 90, while one 70 later stays pending at 110.
  while (!timers_.empty() && timers_.begin()->first.due <= target) {
    auto node = timers_.extract(timers_.begin());
    clock_.set(node.key().due);
    node.mapped()();
  }
  clock_.set(target);
}

int FakeScheduler::runAll() {
  int ran = 0;
  while (!timers_.empty()) {
    auto node = timers_.extract(timers_.begin());
    // An entry that is already overdue must not turn the clock back.
    if (node.key().due > clock_.now()) clock_.set(node.key().due);
    node.mapped()();
    ++ran;
  }
  return ran;
}

}  // namespace timekit
