// The cloud store against the Firestore emulator, beyond the conformance suite: what Firestore itself does
// differently (microsecond timestamps, key order after partial writes, kinds the store's values lack), many
// clients contending for one document, live queries ordered as the server orders, a connection that drops
// and comes back, and the errors of security rules reaching callers with Firestore's codes.
#include <gtest/gtest.h>

#include <iostream>
#include <limits>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "cloud_environment.h"
#include "support/tcp_proxy.h"

namespace firestoretest {

namespace {

using firestore::CloudFirestore;
using firestore::Direction;
using firestore::DocumentReference;
using firestore::DocumentSnapshot;
using firestore::Firestore;
using firestore::List;
using firestore::Map;
using firestore::Query;
using firestore::SetOptions;
using firestore::Timestamp;
using firestore::Transaction;
using firestore::Value;
using testsupport::EmulatorHosts;
using testsupport::run;
using testsupport::TcpProxy;

// The map with its keys (and those of nested maps) in code point order, to compare values without order.
Map sortedDeep(const Map& m);
// Calls itself on list elements and goes through the map overload for maps, so keys are sorted at
// any depth. Lists keep their order, because there the order is part of the value; other kinds
// come back unchanged.
Value sortedDeep(const Value& v) {
  if (v.isMap()) return Value(sortedDeep(v.asMap()));
  if (v.isList()) {
    List out;
    for (const auto& e : v.asList()) out.push_back(sortedDeep(e));
    return Value(std::move(out));
  }
  return v;
}
// Rebuilds the map by setting its keys in sorted order, so two maps that differ in key order alone
// come out equal.
Map sortedDeep(const Map& m) {
  QStringList keys = m.keys();
  std::sort(keys.begin(), keys.end());
  Map out;
  for (const QString& k : keys) out.set(k, sortedDeep(m.value(k)));
  return out;
}

// An unsigned ID token as the Authentication emulator issues them (the Firestore emulator reads its claims
// without checking a signature).
QString idTokenFor(const QString& uid, const QString& project) {
  // A JWT segment is compact JSON in the URL alphabet of base64 without the "=" padding.
  auto part = [](const QJsonObject& o) {
    return QString::fromLatin1(QJsonDocument(o)
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const QJsonObject header{{"alg", "none"}, {"typ", "JWT"}};
  const QJsonObject claims{{"iss", "https://securetoken.google.com/" + project},
                           {"aud", project},
                           {"auth_time", now},
                           {"user_id", uid},
                           {"sub", uid},
                           {"iat", now},
                           {"exp", now + 3600},
                           {"firebase", QJsonObject{{"sign_in_provider", "password"}}}};
  // The final dot ends the claims and leaves the third segment, the signature, empty, which is the
  // form of a token whose "alg" is "none".
  return part(header) + QLatin1Char('.') + part(claims) + QLatin1Char('.');
}

// Hands out one fixed token. The flag is ignored, so a client that asks again after a refusal gets
// the same token and keeps the same identity.
class FixedTokens final : public firebase::IdTokenSource {
 public:
  explicit FixedTokens(QString token) : token_(std::move(token)) {}
  QCoro::Task<QString> idToken(bool) override {
    QString token = token_;  // g++ 12 may move from a member named in co_return
    co_return token;
  }

 private:
  QString token_;
};

// Without a token source the client sends no identity and counts as signed out. The source is
// passed as a raw pointer and has to outlive the client.
std::unique_ptr<CloudFirestore> client(const EmulatorHosts& hosts, const QString& project,
                                       firebase::IdTokenSource* tokens = nullptr) {
  firestore::CloudOptions o = emulatorOptions(hosts, project);
  o.tokens = tokens;
  return CloudFirestore::create(o);
}

TEST(CloudStore, KindsAndKeyOrderRoundTripWithMicrosecondTimestamps) {
  CloudEnvironment env;
  // Pairs that are easily confused are put in on purpose: 8 beside 8.0, which have to stay integer
  // and double, and the two ends of the 64-bit range, which would lose digits if they passed
  // through a double.
  Map data{
      {"whole", 8},
      {"floating", 8.0},
      {"big", std::numeric_limits<std::int64_t>::max()},
      {"small", std::numeric_limits<std::int64_t>::min()},
      {"text", QStringLiteral("ação ✓ \"quoted\" 😀")},
      {"nothing", nullptr},
      {"when", Timestamp{1'767'225'600, 123'456'789}},
      {"list", List{Value(1), Value(1.0), Value(true), Value(Map{{"b", 1}, {"a", 2}})}},
      {"map", Map{{"zeta", 1}, {"alpha", List{Value(2.5), Value("x"), Value(nullptr)}}}},
      {"key with spaces.and.dots", "quoted field name"},
  };
  // Written by one client and read by the other, so the comparison covers what the server holds
  // and not what the writer remembers.
  run(env.first().doc("things/one").set(data));
  data.set("when", Timestamp{1'767'225'600, 123'456'000});  // Firestore keeps microseconds
  EXPECT_EQ(run(env.second().doc("things/one").get()).data, data);

  // An update of keys that need quoting in a field path.
  run(env.second().doc("things/one").update(Map{{"key with spaces.and.dots", 2}}));
  // Left unquoted, the dots in the key would be taken as steps into nested maps, and the old value
  // would still be here.
  EXPECT_EQ(run(env.first().doc("things/one").get()).data.value("key with spaces.and.dots"), Value(2));
}

TEST(CloudStore, ValuesOfKindsTheStoreLacksReadAsTheirNearestForm) {
  CloudEnvironment env;
  // Another program wrote bytes, a reference and a geographical point.
  const QString doc = QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/foreign/x")
                          .arg(env.hosts().firestore, env.projectId());
  const QString reference =
      QStringLiteral("projects/%1/databases/(default)/documents/users/u1").arg(env.projectId());
  const QJsonObject body{
      {"fields",
       QJsonObject{
           {"bytes", QJsonObject{{"bytesValue", "AQID"}}},
           {"ref", QJsonObject{{"referenceValue", reference}}},
           // Stored by someone else: a reference into another project's database is only a text here.
           {"elsewhere", QJsonObject{{"referenceValue", "projects/p2/databases/d2/documents/users/u1"}}},
           {"where", QJsonObject{{"geoPointValue", QJsonObject{{"latitude", 1.5}, {"longitude", -2.25}}}}}}}};
  // Sent straight to the emulator over HTTP, because the store's own values have no kinds for
  // bytes, references or points and could not write them.
  ASSERT_EQ(testsupport::emulatorRequest(doc, "PATCH", QJsonDocument(body).toJson()), 200);

  // Bytes stay the base64 text that was sent. The reference into this project's database shrinks
  // to the path "users/u1", while the one into another database keeps its full name, since the
  // short path would point to a document here. A point becomes a map of two numbers.
  const Map expected{
      {"bytes", "AQID"},
      {"elsewhere", "projects/p2/databases/d2/documents/users/u1"},
      {"ref", "users/u1"},
      {"where", Map{{"latitude", 1.5}, {"longitude", -2.25}}}};
  EXPECT_EQ(run(env.first().doc("foreign/x").get()).data, expected);
  // The live query is checked beside the single read, so that both ways into the store turn
  // foreign kinds into the same forms.
  Recorder rec;
  rec.listen(env.first().collection("foreign"));
  env.propagate();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].docs.at(0).data, expected);
}

TEST(CloudStore, MergeUpdateAndTransactionStoreTheSameValuesInFirestoresKeyOrder) {
  CloudEnvironment env;
  run(env.first()
          .doc("invites/i1")
          .set(Map{{"status", "aceito"}, {"aceito_em", 5}, {"meta", Map{{"x", 1}, {"y", 2}}}}));
  // mergeAll() goes into nested maps too: in "meta", x stays 1, y turns from 2 into 3 and z is
  // added, while "aceito_em", which is not mentioned, survives. The key order afterwards is
  // Firestore's own, hence sortedDeep() on both sides of the comparison.
  run(env.second()
          .doc("invites/i1")
          .set(Map{{"status", "pendente"}, {"meta", Map{{"y", 3}, {"z", 4}}}, {"novo", true}},
               SetOptions::mergeAll()));
  EXPECT_EQ(sortedDeep(run(env.first().doc("invites/i1").get()).data),
            sortedDeep(Map{{"status", "pendente"},
                           {"aceito_em", 5},
                           {"meta", Map{{"x", 1}, {"y", 3}, {"z", 4}}},
                           {"novo", true}}));

  run(env.first().doc("templates/t1").set(Map{{"numero_versao_atual", 1}, {"nome", "T"}}));
  const DocumentReference tpl = env.first().doc("templates/t1");
  // doc() without an argument picks a new id on the client, so the id is known before the commit
  // and the transaction can store it in the template.
  const DocumentReference version = tpl.collection("versions").doc();
  Recorder rec;
  rec.listen(env.second().collection("templates"));
  // Brings the first result in before the transaction starts, so the events counted at the end are
  // this one and the commit's.
  env.propagate();
  // The read comes before both writes, as Firestore requires in a transaction. After a conflict
  // the function may run again from the top, so it works out the number from the fresh read each
  // time: 1 + 1 = 2.
  auto fn = [&](Transaction& tx) -> QCoro::Task<std::int64_t> {
    const DocumentSnapshot snap = co_await tx.get(tpl);
    const std::int64_t n = snap.data.requireInteger("numero_versao_atual") + 1;
    tx.set(version, Map{{"numero_versao", n}, {"criado_em", Value::serverTimestamp()}});
    tx.update(tpl, Map{{"versao_atual", version.id()}, {"numero_versao_atual", n}});
    co_return n;
  };
  EXPECT_EQ(run(env.first().runTransaction(fn)), 2);
  const Map stored = run(env.second().doc("templates/t1").get()).data;
  EXPECT_EQ(sortedDeep(stored),
            sortedDeep(Map{{"numero_versao_atual", 2}, {"nome", "T"}, {"versao_atual", version.id()}}));
  const Map versionData = run(env.second().doc(version.path()).get()).data;
  EXPECT_EQ(versionData.value("numero_versao"), Value(2));
  // The transaction wrote a marker and not a time; finding a timestamp shows that the server
  // filled it in at the commit.
  EXPECT_TRUE(versionData.value("criado_em").isTimestamp());
  env.propagate();
  ASSERT_EQ(rec.events.size(), 2u);  // one event for the commit
  EXPECT_EQ(rec.events.back().docs.at(0).data, stored);
}

// The store orders a live query's documents itself; it must agree with the server's order for every kind.
TEST(CloudStore, LiveQueriesOrderTheirDocumentsAsTheServerDoes) {
  CloudEnvironment env;
  auto col = env.first().collection("mixed");
  // Values near the borders of the order. 0 and 0.0, like 8 and 8.0, compare as equal and fall
  // back to the document id. The largest integer, about 9.22e18, has to come before 9.3e18. U+E000
  // comes before the emoji by code point but after it by UTF-16 units, which is how QString
  // compares.
  const std::vector<std::pair<QString, Value>> values = {
      {"null", nullptr},
      {"false", false},
      {"true", true},
      {"minus", -1.5},
      {"zero", 0},
      {"zeroDouble", 0.0},
      {"eight", 8},
      {"eightDouble", 8.0},
      {"huge", std::numeric_limits<std::int64_t>::max()},
      {"hugeDouble", 9.3e18},
      {"early", Timestamp{1, 5}},
      {"late", Timestamp{1'767'225'600, 0}},
      {"upper", "B"},
      {"lower", "a"},
      {"accent", QStringLiteral("é")},
      {"emoji", QStringLiteral("😀")},
      {"private", QString(QChar(0xE000))},
      {"list", List{Value(1), Value(2)}},
      {"shortList", List{Value(1)}},
      {"map", Map{{"a", 1}}},
      {"mapB", Map{{"b", 0}}},
  };
  for (const auto& [id, v] : values) run(col.doc(id).set(Map{{"v", v}, {"group", "g"}}));
  // The limits cut where the order is delicate. Ascending, the seventh is "eight", which ties with
  // "eightDouble" and wins by id. Descending, after the two maps and two lists, the fifth is
  // "emoji"; by UTF-16 units it would be "private". The last query has no ordering key and goes by
  // document id.
  const std::vector<Query> queries = {
      col.orderBy("v"),
      col.orderBy("v", Direction::Descending),
      col.where("group", "g").orderBy("v").limit(7),
      col.where("group", "g").orderBy("v", Direction::Descending).limit(5),
      col.limit(4),
  };
  for (std::size_t i = 0; i < queries.size(); ++i) {
    Recorder rec;
    rec.listen(queries[i]);
    env.propagate();
    ASSERT_EQ(rec.events.size(), 1u) << "query " << i;
    // The expected order is the server's answer to the same query run once, so no hand-written
    // list can drift from Firestore's rules.
    EXPECT_EQ(rec.lastIds(), idsOf(run(queries[i].get()))) << "query " << i;
  }
}

struct Tally {
  int runs = 0;     // times a transaction function ran
  int aborted = 0;  // increments that gave up after five attempts
  std::vector<std::string> otherErrors;
};

// One user's increments, each after a short pause of its own. Against clients that keep committing, an
// optimistic transaction may lose five times in a row: the contract then fails it with "aborted" having
// stored nothing, and the user tries again.
QCoro::Task<void> incrementMany(Firestore* fs, int times, Tally* tally) {
  // `done` advances on success alone, so an attempt that was given up is made again and the loop
  // ends after exactly `times` stored increments. Other errors are noted and tried again too.
  for (int done = 0; done < times;) {
    // The upper end is exclusive, giving 5 to 39 ms. Random pauses keep the clients from moving in
    // step.
    co_await timekit::QtScheduler::instance().delay(
        std::chrono::milliseconds(QRandomGenerator::global()->bounded(5, 40)));
    auto fn = [fs, tally](Transaction& tx) -> QCoro::Task<void> {
      // Counted before the read, so repeated runs inside one runTransaction() show up as well; the
      // total can exceed the number of increments.
      ++tally->runs;
      // The new value depends on this read. If another client commits in between, storing it would
      // wipe out that client's increment, so the transaction has to be run again.
      const DocumentSnapshot s = co_await tx.get(fs->doc("counters/c"));
      tx.set(fs->doc("counters/c"), Map{{"n", s.data.requireInteger("n") + 1}});
    };
    const Outcome o = co_await catchOutcome(fs->runTransaction(fn));
    if (o.ok)
      ++done;
    else if (o.code == "aborted")
      ++tally->aborted;
    else
      tally->otherErrors.push_back(o.what);
  }
}

TEST(CloudStore, ThreeClientsTwentyTransactionalIncrementsEachEndExact) {
  CloudEnvironment env(QStringLiteral("contention"));
  auto third = client(env.hosts(), env.projectId());
  // The counter has to exist before the clients start, because each increment demands an integer
  // "n" from its first read.
  run(env.first().doc("counters/c").set(Map{{"n", 0}}));
  constexpr int kEach = 20;
  Tally tally[3];
  // All three run at once on this thread's event loop; each ends only when its increments are done.
  auto a = incrementMany(&env.first(), kEach, &tally[0]);
  auto b = incrementMany(&env.second(), kEach, &tally[1]);
  auto c = incrementMany(third.get(), kEach, &tally[2]);
  run(std::move(a));
  run(std::move(b));
  run(std::move(c));
  // 3 * 20 = 60 exactly: a lost update would leave less, and an increment stored although reported
  // as aborted would leave more.
  EXPECT_EQ(run(env.second().doc("counters/c").get()).data, (Map{{"n", 3 * kEach}}));
  int runs = 0;
  int aborted = 0;
  for (const Tally& t : tally) {
    EXPECT_TRUE(t.otherErrors.empty()) << t.otherErrors.front();
    runs += t.runs;
    aborted += t.aborted;
  }
  // Recorded in the test report and not asserted, since how often clients collide depends on
  // timing.
  RecordProperty("transaction_runs", runs);
  RecordProperty("transactions_aborted", aborted);
  std::cout << 3 * kEach << " increments: " << runs << " transaction runs, " << aborted
            << " gave up after five attempts" << std::endl;
}

TEST(CloudStore, AListKeepsItsDataWhileTheConnectionIsDownAndCatchesUpByItself) {
  const EmulatorHosts hosts = testsupport::emulators();
  const QString project = testsupport::uniqueProjectId(QStringLiteral("dropped"));
  TcpProxy proxy(hosts.firestore);
  firestore::CloudOptions viaProxy = emulatorOptions(hosts, project);
  viaProxy.host = proxy.address();
  // A short limit, so that the read made while the link is cut fails within seconds.
  viaProxy.callTimeout = std::chrono::seconds(3);
  auto far = CloudFirestore::create(viaProxy);
  // Connects directly, past the proxy, so it can go on changing the data while `far` is cut off.
  auto near = client(hosts, project);

  run(near->doc("items/a").set(Map{{"n", 1}}));
  Recorder rec;
  rec.listen(far->collection("items"));
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return rec.lastIds() == QStringList{"a"}; }, std::chrono::seconds(20)));

  // Cut only after the list has shown "a", so there is data on display that the failure could
  // wrongly clear.
  proxy.cut();
  run(near->doc("items/b").set(Map{{"n", 2}}));
  // A read meanwhile fails as unavailable; the list neither errs nor empties.
  const Outcome o = outcome(far->doc("items/a").get());
  EXPECT_EQ(o.code, "unavailable") << o.what;
  // The condition is never true, so this waits the full 1500 ms and gives a wrong error or an
  // emptied list time to arrive.
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_EQ(rec.lastIds(), QStringList{"a"});

  // Nothing subscribes again after this: the listener registered before the cut has to pick up "b"
  // on its own.
  proxy.restore();
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return rec.lastIds() == (QStringList{"a", "b"});
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(rec.errors.empty()) << rec.errors.front().what();
  // Looks at the whole history, because an empty result between two right ones would not show in
  // the last state.
  for (const auto& e : rec.events) EXPECT_FALSE(e.empty()) << "the list emptied on the way";
  run(far->doc("items/c").set(Map{{"n", 3}}));  // and writes go through again
  EXPECT_TRUE(testsupport::waitUntil([&] { return rec.lastIds().size() == 3; }, std::chrono::seconds(10)));
  testsupport::wipeFirestore(hosts, project);
}

TEST(CloudStore, SecurityRulesDenialsReachCallersAsPermissionDenied) {
  const EmulatorHosts hosts = testsupport::emulators();
  const QString project = testsupport::uniqueProjectId(QStringLiteral("rules"));
  testsupport::setFirestoreRules(hosts, project, QStringLiteral(R"(rules_version = '2';
service cloud.firestore {
  match /databases/{database}/documents {
    match /private/{doc} {
      allow read, write: if request.auth != null && request.auth.uid == 'owner';
    }
  }
}
)"));
  // Both token sources are declared before the clients that point to them, and so are destroyed
  // after them.
  FixedTokens ownerToken(idTokenFor(QStringLiteral("owner"), project));
  FixedTokens strangerToken(idTokenFor(QStringLiteral("stranger"), project));
  auto owner = client(hosts, project, &ownerToken);
  auto stranger = client(hosts, project, &strangerToken);
  auto anonymous = client(hosts, project);
  // Gives the read, the update and the delete a document to act on, so a failure there comes from
  // the rules and not from a missing document.
  run(owner->doc("private/p").set(Map{{"n", 1}}));

  struct Op {
    const char* name;
    std::function<Outcome(Firestore&)> attempt;
  };
  // The order matters, as the owner runs each operation for real. The delete removes "private/p",
  // the query then still finds "private/q" from the earlier set, and the transaction meets a
  // missing document.
  const std::vector<Op> ops = {
      {"get", [](Firestore& fs) { return outcome(fs.doc("private/p").get()); }},
      {"set",
       [](Firestore& fs) {
         return outcome(fs.doc("private/q").set(Map{{"n", 2}}));
       }},
      {"update",
       [](Firestore& fs) {
         return outcome(fs.doc("private/p").update(Map{{"n", 3}}));
       }},
      {"delete", [](Firestore& fs) { return outcome(fs.doc("private/p").remove()); }},
      {"query", [](Firestore& fs) { return outcome(fs.collection("private").get()); }},
      {"transaction",
       [](Firestore& fs) {
         auto fn = [&fs](Transaction& tx) -> QCoro::Task<void> {
           const DocumentSnapshot s = co_await tx.get(fs.doc("private/p"));
           // After the owner's delete there is no "n", so 0 is written. Demanding an integer here
           // would throw and fail the owner's transaction for a reason unrelated to the rules.
           tx.set(fs.doc("private/p"), Map{{"n", s.data.value("n").isInteger() ? 9 : 0}});
         };
         return outcome(fs.runTransaction(fn));
       }},
      {"listen",
       [](Firestore& fs) {
         Recorder rec;
         rec.listen(fs.collection("private"));
         // Ends at the first event or the first error, whichever comes; after ten seconds with
         // neither, the outcome is not ok and has no code.
         testsupport::waitUntil([&] { return !rec.events.empty() || !rec.errors.empty(); },
                                std::chrono::seconds(10));
         // Puts what the listener saw into the form the other operations return, so the same
         // checks apply to it. A single event makes it ok, so a denied client must not receive
         // even an empty result.
         Outcome o;
         o.ok = !rec.events.empty();
         if (!rec.errors.empty()) {
           o.firestoreError = true;
           o.code = rec.errors[0].code();
           o.message = rec.errors[0].message();
         }
         return o;
       }},
  };
  for (const Op& op : ops) {
    // The two denied clients go before the owner, so they meet the document in the state in which
    // the owner's own attempt then succeeds.
    for (Firestore* fs :
         {static_cast<Firestore*>(stranger.get()), static_cast<Firestore*>(anonymous.get())}) {
      const Outcome o = op.attempt(*fs);
      EXPECT_FALSE(o.ok) << op.name;
      EXPECT_EQ(o.code, "permission-denied") << op.name << ": " << o.what;
      EXPECT_FALSE(o.message.isEmpty()) << op.name;
    }
    // The owner's success shows that the operation itself is sound and that the refusals above
    // come from the identity.
    const Outcome mine = op.attempt(*owner);
    EXPECT_TRUE(mine.ok) << op.name << ": " << mine.what;
  }
  testsupport::wipeFirestore(hosts, project);
}

}  // namespace

}  // namespace firestoretest
