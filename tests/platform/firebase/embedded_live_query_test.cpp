// What the embedded store's live queries and indexes cost: a commit updates live queries with the documents
// it wrote, another connection's commit makes them read only what it changed, a write elsewhere costs them
// nothing, and every query shape the repositories run reads an index in order.
//
// The cost is shown without timing: a document damaged behind the store's back fails every reading of it, so
// a live query that reads its whole result again reports it, and one that reads only what changed does not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QRandomGenerator>

#include "firestore_test_support.h"
#include "raw_sqlite.h"

namespace firestoretest {
namespace {

using namespace std::chrono_literals;
using firestore::Direction;
using firestore::List;
using firestore::Map;
using firestore::Timestamp;
using firestore::Value;
using testsupport::run;

class LiveQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20; ++i) write(a, i, QStringLiteral("nome %1").arg(i, 2, 10, QLatin1Char('0')));
  }
  void write(firestore::Firestore& fs, int i, const QString& nome, const char* ws = "w1") {
    run(fs.doc(QStringLiteral("items/d%1").arg(i)).set(Map{{"ws", ws}, {"nome", nome}}));
  }
  void damage(const char* path) {
    RawDb raw(env.path());
    ASSERT_EQ(raw.execWithBlob("UPDATE fs_documents SET data = ?1 WHERE path = ?2", QByteArray("\xff", 1),
                               QString::fromLatin1(path)),
              SQLITE_DONE);
  }
  firestore::Query list(firestore::Firestore& fs) {
    return fs.collection("items").where("ws", "w1").orderBy("nome");
  }

  EmbeddedEnvironment env{true};
  firestore::Firestore& a = env.first();
  firestore::Firestore& b = env.second();
};

TEST_F(LiveQueries, ACommitUpdatesThemWithWhatItWroteAndAnotherConnectionsWithWhatItChanged) {
  Recorder here;
  Recorder there;
  here.listen(list(a));
  there.listen(list(b));
  env.propagate();
  ASSERT_EQ(here.events.size(), 1u);
  ASSERT_EQ(there.events.size(), 1u);
  damage("items/d5");  // in both results; reading it again would fail

  struct Step {
    const char* name;
    std::function<void()> write;
    QStringList first3;
    std::size_t size;
  };
  const std::vector<Step> steps = {
      {"a document moves to the top", [&] { write(a, 12, "a primeira"); }, {"d12", "d0", "d1"}, 20},
      {"a new document", [&] { write(a, 40, "nome 00!"); }, {"d12", "d0", "d40"}, 21},
      {"a document leaves the filter", [&] { write(a, 0, "nome 00", "w2"); }, {"d12", "d40", "d1"}, 20},
      {"a deletion", [&] { run(a.doc("items/d12").remove()); }, {"d40", "d1", "d2"}, 19},
  };
  for (const Step& s : steps) {
    const std::size_t hereBefore = here.events.size();
    const std::size_t thereBefore = there.events.size();
    s.write();
    env.propagate();
    ASSERT_EQ(here.events.size(), hereBefore + 1) << s.name;
    ASSERT_EQ(there.events.size(), thereBefore + 1) << s.name;
    for (const Recorder* r : {&here, &there}) {
      EXPECT_EQ(r->lastIds().mid(0, 3), s.first3) << s.name;
      EXPECT_EQ(r->events.back().size(), s.size) << s.name;
      EXPECT_TRUE(r->errors.empty()) << s.name << ": " << r->errors.front().message().toStdString();
    }
  }
  // The same change made by the other connection reaches both alike.
  write(b, 3, "zz");
  env.propagate();
  EXPECT_EQ(here.lastIds().last(), "d3");
  EXPECT_EQ(there.lastIds().last(), "d3");
  EXPECT_EQ(here.events.back(), there.events.back());

  // The damage is real: a query that reads the whole result reports it.
  EXPECT_EQ(outcome(list(a).get()).code, "data-loss");
}

TEST_F(LiveQueries, AWriteTheirQueryCannotSeeCostsThemNothing) {
  Recorder rec;
  rec.listen(list(a));
  env.propagate();
  ASSERT_EQ(rec.events.size(), 1u);
  damage("items/d5");
  run(b.doc("others/x").set(Map{{"ws", "w1"}, {"nome", "a"}}));
  run(a.doc("others/y").set(Map{{"ws", "w1"}, {"nome", "a"}}));
  write(b, 60, "fora", "w2");  // the collection, not the filter
  write(a, 61, "fora", "w2");
  run(a.doc("items/d1/versions/v1").set(Map{{"ws", "w1"}, {"nome", "a"}}));  // a subcollection
  env.propagate();
  EXPECT_EQ(rec.events.size(), 1u);
  EXPECT_TRUE(rec.errors.empty());
}

