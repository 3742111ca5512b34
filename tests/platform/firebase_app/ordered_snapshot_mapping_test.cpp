#include <gtest/gtest.h>

#include "features/templates/data/label_data_fixture.h"
#include "platform/firebase/streams.h"
#include "platform/time/scheduler.h"

using namespace std::chrono_literals;

namespace {

class OrderedMapping : public labeltest::LabelDataTest {
 protected:
  // Maps a result to its size, noting each size it maps; the empty first result takes a second of the fake
  // scheduler's time.
  cells::Stream<int> slowFirst() { return slowFirst(query); }
  cells::Stream<int> slowFirst(firestore::Query over) {
    timekit::FakeScheduler* s = &scheduler;
    std::vector<int>* seen = &mappedSizes;
    return firestore::mapSnapshotsInOrder<int>(
        std::move(over), [s, seen](firestore::QuerySnapshot snapshot) -> QCoro::Task<int> {
          return map(s, seen, std::move(snapshot));
        });
  }
  static QCoro::Task<int> map(timekit::FakeScheduler* s, std::vector<int>* seen,
                              firestore::QuerySnapshot snapshot) {
    seen->push_back(static_cast<int>(snapshot.size()));
    if (snapshot.empty()) co_await s->delay(1000ms);
    co_return static_cast<int>(snapshot.size());
  }

  std::vector<int> mappedSizes;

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

// While the first result is mapped, two changes and then a failure of the query arrive. The first change,
// replaced by the second before its turn, is never mapped; the failure is not skipped and comes last.
TEST_F(OrderedMapping, AWaitingResultReplacedByANewerOneIsSkippedAndAnErrorKeepsItsPlace) {
  labeltest::StreamRecorder<int> mapped(slowFirst(faults->collection("coisas")));
  labeltest::StreamRecorder<firestore::QuerySnapshot> raw(firestore::snapshots(query));
  ASSERT_TRUE(raw.waitFor(1));
  put("coisas/a", {{"n", 1}});
  ASSERT_TRUE(raw.waitFor(2));
  put("coisas/b", {{"n", 2}});
  ASSERT_TRUE(raw.waitFor(3));
  testsupport::drainEvents();
  faults->breakListeners("coisas", "unavailable");
  testsupport::drainEvents();
  EXPECT_TRUE(mapped.events.empty());

  scheduler.advance(1000ms);
  ASSERT_TRUE(mapped.waitFor(3));
  testsupport::drainEvents();
  EXPECT_EQ(mappedSizes, (std::vector<int>{0, 2}));
  ASSERT_EQ(mapped.events.size(), 3u);
  EXPECT_EQ(mapped.valueAt(0), 0);
  EXPECT_EQ(mapped.valueAt(1), 2);
  EXPECT_TRUE(mapped.isError(2));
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
