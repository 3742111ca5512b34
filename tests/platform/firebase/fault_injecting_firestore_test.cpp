/*
 * Checks that a store wrapper fails just the operations it is told to fail and passes the others
 * on. A test arms a rule by kind of operation and collection id, then makes an ordinary store call
 * and looks at the error code that comes back. Reads through inner() go around the rules, so they
 * show what the wrapped store holds after a failed write.
 */
#include <gtest/gtest.h>

#include "firestore_test_support.h"
#include "platform/firebase/fault_injecting_firestore.h"

namespace firestoretest {
namespace {

using firestore::FaultInjectingFirestore;
using firestore::Map;
using Op = firestore::FaultInjectingFirestore::Operation;
using testsupport::run;

class FaultInjectingFirestoreTest : public ::testing::Test {
 protected:
  // Must stay above store: members are built in this order and destroyed in reverse, so the
  // environment outlives the wrapper that is given its first client.
  EmbeddedEnvironment env{false};
  FaultInjectingFirestore store{env.first()};
};

TEST_F(FaultInjectingFirestoreTest, FailsTheNextOperationsOfAKindOnACollectionThenPassesThemOn) {
  run(store.doc("workspaces/w1").set(Map{{"nome", "W"}}));
  store.fail(Op::Get, "workspaces", "permission-denied", 2, "Sem acesso");

  // Nobody wrote u1, but reading a missing document succeeds. This read must not use up one of the
  // two failures either, or the loop below would meet only one.
  EXPECT_TRUE(outcome(store.doc("users/u1").get()).ok);  // another collection
  for (int i = 0; i < 2; ++i) {
    const Outcome o = outcome(store.doc("workspaces/w1").get());
    EXPECT_EQ(o.code, "permission-denied");
    EXPECT_EQ(o.message, "Sem acesso");
  }
  EXPECT_EQ(run(store.doc("workspaces/w1").get()).data, (Map{{"nome", "W"}}));
  EXPECT_EQ(store.injectedCount(), 2);
}

TEST_F(FaultInjectingFirestoreTest, WriteRulesCoverEveryWriteKindAndTransactionsWhichThenStoreNothing) {
  run(store.doc("templates/t1").set(Map{{"n", 1}}));
  // The call is kept as a function so that it starts only after its rule is armed.
  struct Case {
    Op op;
    const char* collection;
    std::function<QCoro::Task<void>()> act;
  };
  const std::vector<Case> cases = {
      {Op::Set, "templates",
       [&] {
         return store.doc("templates/t2").set(Map{{"n", 2}});
       }},
      {Op::Set, "templates",
       [&] {
         return store.doc("templates/t1").set(Map{{"n", 2}}, firestore::SetOptions::mergeAll());
       }},
      {Op::Update, "templates",
       [&] {
         return store.doc("templates/t1").update(Map{{"n", 2}});
       }},
      {Op::Delete, "templates", [&] { return store.doc("templates/t1").remove(); }},
      // A collection id matches at any depth.
      {Op::Set, "versions",
       [&] {
         return store.doc("templates/t1/versions/v1").set(Map{{"n", 2}});
       }},
      {Op::Commit, "",
       [&] {
         // The read comes first because a transaction refuses reads after writes. The commit is
         // what fails here, so neither of the two writes may show up.
         auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
           co_await tx.get(store.doc("templates/t1"));
           tx.set(store.doc("templates/t1/versions/v1"), Map{{"n", 2}});
           tx.update(store.doc("templates/t1"), Map{{"n", 2}});
         };
         return store.runTransaction(fn);
       }},
      {Op::Set, "versions",
       [&] {
         // The rule names only the set on versions, yet the update placed before it must be
         // dropped as well: n stays 1.
         auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
           tx.update(store.doc("templates/t1"), Map{{"n", 2}});
           tx.set(store.doc("templates/t1/versions/v1"), Map{{"n", 2}});
           co_return;
         };
         return store.runTransaction(fn);
       }},
  };
  // All cases share one t1, which works because each must leave it as it was. clear() removes the
  // standing rule before the next case is armed.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    store.failAlways(cases[i].op, cases[i].collection, "unavailable");
    EXPECT_EQ(outcome(cases[i].act()).code, "unavailable") << "case " << i;
    store.clear();
    EXPECT_EQ(run(store.inner().doc("templates/t1").get()).data, (Map{{"n", 1}})) << "case " << i;
    EXPECT_FALSE(run(store.inner().doc("templates/t2").get()).exists) << "case " << i;
    EXPECT_FALSE(run(store.inner().doc("templates/t1/versions/v1").get()).exists) << "case " << i;
  }
  // The first case's call now works, so its earlier failure came from the rule and not from the
  // call.
  EXPECT_TRUE(outcome(cases[0].act()).ok);
}

TEST_F(FaultInjectingFirestoreTest, QueriesAndLiveQueriesFailWithTheGivenCode) {
  run(store.doc("impressoras/p1").set(Map{{"ws", "w1"}}));
  // Without a count the rule serves one failure: the first get fails and the second finds p1.
  store.fail(Op::Query, "impressoras", "deadline-exceeded");
  EXPECT_EQ(outcome(store.collection("impressoras").get()).code, "deadline-exceeded");
  EXPECT_EQ(run(store.collection("impressoras").get()).size(), 1u);

  store.fail(Op::Listen, "impressoras", "permission-denied");
  Recorder failing;
  failing.listen(store.collection("impressoras").where("ws", "w1"));
  EXPECT_TRUE(failing.errors.empty()) << "delivered during the call";
  testsupport::drainEvents();
  ASSERT_EQ(failing.errors.size(), 1u);
  EXPECT_EQ(failing.errors[0].code(), "permission-denied");
  EXPECT_TRUE(failing.events.empty());
}

TEST_F(FaultInjectingFirestoreTest, BreakingLiveQueriesSendsOneErrorAndEndsThem) {
  Recorder printers;
  Recorder logs;
  printers.listen(store.collection("impressoras"));
  logs.listen(store.collection("print_log"));
  // Delivers the starting lists, empty ones here, so that later counts begin at 1 for each
  // recorder.
  testsupport::drainEvents();
  ASSERT_EQ(printers.events.size(), 1u);

  store.breakListeners("impressoras", "unavailable");
  // Both writes match an open query. The broken one must stay at 1 event, while the other goes
  // from 1 to 2.
  run(store.doc("impressoras/p1").set(Map{{"ws", "w1"}}));
  run(store.doc("print_log/l1").set(Map{{"ws", "w1"}}));
  env.propagate();
  ASSERT_EQ(printers.errors.size(), 1u);
  EXPECT_EQ(printers.errors[0].code(), "unavailable");
  EXPECT_EQ(printers.events.size(), 1u);
  EXPECT_TRUE(logs.errors.empty());
  EXPECT_EQ(logs.events.size(), 2u);
}

}  // namespace
}  // namespace firestoretest
