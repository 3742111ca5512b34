/*
 * Checks the path of live data from a stream to a widget. A StreamController queues events for its
 * subscribers, a stream cell turns them into loading, data or error states, and cells, listeners
 * and widgets follow those states. The tests count subscriptions and cancellations to show when a
 * cell holds its stream. Disposal runs on a fake scheduler, so keep-alive periods pass without
 * waiting. Stream events need the event loop, hence the drainEvents calls between adding a value
 * and checking for it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "platform/cells/cells.h"
#include "platform/cells/widget_binding.h"
#include "platform/time/scheduler.h"
#include "support/test_support.h"

using cells::AsyncValue;
using cells::Container;
using cells::Ref;
using cells::Stream;
using cells::StreamController;
using testing::ElementsAre;

namespace {

QString describe(const AsyncValue<int>& v) {
  if (v.isLoading()) return QStringLiteral("loading");
  if (v.hasError()) return QStringLiteral("error:") + v.errorMessage();
  return QStringLiteral("data:") + QString::number(v.value());
}

// ---- AsyncValue ----

TEST(AsyncValue, EqualityIsByValueForDataAndByIdentityForErrors) {
  // Two exceptions with the same text but separate objects: the cases below compare each with
  // itself and with the other.
  const auto e1 = std::make_exception_ptr(std::runtime_error("x"));
  const auto e2 = std::make_exception_ptr(std::runtime_error("x"));
  struct Case {
    const char* name;
    AsyncValue<int> a, b;
    bool equal;
  };
  const Case cases[] = {
      {"loading/loading", AsyncValue<int>::loading(), AsyncValue<int>::loading(), true},
      {"same data", AsyncValue<int>::data(1), AsyncValue<int>::data(1), true},
      {"other data", AsyncValue<int>::data(1), AsyncValue<int>::data(2), false},
      {"same error object", AsyncValue<int>::error(e1), AsyncValue<int>::error(e1), true},
      {"equal text, other error", AsyncValue<int>::error(e1), AsyncValue<int>::error(e2), false},
      {"loading/data", AsyncValue<int>::loading(), AsyncValue<int>::data(0), false},
      {"data/error", AsyncValue<int>::data(0), AsyncValue<int>::error(e1), false},
  };
  // Loading and data(0) must differ although 0 is also the default int, and errors with equal text
  // still count as a change.
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

TEST(AsyncValue, ValueRethrowsTheErrorAndCarriesItsSentence) {
  const auto v = AsyncValue<int>::error(std::runtime_error("Template não encontrado"));
  EXPECT_EQ(v.errorMessage(), QString::fromUtf8("Template não encontrado"));
  EXPECT_THROW(v.value(), std::runtime_error);
  // These two do not throw on an error state: one gives a null pointer, the other the fallback
  // passed in. Only value() rethrows.
  EXPECT_EQ(v.valueOrNull(), nullptr);
  EXPECT_EQ(v.valueOr(3), 3);
  EXPECT_TRUE(AsyncValue<void>::data().hasValue());
}

// ---- Stream ----

TEST(Stream, EventsArriveQueuedInOrderAndStopAtCancel) {
  StreamController<int> controller;
  QStringList log;
  auto sub =
      controller.stream().listen([&](int v) { log << QString::number(v); },
                                 [&](const std::exception_ptr& e) { log << "error:" + cells::errorText(e); });
  controller.add(1);
  controller.addError(std::make_exception_ptr(std::runtime_error("boom")));
  controller.add(2);
  EXPECT_TRUE(log.isEmpty()) << "never delivered inside add()";
  testsupport::drainEvents();
  // Data and errors share one queue, so the error keeps its place between the two values, and it
  // does not end the stream.
  EXPECT_THAT(log, ElementsAre("1", "error:boom", "2"));
  controller.add(3);
  // The 3 is already queued at this point, so cancel has to stop deliveries under way as well as
  // later ones.
  sub.cancel();
  testsupport::drainEvents();
  EXPECT_THAT(log, ElementsAre("1", "error:boom", "2")) << "an event already queued is dropped after cancel";
}

TEST(Stream, ReplayLatestGivesANewSubscriberTheCurrentValueFirst) {
  StreamController<QString> auth(StreamController<QString>::Replay::Latest);
  // Added before anybody subscribes. Without Replay::Latest the subscriber below would have no way
  // to learn of it.
  auth.add("ana");
  QStringList log;
  auto sub = auth.stream().listen([&](const QString& v) { log << v; });
  auth.add("bia");
  testsupport::drainEvents();
  EXPECT_THAT(log, ElementsAre("ana", "bia"));
}

TEST(Stream, MapTransformsDataAndTurnsThrowsIntoErrors) {
  StreamController<int> source;
  auto mapped = source.stream().map([](int v) {
    // The exception takes the place of this one value as an error event. The mapping carries on,
    // and the 2 after it still arrives as 20.
    if (v < 0) throw std::runtime_error("negativo");
    return v * 10;
  });
  QStringList log;
  auto sub = mapped.listen([&](int v) { log << QString::number(v); },
                           [&](const std::exception_ptr& e) { log << "error:" + cells::errorText(e); });
  source.add(1);
  source.add(-1);
  source.add(2);
  testsupport::drainEvents();
  EXPECT_THAT(log, ElementsAre("10", "error:negativo", "20"));
  sub.cancel();
  // Cancelling the mapped subscription must reach through to the source, or the source would go on
  // serving a subscriber nobody listens to.
  EXPECT_EQ(source.subscriberCount(), 0u);
}

// ---- stream cells ----

TEST(StreamCells, DataAndErrorEventsBecomeStatesAndTheStreamGoesOn) {
  StreamController<int> query;
  int listens = 0;
  // Counting in the callback shows when the cell subscribes, which a check of delivered values
  // alone would not.
  query.setOnListen([&] { ++listens; });
  cells::StreamCell<int> live([&](Ref&) { return query.stream(); });
  Container c;
  QStringList log;
  auto sub = c.listen(live, [&](const AsyncValue<int>& v) { log << describe(v); });
  EXPECT_TRUE(c.read(live).isLoading());
  EXPECT_EQ(listens, 1) << "subscribes when built";
  query.add(1);
  query.add(1);  // same value: nobody told
  query.addError(std::make_exception_ptr(std::runtime_error("sem permissão")));
  query.add(2);
  testsupport::drainEvents();
  // The value after the error shows that the cell stays subscribed through an error state.
  EXPECT_THAT(log, ElementsAre("data:1", "error:sem permissão", "data:2"));
}

TEST(StreamCells, InvalidateCancelsTheSubscriptionGoesLoadingAndSubscribesAnew) {
  StreamController<int> query;
  int listens = 0, cancels = 0;
  query.setOnListen([&] { ++listens; });
  query.setOnCancel([&] { ++cancels; });
  cells::StreamCell<int> live([&](Ref&) { return query.stream(); });
  Container c;
  QStringList log;
  auto sub = c.listen(live, [&](const AsyncValue<int>& v) { log << describe(v); });
  query.add(7);
  testsupport::drainEvents();
  c.invalidate(live);
  // Checked before events are drained: the old subscription is ended and the new one made inside
  // invalidate, which leaves a single subscriber.
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(listens, 2);
  EXPECT_EQ(query.subscriberCount(), 1u);
  query.add(8);
  testsupport::drainEvents();
  // The cell does not hold on to 7 while it waits for the new subscription's first event; it goes
  // back to loading.
  EXPECT_THAT(log, ElementsAre("data:7", "loading", "data:8"));
}

TEST(StreamCells, AWatchedChangeResubscribesWithTheNewInput) {
  // A live list per workspace: a new workspace drops the old query and starts one for the new id.
  class Workspace : public cells::Notifier<QString> {
   public:
    QString build() override { return "w1"; }
    void select(const QString& id) { setState(id); }
  };
  cells::NotifierCell<Workspace> workspace;
  QStringList queries;
  cells::StreamCell<QString> items([&](Ref& ref) {
    // The watch is made while the cell is built, so a new workspace rebuilds the cell. The id is
    // then copied into the stream's function, which runs after this local may be gone.
    const QString id = ref.watch(workspace);
    queries << id;
    return Stream<QString>([id](cells::Sink<QString> sink) {
      sink.add("items of " + id);
      // An empty function: this stream has nothing to release when it is cancelled.
      return std::function<void()>();
    });
  });
  Container c;
  c.read(items);
  testsupport::drainEvents();
  EXPECT_EQ(c.read(items).value(), "items of w1");
  c.notifier(workspace).select("w2");
  // The new stream adds its item as soon as it is subscribed to, but delivery is queued, so the
  // state is still loading until the events are drained.
  EXPECT_TRUE(c.read(items).isLoading());
  testsupport::drainEvents();
  EXPECT_EQ(c.read(items).value(), "items of w2");
  EXPECT_THAT(queries, ElementsAre("w1", "w2"));
}

TEST(StreamCells, AwaitingGivesTheFirstEventOrTheCurrentValue) {
  StreamController<int> query;
  StreamController<int> failing;
  cells::StreamCell<int> live([&](Ref&) { return query.stream(); });
  cells::StreamCell<int> broken([&](Ref&) { return failing.stream(); });
  Container c;
  // Taken while the cell is loading, so it has to wait for the first event; the run below lets the
  // event loop deliver the 5.
  auto first = c.future(live);
  query.add(5);
  EXPECT_EQ(testsupport::run(std::move(first)), 5);
  query.add(6);
  // Without this the 6 would still be queued and the future would give the current value, 5.
  testsupport::drainEvents();
  EXPECT_EQ(testsupport::run(c.future(live)), 6);

  auto error = c.future(broken);
  failing.addError(std::make_exception_ptr(std::runtime_error("x")));
  // An error counts as the first event too: the wait ends with the exception and does not go on
  // until some data comes.
  EXPECT_THROW(testsupport::run(std::move(error)), std::runtime_error);
}

TEST(StreamCells, ContainerGoingAwayCancelsTheSubscription) {
  StreamController<int> query;
  cells::StreamCell<int> live([&](Ref&) { return query.stream(); });
  {
    Container c;
    c.read(live);
    EXPECT_EQ(query.subscriberCount(), 1u);
  }
  EXPECT_EQ(query.subscriberCount(), 0u);
  query.add(1);
  testsupport::drainEvents();  // nothing to deliver to, nothing crashes
}

// ---- disposal of cells nothing watches ----

// A live query that counts its subscriptions, in a container whose keep-alive runs on a fake scheduler.
struct KeepAliveFixture {
  // The callbacks keep a pointer to this object, so a fixture must stay where it was constructed
  // and not be copied or moved.
  KeepAliveFixture() {
    query.setOnListen([this] { ++listens; });
    query.setOnCancel([this] { ++cancels; });
  }
  void advance(std::chrono::milliseconds d) {
    // Time moves first, so that timers falling due run; whatever they queue is then delivered
    // before the test looks.
    scheduler.advance(d);
    testsupport::drainEvents();
  }
  static constexpr std::chrono::milliseconds kKeepAlive{5000};
  // 4999 ms: together with a further step of 1 ms it tests both sides of the limit.
  static constexpr std::chrono::milliseconds kJustBefore = kKeepAlive - std::chrono::milliseconds(1);
  // The query replays its latest value, so a cell that subscribes again can get data without a new
  // add.
  StreamController<int> query{StreamController<int>::Replay::Latest};
  int listens = 0;
  int cancels = 0;
  // Must stay above the scheduler: members are initialised in order of declaration, and the
  // scheduler is constructed from the clock.
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
};

TEST(StreamCellDisposal, AStreamCellNobodyWatchesIsDisposedAfterTheKeepAliveAndBuiltAnewOnItsNextUse) {
  KeepAliveFixture f;
  QStringList log;
  cells::StreamCell<int> live([&](Ref& ref) {
    ref.onDispose([&] { log << "disposed"; });
    return f.query.stream();
  });
  // The fixture is declared before the container and so outlives it, as it must: the container is
  // given a pointer to the fixture's scheduler.
  Container c(&f.scheduler, KeepAliveFixture::kKeepAlive);
  f.query.add(3);
  auto sub = c.listen(live, [](const AsyncValue<int>&) {});
  testsupport::drainEvents();
  EXPECT_EQ(c.read(live).value(), 3);
  sub.cancel();
  // The period counts from the cancel above, which took away the last listener. After 4999 ms the
  // cell is still there, and the next millisecond completes the 5000.
  f.advance(KeepAliveFixture::kJustBefore);
  EXPECT_EQ(f.query.subscriberCount(), 1u) << "kept during the keep-alive";
  EXPECT_TRUE(log.isEmpty());
  f.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(f.query.subscriberCount(), 0u);
  EXPECT_EQ(f.cancels, 1);
  EXPECT_THAT(log, ElementsAre("disposed"));
  EXPECT_FALSE(c.contains(live));

  // The next use subscribes anew and starts from loading; a read alone keeps it no longer than the
  // keep-alive.
  EXPECT_TRUE(c.read(live).isLoading());
  // One subscription for the first life of the cell and one for this read, which built it anew.
  EXPECT_EQ(f.listens, 2);
  f.advance(KeepAliveFixture::kKeepAlive);
  EXPECT_EQ(f.query.subscriberCount(), 0u);
  // Once the cell is disposed no timer may remain for it.
  EXPECT_EQ(f.scheduler.pendingCount(), 0u);
}

TEST(StreamCellDisposal, WatchedAgainWithinTheKeepAliveItStaysSubscribed) {
  KeepAliveFixture f;
  cells::StreamCell<int> live([&](Ref&) { return f.query.stream(); });
  Container c(&f.scheduler, KeepAliveFixture::kKeepAlive);
  auto first = c.listen(live, [](const AsyncValue<int>&) {});
  first.cancel();
  // Three of the five seconds pass, so the cell is still there when the second listener arrives.
  f.advance(std::chrono::milliseconds(3000));
  auto second = c.listen(live, [](const AsyncValue<int>&) {});
  // Fifteen seconds, far beyond the end of the period started by the first cancel: that period
  // must no longer count once the cell is watched again.
  f.advance(KeepAliveFixture::kKeepAlive * 3);
  EXPECT_EQ(f.listens, 1) << "the same subscription throughout";
  EXPECT_EQ(f.cancels, 0);
  // The keep-alive starts again from the last listener's end, not from the first one's.
  second.cancel();
  f.advance(KeepAliveFixture::kJustBefore);
  EXPECT_EQ(f.cancels, 0);
  f.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(f.cancels, 1);
}

TEST(StreamCellDisposal, WhatHoldsACellKeepsItAlive) {
  // Each case holds the live query in another way for three keep-alives, then lets it go.
  KeepAliveFixture f;
  cells::StreamCell<int> live([&](Ref&) { return f.query.stream(); });
  cells::Cell<int> kept([&](Ref& ref) { return ref.watch(live).valueOr(-1); });
  cells::Cell<int> derived([&](Ref& ref) { return ref.watch(live).valueOr(-1); },
                           cells::Disposal::WhenUnwatched);
  cells::StreamCell<int> session([&](Ref&) { return f.query.stream(); }, cells::Disposal::Never);
  Container c(&f.scheduler, KeepAliveFixture::kKeepAlive);
  const auto threeKeepAlives = KeepAliveFixture::kKeepAlive * 3;

  // A cell that is never disposed and watches it holds it for good.
  EXPECT_EQ(c.read(kept), -1);
  f.advance(threeKeepAlives);
  EXPECT_TRUE(c.contains(live));
  EXPECT_EQ(f.query.subscriberCount(), 1u);
  EXPECT_EQ(c.read(kept), -1) << "not recomputed: nothing changed";

  // A stream cell that is never disposed lives with nothing watching it.
  c.read(session);
  f.advance(threeKeepAlives);
  EXPECT_TRUE(c.contains(session));

  // A coroutine awaiting its first value holds it until the value comes.
  cells::StreamCell<int> slow([&](Ref&) { return Stream<int>::never(); });
  // The task has to stay in a variable: it is the wait that holds the cell.
  auto awaiting = c.future(slow);
  f.advance(threeKeepAlives);
  EXPECT_TRUE(c.contains(slow));
}

TEST(StreamCellDisposal, ADerivedCellDisposedWhenUnwatchedTakesTheQueryItAloneHeldWithIt) {
  // The log's shape: the screen watches a summary of items of a live query; the screen closes.
  KeepAliveFixture f;
  int itemBuilds = 0;
  cells::StreamCell<int> live([&](Ref&) { return f.query.stream(); });
  cells::StreamCell<int> shared([&](Ref&) { return Stream<int>::value(1); });
  cells::Cell<int> items(
      [&](Ref& ref) {
        ++itemBuilds;
        // The cell watches two streams, one that nothing else uses and one with another listener,
        // so that disposal has to tell them apart.
        return ref.watch(live).valueOr(0) + ref.watch(shared).valueOr(0);
      },
      cells::Disposal::WhenUnwatched);
  cells::Cell<int> summary([&](Ref& ref) { return ref.watch(items) * 10; }, cells::Disposal::WhenUnwatched);
  Container c(&f.scheduler, KeepAliveFixture::kKeepAlive);
  f.query.add(4);
  std::vector<int> seen;
  auto screen = c.listen(summary, [&](int v) { seen.push_back(v); });
  auto otherScreen = c.listen(shared, [](const AsyncValue<int>&) {});
  testsupport::drainEvents();
  ASSERT_FALSE(seen.empty());
  // Query 4 plus shared 1 gives 5, times 10 is 50. The two events may lead to values in between,
  // so the last one alone is compared.
  EXPECT_EQ(seen.back(), 50);

  screen.cancel();
  // A single period is enough for the whole chain: summary, items and live go together, and do not
  // each wait out a period of their own after the cell above them has gone.
  f.advance(KeepAliveFixture::kKeepAlive);
  EXPECT_FALSE(c.contains(summary));
  EXPECT_FALSE(c.contains(items));
  EXPECT_FALSE(c.contains(live));
  EXPECT_EQ(f.query.subscriberCount(), 0u) << "the live query ends with the cells that needed it";
  EXPECT_TRUE(c.contains(shared)) << "still watched elsewhere";

  // A new value of what it watched does not wake a disposed cell.
  const int builds = itemBuilds;
  // shared is rebuilt for its other listener. If the disposed items cell were still registered as
  // a watcher, this would build it again.
  c.invalidate(shared);
  testsupport::drainEvents();
  EXPECT_EQ(itemBuilds, builds);
  EXPECT_EQ(f.scheduler.pendingCount(), 0u);
}

TEST(StreamCellDisposal, FamilyMembersGoOneByOne) {
  KeepAliveFixture f;
  QStringList subscribed;
  cells::StreamFamily<QString, QString> versions([&](Ref&, const QString& id) {
    return Stream<QString>([&subscribed, id](cells::Sink<QString> sink) {
      // The list holds the ids with a subscription at this moment: subscribing adds one, and the
      // function returned below takes it out on cancel.
      subscribed << id;
      sink.add("versions of " + id);
      // The id is copied because this function is called after the subscribing call has returned.
      return std::function<void()>([&subscribed, id] { subscribed.removeOne(id); });
    });
  });
  Container c(&f.scheduler, KeepAliveFixture::kKeepAlive);
  auto a = c.listen(versions("a"), [](const AsyncValue<QString>&) {});
  auto b = c.listen(versions("b"), [](const AsyncValue<QString>&) {});
  a.cancel();
  f.advance(KeepAliveFixture::kKeepAlive);
  // Each member has its own listeners and its own period, so letting a go leaves the subscription
  // of b untouched.
  EXPECT_THAT(subscribed, ElementsAre("b"));
  EXPECT_FALSE(c.contains(versions("a")));
  EXPECT_TRUE(c.contains(versions("b")));
}

TEST(StreamCellDisposal, AContainerGoingAwayDuringAKeepAliveLeavesNoTimerBehind) {
  KeepAliveFixture f;
  cells::StreamCell<int> live([&](Ref&) { return f.query.stream(); });
  {
    Container c(&f.scheduler, KeepAliveFixture::kKeepAlive);
    c.read(live);
    // A read with no listener starts the period at once, which is the one pending timer seen here.
    EXPECT_EQ(f.scheduler.pendingCount(), 1u);
  }
  // The container takes back its timer when it is destroyed; a timer left in the scheduler would
  // later call into an object that is gone.
  EXPECT_EQ(f.scheduler.pendingCount(), 0u);
  EXPECT_EQ(f.query.subscriberCount(), 0u);
  f.advance(KeepAliveFixture::kKeepAlive);  // nothing left to run on a container that is gone
}

// ---- widget subscriptions ----

class CountNotifier : public cells::Notifier<int> {
 public:
  int build() override { return 0; }
  void set(int v) { setState(v); }
};

TEST(WidgetSubscriptions, WatchShowsTheStateNowAndEndsWithTheWidget) {
  cells::NotifierCell<CountNotifier> count;
  Container c;
  // Created with new and without a parent because the test deletes it itself, to end the
  // subscription partway through.
  auto* label = new QLabel;
  // A QPointer becomes null when its object is destroyed, so it can be tested after the delete
  // where the raw pointer may not be used.
  QPointer<QLabel> alive(label);
  int calls = 0;
  cells::watch(label, c, count, [label, &calls](int v) {
    ++calls;
    label->setText(QString::number(v));
  });
  // watch calls the function once at registration, so the label shows the state without waiting
  // for a change.
  EXPECT_EQ(label->text(), "0");
  c.notifier(count).set(4);
  EXPECT_EQ(label->text(), "4");
  delete label;
  ASSERT_TRUE(alive.isNull());
  c.notifier(count).set(5);  // the listener is gone: would touch a deleted label otherwise
  // One call at registration with 0 and one for 4; the change to 5 comes after the label is gone.
  EXPECT_EQ(calls, 2);
}

TEST(WidgetSubscriptions, ListenDoesNotFireAtRegistrationAndSurvivesTheContainer) {
  cells::NotifierCell<CountNotifier> count;
  // Declared outside the block so that the container goes first, the reverse of the test above,
  // where the widget does.
  QLabel label;
  std::vector<std::pair<int, int>> calls;
  {
    Container c;
    cells::listen(&label, c, count, [&](int prev, int next) { calls.emplace_back(prev, next); });
    EXPECT_TRUE(calls.empty());
    c.notifier(count).set(1);
  }
  EXPECT_THAT(calls, ElementsAre(std::pair(0, 1)));
  // The label outlives the container: its subscription ends quietly with it.
}

}  // namespace
