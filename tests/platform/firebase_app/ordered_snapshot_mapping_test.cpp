#include <gtest/gtest.h>

#include "features/templates/data/label_data_fixture.h"
#include "platform/firebase/streams.h"
#include "platform/time/scheduler.h"

using namespace std::chrono_literals;

namespace {

class OrderedMapping : public labeltest::LabelDataTest {
 protected:
  // Maps a result to its size; the empty first result takes a second of the fake scheduler's time.
  cells::Stream<int> slowFirst() {
    timekit::FakeScheduler* s = &scheduler;
    return firestore::mapSnapshotsInOrder<int>(
        query,
        [s](firestore::QuerySnapshot snapshot) -> QCoro::Task<int> { return map(s, std::move(snapshot)); });
  }
  static QCoro::Task<int> map(timekit::FakeScheduler* s, firestore::QuerySnapshot snapshot) {
    if (snapshot.empty()) co_await s->delay(1000ms);
    co_return static_cast<int>(snapshot.size());
  }

  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  firestore::Query query = store().collection("coisas");
};

TEST_F(OrderedMapping, ALaterResultWaitsForTheEarlierOne) {
  labeltest::StreamRecorder<int> mapped(slowFirst());
  labeltest::StreamRecorder<firestore::QuerySnapshot> raw(firestore::snapshots(query));
  ASSERT_TRUE(raw.waitFor(1));
  put("coisas/a", {{"n", 1}});
  ASSERT_TRUE(raw.waitFor(2));
  testsupport::drainEvents();
  EXPECT_TRUE(mapped.events.empty());

  scheduler.advance(1000ms);
  ASSERT_TRUE(mapped.waitFor(2));
  EXPECT_EQ(mapped.valueAt(0), 0);
  EXPECT_EQ(mapped.valueAt(1), 1);
}

TEST_F(OrderedMapping, NothingArrivesAfterCancel) {
  labeltest::StreamRecorder<int> mapped(slowFirst());
  labeltest::StreamRecorder<firestore::QuerySnapshot> raw(firestore::snapshots(query));
  ASSERT_TRUE(raw.waitFor(1));
  testsupport::drainEvents();
  mapped.cancel();
  scheduler.advance(1000ms);
  testsupport::drainEvents();
  EXPECT_TRUE(mapped.events.empty());
}

}  // namespace
