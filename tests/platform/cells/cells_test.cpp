/*
 * Pins down how cells held by a Container are built, recomputed, listened to and disposed of. A
 * cell's function receives a Ref and through it watches other cells, which makes it run again when
 * they change; notifiers change their own state from inside, and future cells pass from loading to
 * data or an error. Build counters and logs record what ran and in which order. Asynchronous work
 * waits on Pending values that the test completes or fails at a chosen moment, so results can be
 * made to arrive late or after the container is gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "cells_test_support.h"
#include "platform/cells/cells.h"
#include "support/test_support.h"

using cells::AsyncValue;
using cells::Container;
using cells::Ref;
using testing::ElementsAre;

namespace {

// The source of change for most tests here. Its public methods expose setState and ref, which a
// notifier uses from inside. builds counts the runs of build, and start is what the next run
// returns, so changing start has no effect until the notifier is invalidated.
class IntNotifier : public cells::Notifier<int> {
 public:
  int build() override {
    ++builds;
    return start;
  }
  void set(int v) { setState(v); }
  void selfInvalidate() { ref().invalidateSelf(); }
  int builds = 0;
  int start = 0;
};

QString describe(const AsyncValue<int>& v) {
  if (v.isLoading()) return QStringLiteral("loading");
  if (v.hasError()) return QStringLiteral("error:") + v.errorMessage();
  return QStringLiteral("data:") + QString::number(v.value());
}

// ---- dependency tracking and change notification ----

TEST(Cells, WatchersAreRecomputedOnlyWhenWhatTheyWatchReallyChanges) {
  cells::NotifierCell<IntNotifier> source;
  int halfBuilds = 0, labelBuilds = 0;
  cells::Cell<int> half([&](Ref& ref) {
    ++halfBuilds;
    return ref.watch(source) / 2;
  });
  cells::Cell<QString> label([&](Ref& ref) {
    ++labelBuilds;
    return QStringLiteral("half=") + QString::number(ref.watch(half));
  });
  Container c;
  QStringList seen;
  auto sub = c.listen(label, [&](const QString& prev, const QString& next) { seen << prev + "->" + next; });
  // The listener hears nothing about this first value: the log checked at the end starts with the
  // change away from it.
  EXPECT_EQ(c.read(label), "half=0");

  struct Step {
    int set;
    int halfBuilds;
    int labelBuilds;
  };
  // 0 -> 1: half stays 0, label not rebuilt; 1 -> 1: nothing at all; 1 -> 4: both rebuilt.
  const Step steps[] = {{1, 2, 1}, {1, 2, 1}, {4, 3, 2}};
  for (const auto& s : steps) {
    c.notifier(source).set(s.set);
    // The counts are running totals, checked with no read in between, so the recomputation must
    // already have happened inside set. For the last step 4 / 2 gives 2, a new value for half, and
    // so label is built a second time.
    EXPECT_EQ(halfBuilds, s.halfBuilds) << "after set " << s.set;
    EXPECT_EQ(labelBuilds, s.labelBuilds) << "after set " << s.set;
  }
  EXPECT_THAT(seen, ElementsAre("half=0->half=2"));
}

TEST(Cells, RecomputationHappensBeforeControlReturnsToTheEventLoop) {
  cells::NotifierCell<IntNotifier> source;
  cells::Cell<int> doubled([&](Ref& ref) { return ref.watch(source) * 2; });
  Container c;
  std::vector<int> seen;
  auto sub = c.listen(doubled, [&](int v) { seen.push_back(v); });
  // A queued event posted before the change must already see the recomputed value.
  std::vector<int> seenByQueuedEvent;
  // The event copies seen at the moment it runs. It is posted ahead of the change, so if
  // recomputation were itself a queued event it would come second, and the copy would be empty.
  QMetaObject::invokeMethod(
      qApp, [&] { seenByQueuedEvent = seen; }, Qt::QueuedConnection);
  c.notifier(source).set(21);
  EXPECT_THAT(seen, ElementsAre(42));  // no event processed yet
  testsupport::drainEvents();
  EXPECT_THAT(seenByQueuedEvent, ElementsAre(42));
}

TEST(Cells, DiamondIsRecomputedOnceWithConsistentInputs) {
  cells::NotifierCell<IntNotifier> source;
  cells::Cell<int> plusOne([&](Ref& ref) { return ref.watch(source) + 1; });
  cells::Cell<int> timesTen([&](Ref& ref) { return ref.watch(source) * 10; });
  std::vector<std::pair<int, int>> builds;
  cells::Cell<int> sum([&](Ref& ref) {
    // Watched in an order that puts the deeper cell last.
    const int a = ref.watch(plusOne);
    const int b = ref.watch(timesTen);
    builds.emplace_back(a, b);
    return a + b;
  });
  Container c;
  c.read(sum);
  c.notifier(source).set(3);
  // With source at 3 the inputs are 3 + 1 = 4 and 3 * 10 = 30. A pair such as (4, 0) would mean
  // that sum ran after one input was renewed and before the other.
  EXPECT_THAT(builds, ElementsAre(std::pair(1, 0), std::pair(4, 30)));
}

TEST(Cells, ListenersAreToldEveryChangeInRegistrationOrderWithPreviousAndNew) {
  cells::NotifierCell<IntNotifier> source;
  Container c;
  QStringList log;
  auto first = c.listen(source, [&](int prev, int next) {
    // The condition ends the chain: the change to 2 calls this listener again, and then nothing
    // more is set.
    log << QStringLiteral("first %1->%2").arg(prev).arg(next);
    // A change made by a listener is told after the current one, to everybody, in order.
    if (next == 1) c.notifier(source).set(2);
  });
  auto second = c.listen(
      source, [&](int prev, int next) { log << QStringLiteral("second %1->%2").arg(prev).arg(next); });
  EXPECT_TRUE(log.isEmpty()) << "listen does not fire at registration";
  c.notifier(source).set(1);
  // Telling the nested change at once would let the second listener hear 1->2 before 0->1.
  EXPECT_THAT(log, ElementsAre("first 0->1", "second 0->1", "first 1->2", "second 1->2"));

  log.clear();
  first.cancel();
  c.notifier(source).set(3);
  // The previous value is 2, left by the change made inside the first listener, and the cancelled
  // listener stays silent.
  EXPECT_THAT(log, ElementsAre("second 2->3"));
}

TEST(Cells, ListenCanFireImmediatelyWhenAsked) {
  cells::NotifierCell<IntNotifier> source;
  Container c;
  std::vector<std::pair<int, int>> calls;
  cells::ListenOptions options;
  options.fireImmediately = true;
  auto sub = c.listen(
      source, [&](int prev, int next) { calls.emplace_back(prev, next); }, options);
  // There is no earlier value at registration, so the current one, 0, is given as both previous
  // and new.
  EXPECT_THAT(calls, ElementsAre(std::pair(0, 0)));
}

TEST(Cells, CellsAreCreatedOnFirstUseAndKeptUntilTheContainerGoes) {
  int builds = 0;
  // Declared outside the block because the dispose callback writes to it while the container is
  // being destroyed.
  QStringList log;
  cells::Cell<int> cell([&](Ref& ref) {
    ++builds;
    ref.onDispose([&] { log << "disposed"; });
    return 7;
  });
  {
    Container c;
    EXPECT_FALSE(c.contains(cell));
    c.invalidate(cell);  // does not create it
    EXPECT_FALSE(c.contains(cell));
    EXPECT_EQ(c.read(cell), 7);
    EXPECT_EQ(c.read(cell), 7);
    EXPECT_TRUE(c.contains(cell));
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(log.isEmpty());
  }
  EXPECT_THAT(log, ElementsAre("disposed"));
}

TEST(Cells, InvalidateAndRefreshRunOnDisposeBeforeTheNewBuild) {
  QStringList log;
  int n = 0;
  cells::Cell<int> cell([&](Ref& ref) {
    const int build = ++n;
    log << QStringLiteral("build %1").arg(build);
    // build is copied into the callback, which runs after this call has returned and its locals
    // are gone. The number tells which build registered the callback.
    ref.onDispose([&log, build] { log << QStringLiteral("dispose %1").arg(build); });
    return build;
  });
  cells::Cell<int> watcher([&](Ref& ref) { return ref.watch(cell) * 100; });
  Container c;
  EXPECT_EQ(c.read(watcher), 100);
  c.invalidate(cell);
  // The second build is logged before anything is read again: invalidating a cell that another one
  // watches rebuilds it at once.
  EXPECT_THAT(log, ElementsAre("build 1", "dispose 1", "build 2"));
  EXPECT_EQ(c.read(watcher), 200);
  // Unlike invalidate, refresh hands back the newly built value, here the third build.
  EXPECT_EQ(c.refresh(cell), 3);
  EXPECT_THAT(log, ElementsAre("build 1", "dispose 1", "build 2", "dispose 2", "build 3"));
}

TEST(Cells, ListenFromABuildEndsWhenTheCellIsRecomputed) {
  cells::NotifierCell<IntNotifier> source;
  int heard = 0;
  cells::Cell<int> listener([&](Ref& ref) {
    // This is listen and not watch, so a change of source calls the callback without rebuilding
    // the cell. The subscription belongs to the current build and ends with it.
    ref.listen(source, [&](int) { ++heard; });
    return 0;
  });
  Container c;
  c.read(listener);
  c.notifier(source).set(1);
  EXPECT_EQ(heard, 1);
  c.invalidate(listener);  // the rebuilt cell listens once, not twice
  c.notifier(source).set(2);
  // Had the subscription of the first build survived the invalidation, this change would have been
  // heard twice and the total would be 3.
  EXPECT_EQ(heard, 2);
}

// At namespace scope the lambda can name the cell it initialises without capturing it. The name is
// used when the cell is read, by which time the cell has been constructed.
cells::Cell<int> selfWatching([](Ref& ref) { return ref.watch(selfWatching) + 1; });

TEST(Cells, CircularDependencyIsAnErrorNotACrash) {
  Container c;
  EXPECT_THROW(c.read(selfWatching), cells::CellError);
}

TEST(Cells, FailingPlainCellRethrowsOnReadAndRecoversOnRecompute) {
  cells::NotifierCell<IntNotifier> source;
  cells::Cell<int> picky([&](Ref& ref) {
    const int v = ref.watch(source);
    // The watch comes before the throw, so the dependency is known even though the build fails.
    // That is what lets the change to 5 bring the cell back.
    if (v == 0) throw std::runtime_error("zero");
    return v;
  });
  Container c;
  EXPECT_THROW(c.read(picky), std::runtime_error);
  c.notifier(source).set(5);
  EXPECT_EQ(c.read(picky), 5);
}

// ---- notifiers ----

TEST(Cells, NotifierSetsStateFromInsideAndInvalidateSelfRunsBuildAgain) {
  cells::NotifierCell<IntNotifier> source;
  Container c;
  std::vector<int> seen;
  auto sub = c.listen(source, [&](int v) { seen.push_back(v); });
  IntNotifier& n = c.notifier(source);
  n.set(5);
  n.set(5);
  // The second set gives an equal value and is not told, so 5 appears once.
  EXPECT_THAT(seen, ElementsAre(5));
  n.start = 9;
  n.selfInvalidate();
  // The first build came with the listen, the second from selfInvalidate, which runs it at once
  // and picks up the new start value.
  EXPECT_EQ(n.builds, 2);
  EXPECT_EQ(&c.notifier(source), &n) << "the notifier object is kept across builds";
  EXPECT_THAT(seen, ElementsAre(5, 9));
}

// ---- future cells ----

TEST(Cells, FutureCellIsLoadingThenDataOrError) {
  // Declared before the container, and so destroyed after it: the coroutines held by the cells
  // wait on these objects.
  Pending<int> ok, bad;
  cells::FutureCell<int> good([&](Ref&) -> QCoro::Task<int> { co_return co_await ok; });
  cells::FutureCell<int> failing([&](Ref&) -> QCoro::Task<int> { co_return co_await bad; });
  Container c;
  QStringList log;
  auto s1 = c.listen(good, [&](const AsyncValue<int>& v) { log << describe(v); });
  auto s2 = c.listen(failing, [&](const AsyncValue<int>& v) { log << describe(v); });
  EXPECT_TRUE(c.read(good).isLoading());
  // Asking for the value while loading throws a type of its own, which a caller can tell from a
  // failure of the computation, rethrown as it was at the end of this test.
  EXPECT_THROW(c.read(good).value(), cells::ValueNotReady);
  ok.complete(4);
  bad.fail(std::make_exception_ptr(std::runtime_error("Sem rede")));
  // complete and fail resume the waiting coroutine inside the call, so both states are logged
  // without processing events. Loading is absent because it was the state when the listeners were
  // registered.
  EXPECT_THAT(log, ElementsAre("data:4", "error:Sem rede"));
  EXPECT_THROW(c.read(failing).value(), std::runtime_error);
}

TEST(Cells, FutureCellRecomputesOnChangeAndDropsTheResultOfASupersededRun) {
  cells::NotifierCell<IntNotifier> source;
  // Each run keeps a reference to its Pending across the suspension. Holding them by unique_ptr
  // keeps those addresses valid when the vector grows.
  std::vector<std::unique_ptr<Pending<int>>> runs;
  cells::FutureCell<int> slow([&](Ref& ref) -> QCoro::Task<int> {
    // Watching before the first suspension ties the run to source from the start, so a change made
    // while it is still waiting supersedes it.
    const int base = ref.watch(source);
    runs.push_back(std::make_unique<Pending<int>>());
    Pending<int>& p = *runs.back();
    const int extra = co_await p;
    co_return base + extra;
  });
  Container c;
  QStringList log;
  auto sub = c.listen(slow, [&](const AsyncValue<int>& v) { log << describe(v); });
  runs[0]->complete(1);
  c.notifier(source).set(10);  // loading again, a second run starts
  ASSERT_EQ(runs.size(), 2u);
  c.notifier(source).set(20);  // a third run; the second is superseded
  ASSERT_EQ(runs.size(), 3u);
  runs[1]->complete(1000);  // late result of a superseded run: dropped
  runs[2]->complete(2);
  // The third run gives 20 + 2 = 22; the second would have given 10 + 1000. Loading is logged once
  // for the two restarts, since the second of them leaves the state as it was.
  EXPECT_THAT(log, ElementsAre("data:1", "loading", "data:22"));
}

TEST(Cells, AwaitingAFutureCellGivesTheCurrentValueOrTheFirstOne) {
  Pending<int> p;
  cells::FutureCell<int> cell([&](Ref&) -> QCoro::Task<int> { co_return co_await p; });
  cells::FutureCell<int> failing([](Ref&) -> QCoro::Task<int> {
    throw std::runtime_error("falhou");
    // Not reached, but the co_return makes this lambda a coroutine, so the throw is kept in the
    // task and does not leave the call itself.
    co_return 0;
  });
  Container c;
  auto waiting = c.future(cell);
  EXPECT_FALSE(waiting.isReady());
  p.complete(8);
  EXPECT_EQ(testsupport::run(std::move(waiting)), 8);
  EXPECT_EQ(testsupport::run(c.future(cell)), 8);  // current value, at once
  EXPECT_THROW(testsupport::run(c.future(failing)), std::runtime_error);
}

TEST(Cells, WatchFutureMakesTheAwaitingCellDependOnIt) {
  cells::NotifierCell<IntNotifier> source;
  Pending<int> first;
  cells::FutureCell<int> upstream([&](Ref& ref) -> QCoro::Task<int> {
    const int v = ref.watch(source);
    // The first run waits and later gives 1. After the change to 5 the function ends without
    // suspending, so both a slow and an immediate upstream result are covered.
    if (v == 0) co_return co_await first;
    co_return v;
  });
  cells::FutureCell<int> downstream([&](Ref& ref) -> QCoro::Task<int> {
    const int v = co_await ref.watchFuture(upstream);
    co_return v * 2;
  });
  Container c;
  QStringList log;
  auto sub = c.listen(downstream, [&](const AsyncValue<int>& v) { log << describe(v); });
  first.complete(1);
  c.notifier(source).set(5);
  // Downstream gives 1 * 2, then 5 * 2. It passes through loading in between even though upstream
  // had its new value without waiting.
  EXPECT_THAT(log, ElementsAre("data:2", "loading", "data:10"));
}

TEST(Cells, AwaitingACellWhenTheContainerGoesFailsInsteadOfHanging) {
  Pending<int> gate;
  cells::FutureCell<int> gated([&](Ref&) -> QCoro::Task<int> { co_return co_await gate; });
  // The optional lets the task be created inside the block and awaited after the container has
  // been destroyed.
  std::optional<QCoro::Task<int>> waiting;
  {
    Container c;
    waiting.emplace(c.future(gated));
  }
  EXPECT_THROW(testsupport::run(std::move(*waiting)), cells::CellError);
  gate.complete(1);  // the abandoned computation ends quietly
}

// ---- asynchronous notifiers ----

class WorkspaceNotifier : public cells::AsyncNotifier<QString> {
 public:
  // The list belongs to the test and is kept as a plain pointer, so it must outlive the notifier.
  // Each build appends one entry, which makes runs[n] the handle to build number n, counted from
  // 0.
  explicit WorkspaceNotifier(std::vector<std::unique_ptr<Pending<QString>>>* runs) : runs_(runs) {}
  QCoro::Task<QString> build() override {
    runs_->push_back(std::make_unique<Pending<QString>>());
    Pending<QString>& p = *runs_->back();
    QString v = co_await p;
    co_return v;
  }
  void choose(const QString& v) { setData(v); }
  void again() { ref().invalidateSelf(); }

 private:
  std::vector<std::unique_ptr<Pending<QString>>>* runs_;
};

QString describe(const AsyncValue<QString>& v) {
  if (v.isLoading()) return QStringLiteral("loading");
  if (v.hasError()) return QStringLiteral("error:") + v.errorMessage();
  return QStringLiteral("data:") + v.value();
}

TEST(Cells, AsyncNotifierIsLoadingWhileItBuildsAndSetsStateFromInside) {
  std::vector<std::unique_ptr<Pending<QString>>> runs;
  // The notifier needs a constructor argument, so the cell is given a function that makes it.
  cells::AsyncNotifierCell<WorkspaceNotifier> active(
      [&] { return std::make_shared<WorkspaceNotifier>(&runs); });
  Container c;
  QStringList log;
  auto sub = c.listen(active, [&](const AsyncValue<QString>& v) { log << describe(v); });
  EXPECT_TRUE(c.read(active).isLoading());
  runs[0]->complete("alpha");
  c.notifier(active).choose("beta");
  c.notifier(active).choose("beta");  // same value: nobody told
  c.notifier(active).again();         // build runs again: loading until it ends
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(c.read(active).isLoading());
  runs[1]->fail(std::make_exception_ptr(std::runtime_error("lista falhou")));
  // The failed second build replaces the data state with an error; the value chosen earlier does
  // not come back.
  EXPECT_THAT(log, ElementsAre("data:alpha", "data:beta", "loading", "error:lista falhou"));
}

TEST(Cells, AsyncNotifierBuildResultBecomesTheStateEvenAfterASetDuringTheBuild) {
  std::vector<std::unique_ptr<Pending<QString>>> runs;
  cells::AsyncNotifierCell<WorkspaceNotifier> active(
      [&] { return std::make_shared<WorkspaceNotifier>(&runs); });
  Container c;
  c.read(active);
  // Setting data ends the loading state but leaves the running build alone, so its result, when it
  // comes, replaces what was set.
  c.notifier(active).choose("set meanwhile");
  EXPECT_EQ(c.read(active).value(), "set meanwhile");
  runs[0]->complete("built");
  EXPECT_EQ(c.read(active).value(), "built");
}

// ---- families ----

struct VersionKey {
  QString fichelaId;
  QString versionId;
  bool operator==(const VersionKey&) const = default;
  // Orders by fichelaId, then by versionId, using the same two fields as the equality above, so
  // keys that are equal are also equivalent in order.
  bool operator<(const VersionKey& o) const {
    return std::tie(fichelaId, versionId) < std::tie(o.fichelaId, o.versionId);
  }
};

TEST(Cells, FamiliesKeepOneCellPerArgumentComparedByValue) {
  std::map<QString, int> builds;
  cells::FutureFamily<QString, VersionKey> version([&](Ref&, const VersionKey& key) -> QCoro::Task<QString> {
    // Counts builds per key, which shows whether two equal keys shared one cell. The coroutine
    // does not suspend, so its value can be read at once below.
    ++builds[key.fichelaId + "/" + key.versionId];
    co_return key.fichelaId + "@" + key.versionId;
  });
  cells::CellFamily<int, QString> length([](Ref&, const QString& s) { return static_cast<int>(s.size()); });
  Container c;
  EXPECT_EQ(c.read(version(VersionKey{"f1", "v1"})).value(), "f1@v1");
  EXPECT_EQ(c.read(version(VersionKey{QStringLiteral("f") + "1", "v1"})).value(), "f1@v1");  // an equal key
  EXPECT_EQ(c.read(version(VersionKey{"f1", "v2"})).value(), "f1@v2");
  EXPECT_EQ(c.read(length("abc")), 3);
  EXPECT_EQ(c.read(length("abcd")), 4);
  EXPECT_EQ(builds, (std::map<QString, int>{{"f1/v1", 1}, {"f1/v2", 1}}));

  c.refresh(version(VersionKey{"f1", "v1"}));  // refreshes that entry only
  EXPECT_EQ(builds, (std::map<QString, int>{{"f1/v1", 2}, {"f1/v2", 1}}));
}

TEST(Cells, FamilyMemberFutureKeepsItsArgumentAcrossSuspension) {
  Pending<int> gate;
  cells::FutureFamily<QString, QString> echo([&](Ref&, const QString& id) -> QCoro::Task<QString> {
    co_await gate;
    // id is a reference used after the suspension, while the string passed below is a temporary
    // that is gone by then. This works because the family keeps an argument of its own for the
    // member.
    co_return id + "!";
  });
  Container c;
  auto waiting = c.future(echo(QStringLiteral("template-") + QString::number(42)));
  gate.complete(0);
  EXPECT_EQ(testsupport::run(std::move(waiting)), "template-42!");
}

}  // namespace