// A transaction that only reads writes nothing and counts no commit; the other connection's write that came
// before it is still news to this connection's live queries.
TEST_F(LiveQueries, ATransactionThatOnlyReadsHidesNoOtherConnectionsWrite) {
  Recorder rec;
  rec.listen(list(a));
  env.propagate();
  write(b, 3, "zz");
  auto readOnly = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    (void)co_await tx.get(a.doc("items/d4"));
  };
  run(a.runTransaction(readOnly));
  env.propagate();
  EXPECT_EQ(rec.lastIds().last(), "d3");
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(LiveQueries, ACutResultThatLosesADocumentReadsTheNextOne) {
  Recorder rec;
  rec.listen(a.collection("items").where("ws", "w1").orderBy("nome", Direction::Descending).limit(3));
  env.propagate();
  EXPECT_EQ(rec.lastIds(), (QStringList{"d19", "d18", "d17"}));
  run(b.doc("items/d18").remove());
  env.propagate();
  EXPECT_EQ(rec.lastIds(), (QStringList{"d19", "d17", "d16"}));
  write(a, 17, "nome 01!");  // moves below the cut
  env.propagate();
  EXPECT_EQ(rec.lastIds(), (QStringList{"d19", "d16", "d15"}));
  EXPECT_EQ(
      rec.events.back(),
      run(a.collection("items").where("ws", "w1").orderBy("nome", Direction::Descending).limit(3).get()));
}

TEST(LiveQueriesFarBehind, AConnectionThatMissedMoreCommitsThanAreKeptReadsItsQueriesWhole) {
  EmbeddedEnvironment env(false);
  firestore::EmbeddedOptions o;
  o.databasePath = env.path();
  o.clock = &env.clock;
  o.scheduler = &env.scheduler;
  o.changesKept = 8;
  auto listener = run(firestore::EmbeddedFirestore::open(o));
  run(listener->checked());  // its first reading defines an index, which waits for the check of the file
  Recorder rec;
  rec.listen(listener->collection("items").orderBy("n"));
  env.propagate();
  ASSERT_EQ(rec.events.size(), 1u);
  // Forty commits before the listener's connection looks again: their records are pruned meanwhile.
  for (int i = 0; i < 40; ++i)
    run(env.first().doc(QStringLiteral("items/d%1").arg(i % 7)).set(Map{{"n", i}}));
  env.propagate();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events.back(), run(env.first().collection("items").orderBy("n").get()));
  EXPECT_EQ(rec.lastIds(), (QStringList{"d5", "d6", "d0", "d1", "d2", "d3", "d4"}));
}

