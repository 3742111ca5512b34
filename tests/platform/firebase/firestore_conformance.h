/*
 * Runs one set of expectations against two clients of the same database, mostly writing through
 * one and reading through the other, so that a result has to pass through the store. Calls are
 * driven to their end with run, or with outcome where a failure is expected. Live queries are
 * gathered in a Recorder, whose events are counted after settle() has let changes through.
 * Transactions that have to retry use helpers that let time pass while they run.
 */
#pragma once

// The behaviour every store backend owes its callers, written once against the contract. A test program
// includes this header and instantiates the suite with its backends:
//   INSTANTIATE_TEST_SUITE_P(MyBackend, FirestoreConformance, ::testing::Values(BackendCase{...}), caseName);
// Each test gets a fresh, empty database from the case's factory. A case that the backend's engine cannot
// meet is listed in its BackendCase::unmet with the reason, and skipped with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

#include "firestore_test_support.h"

namespace firestoretest {

using firestore::Direction;
using firestore::DocumentReference;
using firestore::DocumentSnapshot;
using firestore::Firestore;
using firestore::List;
using firestore::Map;
using firestore::QuerySnapshot;
using firestore::SetOptions;
using firestore::Timestamp;
using firestore::Transaction;
using firestore::Value;
using testsupport::run;

// Becomes the last part of each test's name, so gtest needs it unique within the instantiation and
// free of spaces and punctuation.
inline std::string caseName(const ::testing::TestParamInfo<BackendCase>& info) { return info.param.name; }

// Builds the environment for each test and gives short names to its two clients. A test body may
// assume that env_ is set, since a skipped test never reaches its body.
class FirestoreConformance : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    // The running test's name carries the case name after a slash:
    // "SetReplacesTheWholeDocument/MyBackend" is looked up as "SetReplacesTheWholeDocument", so
    // unmet must use the bare test name.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test = test.substr(0, test.find('/'));
    // Comes before make(), so a skipped case never builds its backend. The skip also leaves SetUp
    // at once.
    if (auto it = GetParam().unmet.find(test); it != GetParam().unmet.end()) GTEST_SKIP() << it->second;
    env_ = GetParam().make();
  }
  // Runs after the body has returned, so recorders and references local to a test are gone before
  // the environment is. After a skip env_ is null and the reset does nothing.
  void TearDown() override { env_.reset(); }

  Firestore& a() { return env_->first(); }
  Firestore& b() { return env_->second(); }
  // Call this before counting the events of a live query; a count taken earlier may miss changes
  // still on their way.
  void settle() { env_->propagate(); }

  // A missing document is a normal result with exists false, so this also serves to check that
  // nothing was stored.
  DocumentSnapshot read(Firestore& fs, const QString& path) { return run(fs.doc(path).get()); }

  std::unique_ptr<StoreEnvironment> env_;
};

// ---- writes and reads

