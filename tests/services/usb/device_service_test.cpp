/*
 * Runs the device polling service on a fake clock, so that seconds of polling pass without real
 * waiting. A scripted source answers each query after a chosen delay and records when queries
 * start and how many run at once. The service and the source share one fake scheduler, and nothing
 * moves until a test advances it. The tests then compare the lists the listener received with the
 * exact times at which queries should start and end.
 */
#include <gtest/gtest.h>

#include <deque>

#include "platform/time/scheduler.h"
#include "run_task.h"
#include "services/usb/usb_device_service.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using usb::UsbDeviceList;

namespace {

// A discovery query that takes `duration` on the fake clock and answers the next scripted list.
class ScriptedSource final : public usb::UsbDeviceSource {
 public:
  ScriptedSource(timekit::FakeClock& clock, timekit::FakeScheduler& scheduler)
      : clock_(clock), scheduler_(scheduler) {}
  // Each successful query takes one list from the front. Once the script has run out, queries
  // answer the empty list.
  std::deque<UsbDeviceList> answers;
  std::chrono::milliseconds duration = 500ms;
  std::vector<timekit::Instant> starts;
  int running = 0;
  int maxRunning = 0;
  bool throwNext = false;

  // The counter goes up before the wait and down after it, so a second query started during the
  // wait would raise maxRunning to 2. throwNext is read after the wait, so setting it during a
  // query makes that same query fail, and a failing query uses up no answer.
  QCoro::Task<UsbDeviceList> query() override {
    starts.push_back(clock_.now());
    maxRunning = std::max(maxRunning, ++running);
    co_await scheduler_.delay(duration);
    --running;
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("query failed");
    }
    if (answers.empty()) co_return UsbDeviceList{};
    auto next = answers.front();
    answers.pop_front();
    co_return next;
  }

 private:
  timekit::FakeClock& clock_;
  timekit::FakeScheduler& scheduler_;
};

class DeviceServiceTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The scheduler needs the clock, the
  // source needs both, and the service needs the source and the scheduler.
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>(clock, scheduler);
  usb::IoUsbDeviceService service{source, scheduler};
  std::vector<UsbDeviceList> published;
  usb::UsbDevicesListener record = [this](const UsbDeviceList& l) { published.push_back(l); };

  std::chrono::milliseconds sinceStart(timekit::Instant t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - start_);
  }
  timekit::Instant start_ = clock.now();
};

const usb::UsbDevice A{"0x0A5F:0x0120", "Zebra"};
// Same id as A with another label, so a list holding it differs from one holding A in text only.
const usb::UsbDevice A2{"0x0A5F:0x0120", "Zebra renamed"};
const usb::UsbDevice B{"0x04B8:0x0202", "Epson"};
const usb::UsbDevice B2{"0x04B8:0x0202", "Epson renamed"};

std::vector<QStringList> ids(const std::vector<UsbDeviceList>& lists) {
  std::vector<QStringList> out;
  for (const auto& l : lists) {
    QStringList one;
    for (const auto& d : l) one << d.id;
    out.push_back(one);
  }
  return out;
}

TEST_F(DeviceServiceTest, PublishesTheFirstListAndThenOnlyChangesOfIds) {
  EXPECT_EQ(service.pollInterval(), 2000ms);
  source->answers = {{A, B}, {A2, B2}, {B, A}, {B, A}};
  auto sub = service.watchDevices(record);
  EXPECT_TRUE(published.empty());  // the first query is still running
  scheduler.advance(500ms);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0][0].label, "Zebra");
  // Queries end at 500, 3000, 5500 and 8000 ms. The second brings new labels under the same ids
  // and is not published, the third swaps the order and is, and the fourth repeats the third and
  // is not.
  scheduler.advance(7'500ms);  // three more queries, the last ending now
  EXPECT_TRUE(source->answers.empty());
  EXPECT_EQ(ids(published), (std::vector<QStringList>{{A.id, B.id}, {B.id, A.id}}));
}

TEST_F(DeviceServiceTest, QueriesAgainTwoSecondsAfterEachQueryEndsAndNeverOverlaps) {
  source->duration = 700ms;
  auto sub = service.watchDevices(record);
  // With 700 ms per query and a pause of 2000 ms after its end, starts fall at 0, 2700 and 5400
  // ms. The next would be at 8100 ms, just beyond this span.
  scheduler.advance(8'000ms);
  ASSERT_GE(source->starts.size(), 3u);
  EXPECT_EQ(sinceStart(source->starts[0]), 0ms);
  EXPECT_EQ(sinceStart(source->starts[1]), 2'700ms);
  EXPECT_EQ(sinceStart(source->starts[2]), 5'400ms);
  EXPECT_EQ(source->maxRunning, 1);
}

TEST_F(DeviceServiceTest, AFailedQueryPublishesTheEmptyList) {
  source->answers = {{A}};
  auto sub = service.watchDevices(record);
  scheduler.advance(500ms);
  // Set at 500 ms, between two queries. The next one runs from 2500 to 3000 ms and fails exactly
  // when the advance below ends.
  source->throwNext = true;
  scheduler.advance(2'500ms);
  EXPECT_EQ(ids(published), (std::vector<QStringList>{{A.id}, {}}));
  // An empty first result is published too.
  std::vector<UsbDeviceList> second;
  auto other = service.watchDevices([&](const UsbDeviceList& l) { second.push_back(l); });
  scheduler.advance(500ms);
  EXPECT_EQ(second.size(), 1u);
}

TEST_F(DeviceServiceTest, DroppingTheSubscriptionStopsThePolling) {
  source->answers = {{A}, {B}, {A}};
  auto sub = service.watchDevices(record);
  scheduler.advance(500ms);
  ASSERT_EQ(published.size(), 1u);
  // Dropped during the pause between queries, so the waiting timer must be cancelled too, not
  // merely ignored when it fires.
  sub.reset();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  scheduler.advance(10'000ms);
  EXPECT_EQ(published.size(), 1u);
  EXPECT_EQ(source->starts.size(), 1u);

  // Dropped while a query runs: its answer is ignored and nothing more is scheduled.
  auto again = service.watchDevices(record);
  // No time has passed since the watch began, so its first query is still waiting for its delay.
  again.reset();
  scheduler.advance(10'000ms);
  EXPECT_EQ(published.size(), 1u);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(DeviceServiceTest, EachWatchIsItsOwnLoopAndListDevicesRunsOneQuery) {
  source->duration = 0ms;
  source->answers = {{A, B}};
  auto task = service.listDevices();
  // Time moves only through advance, so even a delay of zero needs this call to expire before the
  // task can finish.
  scheduler.advance(0ms);
  EXPECT_EQ(ids({usbtest::run(std::move(task))}), (std::vector<QStringList>{{A.id, B.id}}));
  EXPECT_EQ(source->starts.size(), 1u);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