// Random documents of every kind, written at random: after each write, each live query's last result is what
// the SQL query gives, so the ordering and filtering in memory match the index exactly.
TEST(LiveQueriesInMemory, OrderAndFilterExactlyAsTheIndexDoes) {
  EmbeddedEnvironment env(true);
  QRandomGenerator rng(7);
  const std::vector<Value> values = {
      Value(nullptr),
      Value(false),
      Value(true),
      Value(std::nan("")),
      Value(-0.0),
      Value(0),
      Value(8),
      Value(8.0),
      Value(8.5),
      Value(std::numeric_limits<std::int64_t>::max()),
      Value(9.3e18),
      Value(-std::numeric_limits<double>::infinity()),
      Value(Timestamp{-5, 10}),
      Value(Timestamp{1'767'225'600, 0}),
      Value(""),
      Value("B"),
      Value("a"),
      Value("ação"),
      Value(QString(QChar(0xFFFD))),
      Value(QStringLiteral("😀")),  // above U+FFFD in code points, below it in UTF-16 units
      Value(List{Value(1), Value("x")}),
      Value(Map{{"k", 1}}),
  };
  auto randomValue = [&] { return values[rng.bounded(static_cast<quint32>(values.size()))]; };
  std::vector<firestore::Query> queries;
  auto col = env.first().collection("things");
  for (Direction d : {Direction::Ascending, Direction::Descending}) {
    queries.push_back(col.orderBy("v", d));
    queries.push_back(col.where("w", 8).orderBy("v", d));
    queries.push_back(col.where("w", 8.0).orderBy("v", d).limit(4));
    queries.push_back(col.orderBy("v", d).limit(5));
  }
  queries.push_back(col.where("w", nullptr));
  queries.push_back(col.where("w", std::nan("")));
  queries.push_back(col.where("w", "B").where("v", 8));
  queries.push_back(col.limit(3));
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (const auto& q : queries) {
    recorders.push_back(std::make_unique<Recorder>());
    recorders.back()->listen(q);
  }
  env.propagate();
  for (int step = 0; step < 150; ++step) {
    firestore::Firestore& fs = step % 3 == 0 ? env.second() : env.first();
    const auto ref = fs.doc(QStringLiteral("things/t%1").arg(rng.bounded(12)));
    if (rng.bounded(6) == 0) {
      run(ref.remove());
    } else {
      Map data;
      if (rng.bounded(5) != 0) data.set("v", randomValue());
      if (rng.bounded(2) != 0) data.set("w", rng.bounded(2) ? randomValue() : Value(8));
      run(ref.set(data));
    }
    env.propagate();
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const firestore::QuerySnapshot expected = run(queries[i].get());
      ASSERT_FALSE(recorders[i]->events.empty());
      auto dump = [](const firestore::QuerySnapshot& q) {
        QString out;
        for (const auto& d : q.docs) out += d.id + "=" + debugString(Value(d.data)) + " ";
        return out.toStdString();
      };
      ASSERT_EQ(idsOf(recorders[i]->events.back()), idsOf(expected))
          << "query " << i << " step " << step << "\n"
          << dump(recorders[i]->events.back()) << "\n"
          << dump(expected);
      ASSERT_EQ(recorders[i]->events.back(), expected) << "query " << i << " step " << step;
    }
  }
  for (const auto& r : recorders) EXPECT_TRUE(r->errors.empty());
}

// The query shapes the repositories run. Each reads one range of the index table in order: no sort of the
// collection (a temporary B-tree), no scan.
TEST(QueryPlans, EveryShapeTheRepositoriesRunReadsAnIndexInOrder) {
  EmbeddedEnvironment env(false);
  auto& store = env.embeddedFirst();
  auto col = [&](const char* path) { return store.collection(QString::fromLatin1(path)); };
  struct Case {
    const char* name;
    firestore::Query query;
  };
  const std::vector<Case> cases = {
      {"fichelas of a workspace", col("fichelas").where("workspace_id", "w").orderBy("nome")},
      {"templates of a workspace", col("templates").where("workspace_id", "w").orderBy("nome")},
      {"printers of a workspace", col("impressoras").where("workspace_id", "w").orderBy("nome")},
      {"versions of a fichela", col("fichelas/f/versions").orderBy("numero_versao", Direction::Descending)},
      {"versions of a template", col("templates/t/versions").orderBy("numero_versao", Direction::Descending)},
      {"print log",
       col("print_log").where("workspace_id", "w").orderBy("timestamp", Direction::Descending).limit(200)},
      {"print log of a user", col("print_log")
                                  .where("workspace_id", "w")
                                  .where("user_id", "u")
                                  .orderBy("timestamp", Direction::Descending)
                                  .limit(200)},
      {"print log of a template", col("print_log")
                                      .where("workspace_id", "w")
                                      .where("template_id", "t")
                                      .orderBy("timestamp", Direction::Descending)
                                      .limit(200)},
      {"members of a workspace", col("workspace_members").where("workspace_id", "w")},
      {"invitations of a workspace", col("workspace_invites").where("workspace_id", "w")},
      {"memberships of a user", col("workspace_members").where("user_id", "u")},
      {"pending invitations of an address",
       col("workspace_invites").where("email", "e").where("status", "p")},
  };
  for (const Case& c : cases) {
    const QString plan = run(store.queryPlan(c.query.querySpec()));
    EXPECT_FALSE(plan.contains("TEMP B-TREE")) << c.name << ":\n" << plan.toStdString();
    EXPECT_TRUE(plan.contains("SEARCH e USING PRIMARY KEY (ix=? AND collection=? AND eq=?)"))
        << c.name << ":\n"
        << plan.toStdString();
    EXPECT_TRUE(plan.contains("SEARCH d USING PRIMARY KEY (path=?)")) << c.name << ":\n"
                                                                      << plan.toStdString();
  }
  const QString whole = run(store.queryPlan(col("fichelas").querySpec()));
  EXPECT_FALSE(whole.contains("TEMP B-TREE")) << whole.toStdString();
  EXPECT_TRUE(whole.contains("fs_documents_by_collection")) << whole.toStdString();
}

}  // namespace
}  // namespace firestoretest