TEST_P(FirestoreConformance, RoundTripKeepsValueKindsAndKeyOrder) {
  // "zeta" stands before "alpha" on purpose: a backend that sorts keys would fail the order checks
  // below.
  const Map nested{{"zeta", 1}, {"alpha", List{Value(2.5), Value("x"), Value(nullptr)}}};
  // 8 and 8.0 must come back as different kinds. The largest 64-bit integer shows up a detour
  // through double, which would round 9223372036854775807 up by one.
  const Map data{
      {"whole", 8},
      {"floating", 8.0},
      {"big", std::numeric_limits<std::int64_t>::max()},
      {"small", std::numeric_limits<std::int64_t>::min()},
      {"fraction", -0.1},
      {"text", QStringLiteral("ação ✓ \"quoted\" 'single' 😀")},
      {"empty", ""},
      {"flag", false},
      {"nothing", nullptr},
      {"when", Timestamp{1'767'225'600, 123'456'789}},
      {"list", List{Value(1), Value(1.0), Value(true), Value(Map{{"b", 1}, {"a", 2}})}},
      {"map", nested},
  };
  run(a().doc("things/one").set(data));

  const DocumentSnapshot snap = read(b(), "things/one");
  ASSERT_TRUE(snap.exists);
  EXPECT_EQ(snap.id, "one");
  EXPECT_EQ(snap.path, "things/one");
  EXPECT_EQ(snap.data, data) << debugString(Value(snap.data)).toStdString();
  // Key order and number kinds are checked on their own, so the test does not depend on whether
  // Map's == tells them apart.
  EXPECT_EQ(snap.data.keys(), data.keys());
  EXPECT_TRUE(snap.data.value("whole").isInteger());
  EXPECT_TRUE(snap.data.value("floating").isDouble());
  EXPECT_EQ(snap.data.requireMap("map").keys(), (QStringList{"zeta", "alpha"}));
}

TEST_P(FirestoreConformance, MissingDocumentReadsAsNotExisting) {
  const DocumentSnapshot snap = read(a(), "things/absent");
  EXPECT_FALSE(snap.exists);
  // The id comes from the path asked for, so it is filled in even when there is no document.
  EXPECT_EQ(snap.id, "absent");
  EXPECT_TRUE(snap.data.isEmpty());
}

TEST_P(FirestoreConformance, SetReplacesTheWholeDocument) {
  const auto ref = a().doc("things/one");
  run(ref.set(Map{{"a", 1}, {"b", 2}}));
  // Shares no key with the first write, so a set that merged by mistake would leave a and b
  // behind.
  run(ref.set(Map{{"c", 3}}));
  EXPECT_EQ(read(b(), "things/one").data, (Map{{"c", 3}}));
}

TEST_P(FirestoreConformance, MergeReplacesGivenKeysAndKeepsTheOthers) {
  const auto ref = a().doc("invites/i1");
  run(ref.set(Map{{"status", "aceito"}, {"aceito_em", 5}, {"meta", Map{{"x", 1}, {"y", 2}}}}));
  // Maps are merged key by key at depth too: meta {x:1, y:2} with {y:3, z:4} gives {x:1, y:3,
  // z:4}. Replacing meta as a whole would lose x.
  run(b().doc("invites/i1")
          .set(Map{{"status", "pendente"}, {"meta", Map{{"y", 3}, {"z", 4}}}, {"novo", true}},
               SetOptions::mergeAll()));
  EXPECT_EQ(read(a(), "invites/i1").data, (Map{{"status", "pendente"},
                                               {"aceito_em", 5},
                                               {"meta", Map{{"x", 1}, {"y", 3}, {"z", 4}}},
                                               {"novo", true}}));

  // A merge into a missing document creates it.
  run(a().doc("invites/i2").set(Map{{"k", 1}}, SetOptions::mergeAll()));
  EXPECT_EQ(read(b(), "invites/i2").data, (Map{{"k", 1}}));
}

TEST_P(FirestoreConformance, UpdateChangesGivenKeysAndFailsWhenTheDocumentIsMissing) {
  const auto ref = a().doc("things/one");
  run(ref.set(Map{{"a", 1}, {"b", 2}}));
  run(ref.update(Map{{"b", 20}, {"c", 30}}));
  EXPECT_EQ(read(b(), "things/one").data, (Map{{"a", 1}, {"b", 20}, {"c", 30}}));

  // Unlike a merge, an update must not create the document, so both the error and the continued
  // absence are checked.
  const Outcome o = outcome(b().doc("things/absent").update(Map{{"a", 1}}));
  EXPECT_TRUE(o.firestoreError);
  EXPECT_EQ(o.code, "not-found");
  EXPECT_FALSE(o.message.isEmpty());
  EXPECT_FALSE(read(a(), "things/absent").exists);
}

TEST_P(FirestoreConformance, DeleteRemovesTheDocumentAndDeletingAMissingOneSucceeds) {
  run(a().doc("things/one").set(Map{{"a", 1}}));
  run(b().doc("things/one").remove());
  EXPECT_FALSE(read(a(), "things/one").exists);
  // The document is already gone, so a caller may repeat a delete without handling an error.
  EXPECT_TRUE(outcome(a().doc("things/one").remove()).ok);
}

TEST_P(FirestoreConformance, NewIdsHaveTwentyCharactersAndAreChosenBeforeAnyWrite) {
  const auto col = a().collection("printers");
  const DocumentReference r1 = col.doc();
  const DocumentReference r2 = col.doc();
  EXPECT_EQ(r1.id().size(), 20);
  EXPECT_NE(r1.id(), r2.id());
  // isLetterOrNumber also accepts letters of other scripts, so the second test holds the id to
  // ASCII.
  for (QChar c : r1.id()) EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << r1.id().toStdString();
  EXPECT_EQ(r1.path(), "printers/" + r1.id());
  // Making a reference writes nothing; the id exists only on the client until a set or an add uses
  // it.
  EXPECT_FALSE(read(b(), r1.path()).exists);
  EXPECT_TRUE(run(col.get()).empty());

  const DocumentReference added = run(col.add(Map{{"nome", "Zebra"}}));
  EXPECT_EQ(added.id().size(), 20);
  EXPECT_EQ(read(b(), added.path()).data, (Map{{"nome", "Zebra"}}));
}

TEST_P(FirestoreConformance, VersionsSubcollectionsAreSeparateFromTheirParents) {
  const auto tpl = a().collection("templates").doc("t1");
  const auto version = tpl.collection("versions").doc("v1");
  EXPECT_EQ(version.path(), "templates/t1/versions/v1");
  EXPECT_EQ(version.parent().path(), "templates/t1/versions");
  EXPECT_EQ(version.parent().parent()->path(), "templates/t1");
  run(tpl.set(Map{{"nome", "T"}}));
  run(version.set(Map{{"numero_versao", 1}}));
  // t2 itself is never written, only a version below it. The same id v1 under two parents must
  // stay two documents, and t2 must not appear in the list of templates.
  run(a().collection("templates/t2/versions").doc("v1").set(Map{{"numero_versao", 9}}));

  EXPECT_EQ(idsOf(run(b().collection("templates").get())), QStringList{"t1"});
  const QuerySnapshot versions = run(b().collection("templates/t1/versions").get());
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions.docs[0].path, "templates/t1/versions/v1");
  EXPECT_EQ(versions.docs[0].data.requireInteger("numero_versao"), 1);
}

TEST_P(FirestoreConformance, MalformedIdsAndPathsAreRefusedWithAClearError) {
  const auto col = a().collection("things");
  // The call itself throws, before any task exists, which is why a plain try surrounds it instead
  // of outcome.
  for (const char* bad : {"", "a/b", ".", ".."}) {
    try {
      (void)col.doc(QString::fromUtf8(bad));
      ADD_FAILURE() << "accepted id \"" << bad << "\"";
    } catch (const firestore::FirestoreException& e) {
      EXPECT_EQ(e.code(), "invalid-argument") << bad;
      EXPECT_FALSE(e.message().isEmpty());
    }
  }
  // A collection path has an odd number of segments and a document path an even one, so
  // "things/one" and "things" each fail for the other kind. "things//x/y" has four segments, so
  // the count is right and the empty one must be noticed.
  EXPECT_THROW((void)a().collection("things/one"), firestore::FirestoreException);
  EXPECT_THROW((void)a().doc("things"), firestore::FirestoreException);
  EXPECT_THROW((void)a().doc("things//x/y"), firestore::FirestoreException);
  EXPECT_THROW((void)a().doc("things/x").collection("a/b"), firestore::FirestoreException);
  EXPECT_TRUE(run(a().collection("things").get()).empty());
}

// ---- limits

// A value `levels` maps and lists deep (maps and lists alternating, as lists may not hold lists directly).
inline Value nestedValue(int levels) {
  // Built from the inside out: step 0 wraps 1 in a map, step 1 wraps that in a list, and so on.
  // Three levels give {k: [{k: 1}]}; zero levels give the bare 1.
  Value v(1);
  for (int i = 0; i < levels; ++i) v = i % 2 == 0 ? Value(Map{{"k", v}}) : Value(List{v});
  return v;
}

TEST_P(FirestoreConformance, ValuesNestedDeeperThanTwentyLevelsAreRefusedAndNothingIsStored) {
  // Twenty is the last depth accepted. The document's own map is not counted, as the value sits
  // under "v" inside it.
  run(a().doc("things/deep").set(Map{{"v", nestedValue(20)}}));
  EXPECT_EQ(read(b(), "things/deep").data, (Map{{"v", nestedValue(20)}}));

  const DocumentReference ref = a().doc("things/deeper");
  run(ref.set(Map{{"n", 1}}));
  // 21 is the first depth refused; 1000 checks that a far deeper value ends in the same ordinary
  // error.
  for (int levels : {21, 1000}) {
    const Map bad{{"v", nestedValue(levels)}};
    struct Case {
      const char* name;
      std::function<QCoro::Task<void>()> write;
    };
    // The valid write comes first, so the check of things/other below shows that the bad one takes
    // it down too.
    auto inTransaction = [&]() -> QCoro::Task<void> {
      auto fn = [&](Transaction& tx) -> QCoro::Task<void> {
        tx.set(a().doc("things/other"), Map{{"n", 2}});
        tx.set(ref, bad);
        co_return;
      };
      co_await a().runTransaction(fn);
    };
    // Each way of writing must apply the limit. add gives back a reference, so a small coroutine
    // drops it to fit the void signature.
    const std::vector<Case> cases = {
        {"set", [&] { return ref.set(bad); }},
        {"merge", [&] { return ref.set(bad, SetOptions::mergeAll()); }},
        {"update", [&] { return ref.update(bad); }},
        {"add", [&]() -> QCoro::Task<void> { co_await a().collection("things").add(bad); }},
        {"transaction", inTransaction},
    };
    for (const auto& c : cases) {
      const Outcome o = outcome(c.write());
      EXPECT_EQ(o.code, "invalid-argument") << c.name << " " << levels;
      EXPECT_FALSE(o.message.isEmpty());
    }
  }
  EXPECT_EQ(read(b(), "things/deeper").data, (Map{{"n", 1}}));
  EXPECT_FALSE(read(b(), "things/other").exists);
  // Counts the whole collection because a wrongly accepted add would sit under an unknown id. Only
  // deep and deeper may be there.
  EXPECT_EQ(run(b().collection("things").get()).size(), 2u);
  // A filter value meets the same limit, already when the query is built and before anything is
  // read.
  EXPECT_THROW((void)a().collection("things").where("v", nestedValue(21)), firestore::FirestoreException);
}

TEST_P(FirestoreConformance, ADocumentOverOneMebibyteIsRefused) {
  const DocumentReference ref = a().doc("things/big");
  // One mebibyte is 1,048,576 bytes, so a million ASCII characters with their key still fit.
  run(ref.set(Map{{"s", QString(1'000'000, QLatin1Char('x'))}}));
  EXPECT_EQ(read(b(), "things/big").data.requireString("s").size(), 1'000'000);

  // 1 << 20 characters fill the limit by themselves, and the key then takes the document over it.
  const Outcome tooBig = outcome(a().doc("things/huge").set(Map{{"s", QString(1 << 20, QLatin1Char('x'))}}));
  EXPECT_EQ(tooBig.code, "invalid-argument");
  EXPECT_FALSE(read(b(), "things/huge").exists);

  // A change that would make a stored document too big leaves it as it was.
  const Map more{{"t", QString(100'000, QLatin1Char('y'))}};
  // The change is small enough alone, but 1,000,000 + 100,000 is over 1,048,576. The size must
  // therefore be judged on the resulting document, not on the data passed in.
  EXPECT_EQ(outcome(ref.update(more)).code, "invalid-argument");
  EXPECT_EQ(outcome(ref.set(more, SetOptions::mergeAll())).code, "invalid-argument");
  EXPECT_EQ(read(b(), "things/big").data.keys(), QStringList{"s"});
}

TEST_P(FirestoreConformance, TextThatIsNotValidIsRefusedNeverAltered) {
  // A high surrogate without its partner has no valid UTF-8 form. A lenient conversion would put a
  // replacement character there and store text the caller never wrote.
  const QString lone = QStringLiteral("abc") + QChar(0xD800);
  const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  auto col = a().collection("things");
  // NUL is refused in ids although values may hold it, so the two need separate checks.
  for (const QString& id : {lone, nul}) {
    try {
      (void)col.doc(id);
      ADD_FAILURE() << "accepted an id";
    } catch (const firestore::FirestoreException& e) {
      EXPECT_EQ(e.code(), "invalid-argument");
    }
  }
  EXPECT_THROW((void)a().collection(lone), firestore::FirestoreException);
  EXPECT_THROW((void)a().doc("things/" + lone), firestore::FirestoreException);
  struct Case {
    const char* name;
    Map data;
  };
  const std::vector<Case> cases = {
      {"value", Map{{"s", lone}}},
      {"key", Map{{lone, 1}}},
      {"inside a list", Map{{"l", List{Value("ok"), Value(lone)}}}},
      {"inside a map", Map{{"m", Map{{"k", lone}}}}},
  };
  // Values are refused through the task's outcome, while ids and filters throw from the call. All
  // four attempts aim at the same document, so one read afterwards covers them.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(col.doc("one").set(c.data)).code, "invalid-argument") << c.name;
  EXPECT_THROW((void)col.where("s", lone), firestore::FirestoreException);
  EXPECT_FALSE(read(b(), "things/one").exists);

  // A surrogate pair is valid text, and NUL inside a value is kept.
  const Map fine{{"emoji", QStringLiteral("😀")}, {"nul", nul}};
  run(col.doc("one").set(fine));
  EXPECT_EQ(read(b(), "things/one").data, fine);
}

// ---- server timestamps

TEST_P(FirestoreConformance, ServerTimestampsAreResolvedAtCommitAndReadBackAsTimestamps) {
  run(a().doc("log/one").set(
      Map{{"timestamp", Value::serverTimestamp()}, {"inner", Map{{"at", Value::serverTimestamp()}}}}));
  const Map first = read(b(), "log/one").data;
  ASSERT_TRUE(first.value("timestamp").isTimestamp()) << debugString(Value(first)).toStdString();
  // Both markers belong to one write and must get the same instant, however deep they sit.
  EXPECT_EQ(first.requireMap("inner").value("at"), first.value("timestamp"));

  // Update and merge take other routes than a plain set, so each has to resolve the marker as
  // well.
  run(b().doc("log/one").update(Map{{"later", Value::serverTimestamp()}}));
  run(a().doc("log/one").set(Map{{"merged", Value::serverTimestamp()}}, SetOptions::mergeAll()));
  const Map after = read(a(), "log/one").data;
  ASSERT_TRUE(after.value("later").isTimestamp());
  ASSERT_TRUE(after.value("merged").isTimestamp());
  // Greater or equal, as two writes close together may get the same clock reading.
  EXPECT_GE(after.requireTimestamp("later"), first.requireTimestamp("timestamp"));
  // A stored time is plain data by now; later writes to other keys must not move it.
  EXPECT_EQ(after.value("timestamp"), first.value("timestamp"));

  // Firestore does not take a server timestamp inside a list.
  const Outcome o = outcome(a().doc("log/two").set(Map{{"list", List{Value::serverTimestamp()}}}));
  EXPECT_EQ(o.code, "invalid-argument");
  EXPECT_FALSE(read(b(), "log/two").exists);
}

// ---- queries

class QueryData {
 public:
  // Expects an empty items collection. The documents differ in ways that trip up comparisons: a
  // and b hold 8 and 8.0, d holds the text "8", e has no nome, f has a null n, and a and f share a
  // nome. Changing one of them means working out the expected ids of both query tests again.
  static void write(Firestore& fs) {
    auto col = fs.collection("items");
    run(col.doc("a").set(Map{{"ws", "w1"}, {"status", "pendente"}, {"nome", "beta"}, {"n", 8}}));
    run(col.doc("b").set(Map{{"ws", "w1"}, {"status", "aceito"}, {"nome", "Alpha"}, {"n", 8.0}}));
    run(col.doc("c").set(Map{{"ws", "w1"}, {"status", "pendente"}, {"nome", "alpha"}, {"n", 2.5}}));
    run(col.doc("d").set(Map{{"ws", "w2"}, {"status", "pendente"}, {"nome", "delta"}, {"n", "8"}}));
    run(col.doc("e").set(Map{{"ws", "w1"}, {"status", "pendente"}, {"n", 1}}));  // no "nome"
    run(col.doc("f").set(Map{{"ws", "w1"}, {"status", "pendente"}, {"nome", "beta"}, {"n", nullptr}}));
  }
};

TEST_P(FirestoreConformance, EqualityFiltersOnOneOrTwoKeys) {
  QueryData::write(a());
  auto col = b().collection("items");
  struct Case {
    const char* name;
    firestore::Query query;
    QStringList ids;
  };
  // None of these queries gives an order, so the ids are expected in document id order.
  const std::vector<Case> cases = {
      {"one key", col.where("ws", "w1"), {"a", "b", "c", "e", "f"}},
      {"two keys", col.where("ws", "w1").where("status", "pendente"), {"a", "c", "e", "f"}},
      {"no match", col.where("ws", "w9"), {}},
      {"8 matches 8 and 8.0, not text", col.where("n", 8), {"a", "b"}},
      {"8.0 matches 8 and 8.0", col.where("n", 8.0), {"a", "b"}},
      {"text 8 matches text only", col.where("n", "8"), {"d"}},
      {"null matches null", col.where("n", nullptr), {"f"}},
      {"bool is not a number", col.where("n", true), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(idsOf(run(c.query.get())), c.ids) << c.name;
}

TEST_P(FirestoreConformance, OrderingLeavesOutDocumentsWithoutTheKeyAndLimitComesAfterOrdering) {
  QueryData::write(a());
  auto col = b().collection("items");
  struct Case {
    const char* name;
    firestore::Query query;
    QStringList ids;
  };
  // e has no nome, so it is missing from both orderings by name. Descending turns the tie between
  // equal names around too: a, f becomes f, a. For n the order is f (null), e (1), c (2.5), then a
  // and b, equal at 8 and settled by id, and last d (text).
  const std::vector<Case> cases = {
      // Text by code point: upper case first; equal names by document id.
      {"ascending", col.where("ws", "w1").orderBy("nome"), {"b", "c", "a", "f"}},
      {"descending", col.where("ws", "w1").orderBy("nome", Direction::Descending), {"f", "a", "c", "b"}},
      {"limit after ordering",
       col.where("ws", "w1").orderBy("nome", Direction::Descending).limit(2),
       {"f", "a"}},
      {"limit without ordering", col.limit(2), {"a", "b"}},
      // Kinds in Firestore's order: null, numbers (whole and floating together), text.
      {"mixed kinds", col.orderBy("n"), {"f", "e", "c", "a", "b", "d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(idsOf(run(c.query.get())), c.ids) << c.name;
  // Zero is refused when the query is built; it means neither "no limit" nor "no results".
  EXPECT_THROW((void)col.limit(0), firestore::FirestoreException);
}

// ---- live queries

TEST_P(FirestoreConformance, LiveQueryGivesTheFullListAtStartAndAfterEveryChangeOnly) {
  auto colA = a().collection("members");
  run(colA.doc("m1").set(Map{{"ws", "w1"}, {"nome", "b"}}));

  Recorder rec;
  rec.listen(colA.where("ws", "w1").orderBy("nome"));
  // The first list must come later, from the event loop, so a caller can finish its own setup
  // after listen returns.
  EXPECT_TRUE(rec.events.empty()) << "delivered during the call";
  settle();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.lastIds(), QStringList{"m1"});

  // A write through the other client reaches this one.
  auto colB = b().collection("members");
  run(colB.doc("m2").set(Map{{"ws", "w1"}, {"nome", "a"}}));
  // The same rule holds for writes: the callback must not run inside the writer's call.
  EXPECT_EQ(rec.events.size(), 1u) << "delivered during the write";
  settle();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.lastIds(), (QStringList{"m2", "m1"}));
  EXPECT_EQ(rec.events.back().docs[0].data, (Map{{"ws", "w1"}, {"nome", "a"}}));

  // Writes that leave the result as it was give no event.
  run(colB.doc("m3").set(Map{{"ws", "w2"}, {"nome", "c"}}));
  run(b().collection("other").doc("x").set(Map{{"ws", "w1"}}));
  run(colB.doc("m1").set(Map{{"ws", "w1"}, {"nome", "b"}}));
  run(colA.doc("m4").remove());
  // The four writes are a document outside the filter, another collection, unchanged content and a
  // delete of nothing. They settle together, so even one stray event would raise the count to 3.
  settle();
  EXPECT_EQ(rec.events.size(), 2u);

  // A change of a listed document, a document leaving the result.
  run(colB.doc("m1").update(Map{{"extra", 1}}));
  settle();
  ASSERT_EQ(rec.events.size(), 3u);
  // Index 1 is m1, since m2 with the name "a" sorts before it. The new key is not part of filter
  // or order, but still has to be reported.
  EXPECT_EQ(rec.events.back().docs[1].data.value("extra"), Value(1));
  // The document still exists but no longer matches, so to the listener this must look like a
  // removal.
  run(colA.doc("m2").update(Map{{"ws", "w2"}}));
  settle();
  ASSERT_EQ(rec.events.size(), 4u);
  EXPECT_EQ(rec.lastIds(), QStringList{"m1"});

  rec.registration.remove();
  // m5 matches the query, so only the removed registration keeps the count at 4.
  run(colB.doc("m5").set(Map{{"ws", "w1"}, {"nome", "z"}}));
  settle();
  EXPECT_EQ(rec.events.size(), 4u);
  EXPECT_TRUE(rec.errors.empty());
}

TEST_P(FirestoreConformance, LiveQueryWithALimitIgnoresChangesOutsideIt) {
  auto col = a().collection("log");
  for (int i = 1; i <= 3; ++i) run(col.doc(QStringLiteral("e%1").arg(i)).set(Map{{"ws", "w1"}, {"t", i}}));
  Recorder rec;
  rec.listen(col.where("ws", "w1").orderBy("t", Direction::Descending).limit(2));
  settle();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.lastIds(), (QStringList{"e3", "e2"}));

  // Matches the filter, but with t = 0 it ranks fourth, behind e3, e2 and e1, and the first two
  // stay the same.
  run(b().collection("log").doc("e0").set(Map{{"ws", "w1"}, {"t", 0}}));  // falls below the limit
  settle();
  EXPECT_EQ(rec.events.size(), 1u);
  // Enters at the top and pushes e2 out; the one event carries the complete new list.
  run(b().collection("log").doc("e9").set(Map{{"ws", "w1"}, {"t", 9}}));
  settle();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.lastIds(), (QStringList{"e9", "e3"}));
}

// The lists' own query shape over enough documents that a change lands among others: after every step the
// event equals a one-shot read of the same query, and a step that leaves the result as it was gives none.
TEST_P(FirestoreConformance, LiveQueryPlacesEachChangeWhereTheOrderPutsIt) {
  auto colA = a().collection("fichelas");
  auto colB = b().collection("fichelas");
  // Gives f00 "Caixa 000" up to f19 "Caixa 095" in steps of five. Zero padding makes text order
  // equal number order, and the gaps leave room for inserts: "Caixa 042" lands between f08 (040)
  // and f09 (045).
  for (int i = 0; i < 20; ++i)
    run(colA.doc(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')))
            .set(Map{{"workspace_id", "w1"},
                     {"nome", QStringLiteral("Caixa %1").arg(i * 5, 3, 10, QLatin1Char('0'))}}));
  // Has a name from the middle of the list but another workspace, so it stays out until a later
  // step moves it in.
  run(colA.doc("other").set(Map{{"workspace_id", "w2"}, {"nome", "Caixa 050"}}));
  const firestore::Query q = colA.where("workspace_id", "w1").orderBy("nome");
  Recorder rec;
  rec.listen(q);
  settle();
  ASSERT_EQ(rec.events.size(), 1u);
  ASSERT_EQ(rec.lastIds().size(), 20);

  struct Step {
    const char* name;
    std::function<void()> write;
    bool event;
  };
  // Returns a function and writes nothing yet, so building the table has no effect on the store.
  // The captured char pointers must outlive it, which string literals do.
  auto set = [&](const char* id, const char* ws, const char* nome) {
    return [&colB, id, ws, nome] { run(colB.doc(id).set(Map{{"workspace_id", ws}, {"nome", nome}})); };
  };
  // The order matters, as each step starts from what the earlier ones left. f02 moves to "Caixa
  // 042", where n1 already is, and goes before it by id; writing f02 again then changes nothing.
  // The second delete of f10 gives no event only because the first one removed it.
  const std::vector<Step> steps = {
      {"insert in the middle", set("n1", "w1", "Caixa 042"), true},
      {"insert first", set("n2", "w1", "Caixa"), true},
      {"insert last", set("n3", "w1", "Zebra"), true},
      {"a change that keeps the place",
       [&] {
         run(colB.doc("f05").update(Map{{"tags", List{"a"}}}));
       },
       true},
      {"a move down", set("f01", "w1", "Caixa 077"), true},
      {"a move up", set("f18", "w1", "Caixa 001"), true},
      {"a move to the same place by id", set("f02", "w1", "Caixa 042"), true},
      {"the same content written again", set("f02", "w1", "Caixa 042"), false},
      {"a change outside the filter", set("other", "w2", "Caixa 051"), false},
      {"a document leaving the filter", set("f07", "w2", "Caixa 035"), true},
      {"a document entering the filter", set("other", "w1", "Caixa 051"), true},
      {"a delete", [&] { run(colB.doc("f10").remove()); }, true},
      {"a delete of a missing document", [&] { run(colB.doc("f10").remove()); }, false},
  };
  for (const Step& step : steps) {
    const std::size_t before = rec.events.size();
    step.write();
    settle();
    // Demands exactly one event or none, so a change reported as a removal followed by an insert
    // fails. Stops at the first miss, because the later steps build on this state.
    ASSERT_EQ(rec.events.size(), before + (step.event ? 1 : 0)) << step.name;
    // Compares whole snapshots, data included, so stale contents in the right order are caught
    // too.
    const QuerySnapshot expected = run(q.get());
    EXPECT_EQ(rec.events.back(), expected) << step.name << ": " << rec.lastIds().join(' ').toStdString()
                                           << " / " << idsOf(expected).join(' ').toStdString();
  }
  EXPECT_TRUE(rec.errors.empty());
}

TEST_P(FirestoreConformance, ListenersOnTheSameQueryAreIndependent) {
  auto col = a().collection("things");
  Recorder first;
  Recorder second;
  first.listen(col);
  second.listen(b().collection("things"));
  settle();
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_EQ(second.events.size(), 1u);
  // An empty result is still reported once, which tells a listener that loading is over.
  EXPECT_TRUE(first.events[0].empty());

  first.registration = firestore::ListenerRegistration();  // destroying the registration stops it
  // Matches both queries, so the first recorder's unchanged count shows that ending one listener
  // leaves the other running.
  run(col.doc("x").set(Map{{"a", 1}}));
  settle();
  EXPECT_EQ(first.events.size(), 1u);
  ASSERT_EQ(second.events.size(), 2u);
  EXPECT_EQ(second.lastIds(), QStringList{"x"});
}

// ---- transactions

TEST_P(FirestoreConformance, TransactionCommitsItsWritesTogetherAndGivesTheFunctionsValue) {
  run(a().doc("templates/t1").set(Map{{"numero_versao_atual", 1}, {"nome", "T"}}));
  const DocumentReference tpl = a().doc("templates/t1");
  // The id is chosen before the transaction starts, so the function can store it in the template
  // while creating the version.
  const DocumentReference version = tpl.collection("versions").doc();
  Recorder rec;
  rec.listen(b().collection("templates"));
  settle();

  // Reads first, then writes: n is 1 + 1 = 2, goes into both documents and is also the value
  // handed to the caller.
  auto fn = [&](Transaction& tx) -> QCoro::Task<std::int64_t> {
    const DocumentSnapshot snap = co_await tx.get(tpl);
    const std::int64_t n = snap.data.requireInteger("numero_versao_atual") + 1;
    tx.set(version, Map{{"numero_versao", n}, {"criado_em", Value::serverTimestamp()}});
    tx.update(tpl, Map{{"versao_atual", version.id()}, {"numero_versao_atual", n}});
    co_return n;
  };
  EXPECT_EQ(run(a().runTransaction(fn)), 2);
  EXPECT_EQ(read(b(), version.path()).data.requireInteger("numero_versao"), 2);
  EXPECT_TRUE(read(b(), version.path()).data.value("criado_em").isTimestamp());
  EXPECT_EQ(read(b(), "templates/t1").data,
            (Map{{"numero_versao_atual", 2}, {"nome", "T"}, {"versao_atual", version.id()}}));
  settle();
  ASSERT_EQ(rec.events.size(), 2u);  // one event for the commit
  EXPECT_EQ(rec.events.back().docs[0].data.requireInteger("numero_versao_atual"), 2);
}

TEST_P(FirestoreConformance, AnErrorInsideATransactionStoresNothingAndReachesTheCaller) {
  run(a().doc("things/one").set(Map{{"n", 1}}));
  // Counts attempts. An error thrown by the function is not a conflict, so it must not lead to a
  // second run.
  int runs = 0;
  auto fn = [&](Transaction& tx) -> QCoro::Task<void> {
    ++runs;
    co_await tx.get(a().doc("things/one"));
    tx.set(a().doc("things/two"), Map{{"n", 2}});
    tx.update(a().doc("things/one"), Map{{"n", 3}});
    throw std::runtime_error("Convite expirado.");
  };
  const Outcome o = outcome(a().runTransaction(fn));
  EXPECT_FALSE(o.ok);
  // The caller must get its own exception with its text, not one wrapped in a store error.
  EXPECT_FALSE(o.firestoreError);
  EXPECT_EQ(o.what, "Convite expirado.");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(read(b(), "things/two").exists);
  EXPECT_EQ(read(b(), "things/one").data, (Map{{"n", 1}}));
}

TEST_P(FirestoreConformance, AFailingWriteInsideATransactionStoresNothing) {
  auto fn = [&](Transaction& tx) -> QCoro::Task<void> {
    tx.set(a().doc("things/two"), Map{{"n", 2}});
    // The document does not exist, so this write fails and must take the valid one before it
    // along.
    tx.update(a().doc("things/absent"), Map{{"n", 3}});
    co_return;
  };
  const Outcome o = outcome(a().runTransaction(fn));
  EXPECT_EQ(o.code, "not-found");
  EXPECT_FALSE(read(b(), "things/two").exists);
  EXPECT_FALSE(read(b(), "things/absent").exists);
}

TEST_P(FirestoreConformance, AReadAfterAWriteInsideATransactionIsRefused) {
  auto fn = [&](Transaction& tx) -> QCoro::Task<void> {
    tx.set(a().doc("things/two"), Map{{"n", 2}});
    // Reads a document other than the one written, so the refusal concerns the order of calls and
    // not the same path.
    co_await tx.get(a().doc("things/one"));
  };
  const Outcome o = outcome(a().runTransaction(fn));
  EXPECT_EQ(o.code, "invalid-argument");
  EXPECT_FALSE(read(b(), "things/two").exists);
}

TEST_P(FirestoreConformance, AContendedTransactionRunsAgainAndCommitsExactlyOnce) {
  run(a().doc("counters/c").set(Map{{"n", 0}}));
  const DocumentReference mine = a().doc("counters/c");
  const DocumentReference theirs = b().doc("counters/c");
  int runs = 0;
  auto other = [&](Transaction& tx) -> QCoro::Task<void> {
    const DocumentSnapshot s = co_await tx.get(theirs);
    tx.set(theirs, Map{{"n", s.data.requireInteger("n") + 1}});
  };
  auto fn = [&](Transaction& tx) -> QCoro::Task<QString> {
    ++runs;
    const DocumentSnapshot s = co_await tx.get(mine);
    // Run 1 reads 0, then the other client commits 1, so run 1 must not commit. Run 2 reads 1 and
    // writes 2. Without the conflict check run 1 would write 1 and an increment would be lost.
    if (runs == 1) co_await b().runTransaction(other);  // the other client commits in between
    tx.set(mine, Map{{"n", s.data.requireInteger("n") + 1}});
    // Each run leaves its own marker, which shows that the writes of the failed attempt were
    // thrown away and not carried into the next.
    tx.set(a().doc(QStringLiteral("counters/run%1").arg(runs)), Map{{"ran", true}});
    co_return QStringLiteral("done");
  };
  EXPECT_EQ(runLettingTimePass(*env_, a().runTransaction(fn)), "done");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(read(b(), "counters/c").data, (Map{{"n", 2}}));  // both increments count
  EXPECT_FALSE(read(b(), "counters/run1").exists);
  EXPECT_TRUE(read(b(), "counters/run2").exists);
}

TEST_P(FirestoreConformance, ATransactionGivesUpAfterFiveAttemptsAndStoresNothing) {
  run(a().doc("counters/c").set(Map{{"n", 0}}));
  int runs = 0;
  auto fn = [&](Transaction& tx) -> QCoro::Task<void> {
    ++runs;
    const DocumentSnapshot s = co_await tx.get(a().doc("counters/c"));
    Map interference{{"n", 100 + runs}};
    // Written after the transaction's read and before its commit, on each attempt, so no attempt
    // can succeed.
    co_await b().doc("counters/c").set(interference);
    tx.set(a().doc("counters/c"), Map{{"n", s.data.requireInteger("n") + 1}});
    tx.set(a().doc("counters/side"), Map{{"x", 1}});
  };
  const Outcome o = outcomeLettingTimePass(*env_, a().runTransaction(fn));
  EXPECT_EQ(o.code, "aborted");
  EXPECT_EQ(runs, Firestore::kMaxTransactionAttempts);
  // The fifth run's interference wrote 100 + 5. This ties the shared constant to the number five
  // and shows that no attempt overwrote the other client.
  EXPECT_EQ(read(b(), "counters/c").data, (Map{{"n", 105}}));
  EXPECT_FALSE(read(b(), "counters/side").exists);
}

TEST_P(FirestoreConformance, ATransactionThatReadsAMissingDocumentConflictsWhenItIsCreated) {
  int runs = 0;
  auto fn = [&](Transaction& tx) -> QCoro::Task<bool> {
    ++runs;
    const DocumentSnapshot s = co_await tx.get(a().doc("members/u_w"));
    // Creates the document after it was read as missing. Absence must count as something read;
    // otherwise the commit would replace "admin" with "usuario".
    if (runs == 1) {
      Map theirs{{"role", "admin"}};
      co_await b().doc("members/u_w").set(theirs);
    }
    // The second run finds the document and writes nothing. Such a transaction must still end
    // normally and return its value, here true.
    if (!s.exists) tx.set(a().doc("members/u_w"), Map{{"role", "usuario"}});
    co_return s.exists;
  };
  EXPECT_TRUE(runLettingTimePass(*env_, a().runTransaction(fn)));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(read(b(), "members/u_w").data, (Map{{"role", "admin"}}));
}

}  // namespace firestoretest
