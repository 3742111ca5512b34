// A live query that asks for an early page is read on a worker thread: its first rows come first, in the
// query's order, then the whole result, which still reflects every commit made while it was being read.
#include <gtest/gtest.h>

#include <QThreadPool>

#include "firestore_test_support.h"

namespace firestoretest {
namespace {

using firestore::Map;
using testsupport::run;

class EarlyPage : public ::testing::Test {
 protected:
  static constexpr int kDocs = 3000;

  void SetUp() override {
    // Written in batches: one commit per document would make the fixture the slowest part of the test.
    for (int from = 0; from < kDocs; from += 500) {
      auto batch = [&, from](firestore::Transaction& tx) -> QCoro::Task<void> {
        for (int i = from; i < std::min(from + 500, kDocs); ++i)
          // Ids and names in different orders, so that an order by id would show.
          tx.set(a.doc(QStringLiteral("items/d%1").arg(i)),
                 Map{{"ws", i % 7 == 0 ? "w2" : "w1"}, {"nome", QStringLiteral("n%1").arg((i * 7919) % 10007)}});
        co_return;
      };
      run(a.runTransaction(batch));
    }
  }
  firestore::Query list(firestore::Firestore& fs) {
    return fs.collection("items").where("ws", "w1").orderBy("nome");
  }
  // Lets the worker's results reach this thread.
  static bool waitFor(const std::function<bool()>& done) { return testsupport::waitUntil(done, std::chrono::seconds(20)); }

  EmbeddedEnvironment env{true};
  firestore::Firestore& a = env.first();
  firestore::Firestore& b = env.second();
};

TEST_F(EarlyPage, TheFirstRowsComeFirstInOrderThenTheWhole) {
  const QStringList all = idsOf(run(list(a).get()));
  ASSERT_GT(all.size(), 2000);
  const firestore::Query inW2 = a.collection("items").where("ws", "w2").orderBy("nome");
  struct Case {
    const char* name;
    firestore::Query query;
    QStringList whole;
    bool paged;  // more rows than the page: the page comes first
  };
  const std::vector<Case> cases = {
      {"a long result", list(a).earlyPage(50), all, true},
      {"a cut result", list(a).limit(80).earlyPage(50), all.mid(0, 80), true},
      {"a result that fits the page", list(a).limit(40).earlyPage(50), all.mid(0, 40), false},
      {"a result exactly the page", list(a).limit(50).earlyPage(50), all.mid(0, 50), false},
      {"a result shorter than the page", inW2.earlyPage(1000), idsOf(run(inW2.get())), false},
      {"without an index: by id", a.collection("items").earlyPage(10),
       idsOf(run(a.collection("items").get())), true},
  };
  for (const Case& c : cases) {
    Recorder rec;
    rec.listen(c.query);
    ASSERT_TRUE(waitFor([&] { return !rec.events.empty() && !rec.events.back().partial; })) << c.name;
    ASSERT_EQ(rec.events.size(), c.paged ? 2u : 1u) << c.name;
    if (c.paged) {
      EXPECT_TRUE(rec.events.front().partial) << c.name;
      const int page = *c.query.querySpec().earlyPage;
      EXPECT_EQ(idsOf(rec.events.front()), c.whole.mid(0, page)) << c.name;
    }
    EXPECT_EQ(idsOf(rec.events.back()), c.whole) << c.name;
    EXPECT_TRUE(rec.errors.empty()) << c.name;
  }
}

// Commits made after the worker took its snapshot (the page has arrived) by this connection and by another,
// to documents in and out of the page, reach the result once each and in order.
TEST_F(EarlyPage, CommitsWhileTheWholeIsReadAreNeitherLostNorDoubled) {
  Recorder rec;
  rec.listen(list(a).earlyPage(50));
  ASSERT_TRUE(waitFor([&] { return !rec.events.empty(); }));
  ASSERT_TRUE(rec.events.front().partial);
  const QString first = rec.events.front().docs.front().id;
  run(a.doc("items/d5").set(Map{{"ws", "w1"}, {"nome", "0 o primeiro"}}));  // moves to the top
  run(a.doc("items/new").set(Map{{"ws", "w1"}, {"nome", "zz o ultimo"}}));  // a new one, at the end
  run(b.doc(QStringLiteral("items/%1").arg(first)).remove());              // the first of the page
  run(b.doc("items/d14").set(Map{{"ws", "w1"}, {"nome", "n5"}}));           // leaves w2, joins the list
  ASSERT_TRUE(waitFor([&] { return !rec.events.back().partial; }));
  env.propagate();
  env.propagate();

  const firestore::QuerySnapshot now = run(list(a).get());
  ASSERT_FALSE(rec.events.back().partial);
  EXPECT_EQ(idsOf(rec.events.back()), idsOf(now));
  EXPECT_EQ(rec.events.back(), now);
  EXPECT_EQ(idsOf(now).front(), "d5");
  EXPECT_EQ(idsOf(now).back(), "new");
  EXPECT_FALSE(idsOf(now).contains(first));
  EXPECT_TRUE(idsOf(now).contains("d14"));
  EXPECT_TRUE(rec.errors.empty());

  // Afterwards it is a live query like any other.
  run(b.doc("items/d1").set(Map{{"ws", "w1"}, {"nome", "00"}}));
  env.propagate();
  env.propagate();
  EXPECT_EQ(idsOf(rec.events.back()), idsOf(run(list(a).get())));
}

TEST_F(EarlyPage, AQueryStoppedWhileItIsReadDeliversNothing) {
  Recorder rec;
  rec.listen(list(a).earlyPage(50));
  rec.registration.remove();
  QThreadPool::globalInstance()->waitForDone();
  env.propagate();
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(rec.errors.empty());
}

TEST(EarlyPageRequest, APageOfNothingIsRefused) {
  EmbeddedEnvironment env{false};
  for (int n : {0, -3}) {
    try {
      (void)env.first().collection("items").earlyPage(n);
      ADD_FAILURE() << n << " was taken";
    } catch (const firestore::FirestoreException& e) {
      EXPECT_EQ(e.code(), "invalid-argument") << n;
    }
  }
}

}  // namespace
}  // namespace firestoretest
