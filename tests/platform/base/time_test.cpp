/*
 * Drives timers and coroutine delays by hand on a fake clock, so no test waits in real time. A
 * scheduler is built on a clock; advance moves that clock and runs what falls due on the way,
 * including work scheduled by a callback or by a resumed coroutine.
 */
#include <gtest/gtest.h>

#include <QCoroTask>

#include "platform/time/scheduler.h"

using namespace std::chrono_literals;

namespace {

TEST(FakeScheduler, RunsCallbacksInDueOrderAsTimeAdvances) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  const auto start = clock.now();
  std::vector<int> order;
  std::vector<std::chrono::milliseconds> at;
  auto record = [&](int n) {
    order.push_back(n);
    at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
  };
  scheduler.schedule(300ms, [&] { record(3); });
  scheduler.schedule(100ms, [&] { record(1); });
  const auto cancelled = scheduler.schedule(200ms, [&] { record(2); });
  scheduler.cancel(cancelled);

  scheduler.advance(99ms);
  EXPECT_TRUE(order.empty());
  scheduler.advance(250ms);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  // One advance goes from 99 ms to 349 ms, yet the callbacks read 100 and 300: the clock stands at
  // each due time while its callback runs, and reaches the end of the step afterwards.
  EXPECT_EQ(at, (std::vector<std::chrono::milliseconds>{100ms, 300ms}));
  EXPECT_EQ(clock.now() - start, std::chrono::microseconds(349'000));
}

TEST(FakeScheduler, CallbackScheduledWhileAdvancingRunsWhenDueInTheSameAdvance) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  int runs = 0;
  std::function<void()> again = [&] {
    // Captured by reference, the function can schedule itself again, so it must outlive the
    // advance. It runs at 100, 200 and 300 ms; the third run makes the count 3 and schedules
    // nothing more.
    if (++runs < 3) scheduler.schedule(100ms, again);
  };
  scheduler.schedule(100ms, again);
  scheduler.advance(1s);
  EXPECT_EQ(runs, 3);
}

QCoro::Task<int> waitTwice(timekit::Scheduler& s, int& step) {
  step = 1;
  co_await s.delay(300ms);
  step = 2;
  co_await s.delay(600ms);
  step = 3;
  co_return 7;
}

TEST(FakeScheduler, DrivesCoroutineDelays) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  int step = 0;
  auto task = waitTwice(scheduler, step);
  // The coroutine runs up to its first delay when called, before anything awaits the task.
  EXPECT_EQ(step, 1);
  scheduler.advance(299ms);
  EXPECT_EQ(step, 1);
  scheduler.advance(1ms);
  EXPECT_EQ(step, 2);
  scheduler.advance(600ms);
  EXPECT_EQ(step, 3);
  EXPECT_EQ(scheduler.requestedDelays(), (std::vector<std::chrono::milliseconds>{300ms, 600ms}));
}

}  // namespace
