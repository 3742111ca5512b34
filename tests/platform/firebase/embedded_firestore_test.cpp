// What the embedded backend adds to the contract: its file, busy handling, polling of other connections.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <functional>

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>

#include "firestore_test_support.h"
#include "platform/firebase/embedded/document_codec.h"
#include "raw_sqlite.h"

namespace firestoretest {
namespace {

using namespace std::chrono_literals;
using firestore::List;
using firestore::Map;
using firestore::Timestamp;
using firestore::Value;
using testsupport::run;

class EmbeddedFirestoreTest : public ::testing::Test {
 protected:
  EmbeddedEnvironment env{true};
  firestore::Firestore& a = env.first();
  firestore::Firestore& b = env.second();
};

TEST_F(EmbeddedFirestoreTest, FileIsWalModeWithPrefixedTablesAndCborDocuments) {
  EXPECT_EQ(env.embeddedFirst().databasePath(), env.path());
  // Hostile text is data, never SQL.
  const QString hostile = QStringLiteral("x'); DROP TABLE fs_documents; --");
  run(a.collection("things").doc(hostile).set(
      Map{{"z", 8.0}, {"a", 8}, {"t", Timestamp{5, 6}}, {"s", hostile}}));

  RawDb raw(env.path());
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.storeTables(), "fs_changes,fs_documents,fs_index_entries,fs_indexes,fs_meta");
  const QByteArray blob = raw.scalar("SELECT data FROM fs_documents WHERE path = ?1", "things/" + hostile);
  ASSERT_FALSE(blob.isEmpty());

  // A standard CBOR reader sees the documented encoding.
  const QCborMap m = QCborValue::fromCbor(blob).toMap();
  ASSERT_EQ(m.size(), 4);
  EXPECT_EQ(m.keys().at(0).toString(), "z");
  EXPECT_EQ(m.keys().at(1).toString(), "a");
  EXPECT_TRUE(m.value(QStringLiteral("z")).isDouble());
  EXPECT_TRUE(m.value(QStringLiteral("a")).isInteger());
  EXPECT_EQ(quint64(m.value(QStringLiteral("t")).tag()), 1001u);
  EXPECT_EQ(m.value(QStringLiteral("s")).toString(), hostile);
}

// Texts that a decoder could take for something else (a byte-order mark first, a text split in chunks) read
// back exactly as written.
TEST(DocumentCodec, TextsReadBackExactly) {
  const QString bom = QString(QChar(0xFEFF));
  const Map doc{{bom + "chave", bom + "valor"}, {"meio", "a" + bom + "b"}, {"vazio", ""}, {"ç", "ção"}};
  EXPECT_EQ(firestore::embedded::decodeDocument(firestore::embedded::encodeDocument(doc)), doc);
  // A text in two chunks (indefinite length), and one whose bytes are not UTF-8.
  EXPECT_EQ(firestore::embedded::decodeDocument(QByteArray("\xa1\x61k\x7f\x62"
                                                           "ab\x61"
                                                           "c\xff",
                                                           10)),
            (Map{{"k", "abc"}}));
  // Text that is not UTF-8, and a text whose damaged length claims far more than the blob holds.
  for (const QByteArray& bad :
       {QByteArray("\xa1\x61k\x61\xff", 5), QByteArray("\xa1\x61k\x7b\x7d\xb7\x37\xb6\xb2\xbe\xbe\xc0"
                                                       "abc",
                                                       15)}) {
    try {
      (void)firestore::embedded::decodeDocument(bad);
      ADD_FAILURE() << "decoded " << bad.toHex().toStdString();
    } catch (const firestore::FirestoreException& e) {
      EXPECT_EQ(e.code(), "data-loss");
    }
  }
}

// A damaged blob whose list claims far more entries than it holds (found by fuzzing: it used to grow the
// list until memory ran out) is data-loss.
TEST(DocumentCodec, AListClaimingMoreEntriesThanTheBlobHoldsIsDataLoss) {
  const QByteArray blob = QByteArray::fromHex(
      "a57374656d706c6174655f76657273696f6e5f6964637476326776616c6f726166a36454006e6f8b9a63416e61000000"
      "000000000000000000000000010100000000000000000000000000000000000000000000017fffffffffffff44533200"
      "3060000001000000000000050000616ffb400d9999000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000");
  try {
    (void)firestore::embedded::decodeDocument(blob);
    ADD_FAILURE() << "decoded";
  } catch (const firestore::FirestoreException& e) {
    EXPECT_EQ(e.code(), "data-loss");
  }
}

TEST(DocumentCodec, RefusesBytesThatAreNotADocument) {
  const QByteArray good = firestore::embedded::encodeDocument(Map{{"a", List{Value(1), Value("x")}}});
  for (const QByteArray& bad : {QByteArray(), QByteArray("\xff", 1), good.left(good.size() - 1), good + good,
                                firestore::embedded::encodeValue(Value(List{}))}) {
    try {
      (void)firestore::embedded::decodeDocument(bad);
      ADD_FAILURE() << "decoded " << bad.toHex().toStdString();
    } catch (const firestore::FirestoreException& e) {
      EXPECT_EQ(e.code(), "data-loss");
    }
  }
}

// CBOR of a document {"v": [[[...]]]} with `levels` nested lists.
QByteArray deeplyNestedBlob(int levels) {
  QByteArray out("\xa1\x61v", 3);
  out += QByteArray(levels, '\x81');
  out += '\x01';
  return out;
}

TEST(DocumentCodec, RefusesNestingBeyondTheLimitBothWaysWithoutRunningOutOfStack) {
  // Twenty levels under the document are kept; the stored form of more is damage.
  EXPECT_EQ(firestore::embedded::decodeDocument(deeplyNestedBlob(20)).value("v").kind(), Value::Kind::List);
  for (int levels : {21, 200'000}) {
    try {
      (void)firestore::embedded::decodeDocument(deeplyNestedBlob(levels), "things/deep");
      ADD_FAILURE() << levels;
    } catch (const firestore::FirestoreException& e) {
      EXPECT_EQ(e.code(), "data-loss");
      EXPECT_TRUE(e.message().contains("things/deep")) << e.message().toStdString();
    }
  }
  Value deep(1);
  for (int i = 0; i < 21; ++i) deep = Value(List{deep});
  try {
    (void)firestore::embedded::encodeDocument(Map{{"v", deep}});
    ADD_FAILURE();
  } catch (const firestore::FirestoreException& e) {
    EXPECT_EQ(e.code(), "invalid-argument");
  }
}

TEST(DocumentCodec, ADocumentWithManyKeysKeepsItsOrderAndARepeatedKeyIsDamage) {
  Map big;
  for (int i = 0; i < 50'000; ++i) big.set(QStringLiteral("k%1").arg(49'999 - i), i);
  const Map back = firestore::embedded::decodeDocument(firestore::embedded::encodeDocument(big));
  EXPECT_EQ(back, big);
  EXPECT_EQ(back.keys().first(), "k49999");
  EXPECT_EQ(back.value("k0"), Value(49'999));

  QByteArray repeated("\xa2\x61k\x01\x61k\x02", 7);
  EXPECT_THROW((void)firestore::embedded::decodeDocument(repeated), firestore::FirestoreException);
}

TEST_F(EmbeddedFirestoreTest, AStoredDocumentNestedTooDeeplyIsDataLossForThatDocumentOnly) {
  run(a.doc("things/good").set(Map{{"n", 1}}));
  run(a.doc("things/deep").set(Map{{"n", 2}}));
  RawDb raw(env.path());
  ASSERT_EQ(raw.execWithBlob("UPDATE fs_documents SET data = ?1 WHERE path = ?2", deeplyNestedBlob(200'000),
                             "things/deep"),
            SQLITE_DONE);

  for (firestore::Firestore* fs : {&a, &b}) {
    const Outcome get = outcome(fs->doc("things/deep").get());
    EXPECT_EQ(get.code, "data-loss");
    EXPECT_TRUE(get.message.contains("things/deep")) << get.message.toStdString();
    const Outcome query = outcome(fs->collection("things").get());
    EXPECT_EQ(query.code, "data-loss");
    EXPECT_TRUE(query.message.contains("things/deep")) << query.message.toStdString();
    EXPECT_EQ(run(fs->doc("things/good").get()).data, (Map{{"n", 1}}));
  }
}

TEST_F(EmbeddedFirestoreTest, TheSizeLimitCountsTheWayFirestoreDoes) {
  // "things"(7) + "big"(4) + 16 for the name, "s"(2) for the key, text + 1, and 32: 62 bytes besides the
  // text.
  EXPECT_EQ(firestore::documentSize("things/big", Map{{"s", QString(10, QLatin1Char('x'))}}), 72);
  EXPECT_EQ(firestore::documentSize("things/big", Map{{"é", QStringLiteral("😀")},
                                                      {"n", 1},
                                                      {"l", List{Value(true), Value(nullptr), Value(1.5)}},
                                                      {"m", Map{{"t", Timestamp{1, 2}}}}}),
            27 + 3 + 5 + 2 + 8 + 2 + 10 + 2 + 2 + 8 + 32);
  const int atLimit = firestore::kMaxDocumentSize - 62;
  EXPECT_TRUE(outcome(a.doc("things/big").set(Map{{"s", QString(atLimit, QLatin1Char('x'))}})).ok);
  EXPECT_EQ(outcome(a.doc("things/big").set(Map{{"s", QString(atLimit + 1, QLatin1Char('x'))}})).code,
            "invalid-argument");
}

TEST_F(EmbeddedFirestoreTest, ServerTimestampIsTheClockAtCommit) {
  env.clock.set(timekit::fromMicrosSinceEpoch(1'767'225'600'123'456));
  run(a.doc("log/one").set(Map{{"timestamp", Value::serverTimestamp()}}));
  EXPECT_EQ(run(b.doc("log/one").get()).data.requireTimestamp("timestamp"),
            (Timestamp{1'767'225'600, 123'456'000}));
}

TEST_F(EmbeddedFirestoreTest, ABusyFileIsWaitedForOnTheSchedulerAndNeverReported) {
  RawDb raw(env.path());
  ASSERT_EQ(raw.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  ASSERT_EQ(raw.exec("CREATE TABLE auth_accounts (email TEXT)"), SQLITE_OK);

  auto write = a.doc("things/one").set(Map{{"n", 1}});
  testsupport::drainEvents();
  EXPECT_FALSE(write.isReady());
  env.scheduler.advance(500ms);
  EXPECT_FALSE(write.isReady());
  // Reads go on meanwhile (write-ahead log).
  EXPECT_FALSE(run(b.doc("things/one").get()).exists);

  ASSERT_EQ(raw.exec("COMMIT"), SQLITE_OK);
  env.scheduler.advance(50ms);
  ASSERT_TRUE(write.isReady());
  EXPECT_TRUE(outcome(std::move(write)).ok);
  EXPECT_EQ(run(b.doc("things/one").get()).data, (Map{{"n", 1}}));
}

TEST_F(EmbeddedFirestoreTest, AFileLockedBeyondTheBudgetFailsAsUnavailable) {
  RawDb raw(env.path());
  ASSERT_EQ(raw.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  ASSERT_EQ(raw.exec("CREATE TABLE auth_accounts (email TEXT)"), SQLITE_OK);
  auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    co_await tx.get(a.doc("things/one"));
    tx.set(a.doc("things/one"), Map{{"n", 1}});
  };
  auto task = a.runTransaction(fn);
  env.scheduler.advance(9s);
  EXPECT_FALSE(task.isReady());
  env.scheduler.advance(2s);
  ASSERT_TRUE(task.isReady());
  const Outcome o = outcome(std::move(task));
  EXPECT_EQ(o.code, "unavailable");
  EXPECT_TRUE(o.message.contains(env.path()));
  raw.exec("ROLLBACK");
  EXPECT_FALSE(run(b.doc("things/one").get()).exists);
}

TEST(EmbeddedFirestorePolling, WithoutAWatchOtherConnectionsWritesArriveAtThePollAndUnrelatedTablesGiveNoEvent) {
  EmbeddedEnvironment env{true, /*watchWrites=*/false};
  firestore::Firestore& a = env.first();
  firestore::Firestore& b = env.second();
  Recorder rec;
  rec.listen(a.collection("things"));
  testsupport::drainEvents();
  ASSERT_EQ(rec.events.size(), 1u);

  run(b.doc("things/one").set(Map{{"n", 1}}));
  testsupport::drainEvents();
  env.scheduler.advance(EmbeddedEnvironment::kPoll - 1ms);
  testsupport::drainEvents();
  EXPECT_EQ(rec.events.size(), 1u) << "seen before the poll";
  env.scheduler.advance(1ms);
  testsupport::drainEvents();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.lastIds(), QStringList{"one"});

  // Another part of the application keeping its own table in the file.
  RawDb raw(env.path());
  ASSERT_EQ(raw.exec("CREATE TABLE auth_accounts (email TEXT); INSERT INTO auth_accounts VALUES ('a@b.c')"),
            SQLITE_OK);
  env.propagate();
  EXPECT_EQ(rec.events.size(), 2u);
}

TEST_F(EmbeddedFirestoreTest, DocumentsSurviveClosingAndReopening) {
  run(a.doc("things/one").set(Map{{"n", 1.5}, {"k", "v"}}));
  env.closeAll();
  auto reopened = env.openClient();
  EXPECT_EQ(run(reopened->doc("things/one").get()).data, (Map{{"n", 1.5}, {"k", "v"}}));
}

TEST_F(EmbeddedFirestoreTest, ADamagedDocumentIsNamedByEveryReadAndCanBeReplacedOrDeleted) {
  for (const char* id : {"a", "b", "c", "d"})
    run(a.collection("things").doc(id).set(Map{{"ws", "w1"}, {"nome", QString::fromLatin1(id)}}));
  RawDb raw(env.path());
  ASSERT_EQ(raw.exec("UPDATE fs_documents SET data = x'ff00' WHERE path = 'things/b';"
                     "UPDATE fs_documents SET data = 'not a blob' WHERE path = 'things/c'"),
            SQLITE_OK);

  struct Case {
    const char* name;
    std::function<Outcome()> read;
  };
  const std::vector<Case> reads = {
      {"get", [&] { return outcome(b.doc("things/b").get()); }},
      {"query", [&] { return outcome(b.collection("things").get()); }},
      {"filtered query",
       [&] { return outcome(b.collection("things").where("ws", "w1").orderBy("nome").get()); }},
      {"update",
       [&] {
         return outcome(b.doc("things/b").update(Map{{"x", 1}}));
       }},
      {"merge",
       [&] {
         return outcome(b.doc("things/b").set(Map{{"x", 1}}, firestore::SetOptions::mergeAll()));
       }},
  };
  for (const auto& c : reads) {
    const Outcome o = c.read();
    EXPECT_EQ(o.code, "data-loss") << c.name;
    EXPECT_TRUE(o.message.contains("things/b") || o.message.contains("things/c")) << o.message.toStdString();
  }
  Recorder rec;
  rec.listen(a.collection("things"));
  env.propagate();
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0].code(), "data-loss");

  // A whole new document replaces the damaged one, a deletion removes it: neither reads what was stored.
  run(b.doc("things/b").set(Map{{"ws", "w1"}, {"nome", "b2"}}));
  run(b.doc("things/c").remove());
  EXPECT_EQ(idsOf(run(a.collection("things").where("ws", "w1").orderBy("nome").get())),
            (QStringList{"a", "b", "d"}));
  // The live query ended with its error: nothing more comes.
  env.propagate();
  EXPECT_TRUE(rec.events.empty());
}

// A client that commits again without anyone committing in between knows its counters without reading them;
// once another client has committed, or defined an index, it reads them again: every commit gets a count of
// its own, after every earlier one, and the entries of every index known to the file.
TEST_F(EmbeddedFirestoreTest, CommitsOfTwoClientsInTurnAreCountedInOrderAndIndexedByBoth) {
  struct Step {
    firestore::Firestore* client;
    bool definesIndex;  // runs a query of a new shape first (a commit that defines the index)
  };
  const Step steps[] = {{&a, false}, {&a, false}, {&b, false}, {&a, false}, {&b, true},
                        {&a, false}, {&a, false}, {&b, false}, {&b, false}, {&a, true}, {&b, false}};
  int n = 0;
  for (const Step& step : steps) {
    if (step.definesIndex)
      run(step.client->collection("turns").where("par", true).orderBy(n < 5 ? "m" : "n").get());
    run(step.client->doc(QStringLiteral("turns/t%1").arg(n, 2, 10, QLatin1Char('0')))
            .set(Map{{"n", n}, {"m", -n}, {"par", true}}));
    ++n;
  }
  RawDb raw(env.path());
  EXPECT_EQ(raw.scalar("SELECT count(DISTINCT version) FROM fs_documents WHERE collection = 'turns'"),
            QByteArray::number(n));
  EXPECT_EQ(raw.scalar("SELECT group_concat(id) FROM (SELECT id FROM fs_documents WHERE collection = 'turns'"
                       " ORDER BY version)"),
            raw.scalar("SELECT group_concat(id) FROM (SELECT id FROM fs_documents WHERE collection = 'turns'"
                       " ORDER BY id)"));
  for (firestore::Firestore* client : {&a, &b})
    for (const char* order : {"n", "m"})
      EXPECT_EQ(run(client->collection("turns").where("par", true).orderBy(order).get()).docs.size(),
                static_cast<std::size_t>(n))
          << order;
}

TEST_F(EmbeddedFirestoreTest, AConflictingTransactionWaitsAGrowingJitteredPauseOnTheScheduler) {
  run(a.doc("counters/c").set(Map{{"n", 0}}));
  int runs = 0;
  auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    ++runs;
    const firestore::DocumentSnapshot s = co_await tx.get(a.doc("counters/c"));
    Map interference{{"n", 100 + runs}};
    co_await b.doc("counters/c").set(interference);
    tx.set(a.doc("counters/c"), Map{{"n", s.data.requireInteger("n") + 1}});
  };
  const std::size_t before = env.scheduler.requestedDelays().size();
  auto task = a.runTransaction(fn);
  testsupport::drainEvents();
  // The first attempt met the conflict and waits: the UI thread is free meanwhile.
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(task.isReady());
  const Outcome o = outcomeLettingTimePass(env, std::move(task));
  EXPECT_EQ(o.code, "aborted");
  EXPECT_EQ(runs, firestore::Firestore::kMaxTransactionAttempts);

  const auto& delays = env.scheduler.requestedDelays();
  ASSERT_EQ(delays.size() - before, 4u);  // one pause between each two attempts
  const firestore::EmbeddedOptions defaults;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto ceiling = defaults.transactionRetryDelay * (1 << i);
    EXPECT_GE(delays[before + i], ceiling / 2) << i;
    EXPECT_LE(delays[before + i], ceiling) << i;
  }
}

// A transaction's read and its commit share one SQLite transaction when nothing comes between them; whatever
// comes between (a write of another connection or of this one, on the document read or on another) must
// leave the right value and keep every write.
TEST_F(EmbeddedFirestoreTest, AWriteBetweenATransactionsReadAndItsCommitIsNeitherLostNorJoined) {
  struct Case {
    const char* name;
    firestore::Firestore* writer;  // writes in the middle of the first run
    const char* path;
    std::int64_t counter;  // counters/c afterwards
    std::int64_t other;    // counters/other afterwards
    int runs;
  };
  const std::vector<Case> cases = {
      {"another connection, the document read", &b, "counters/c", 11, 0, 2},
      {"another connection, another document", &b, "counters/other", 1, 10, 1},
      {"this connection, the document read", &a, "counters/c", 11, 0, 2},
      {"this connection, another document", &a, "counters/other", 1, 10, 1},
  };
  for (const Case& c : cases) {
    run(a.doc("counters/c").set(Map{{"n", 0}}));
    run(a.doc("counters/other").set(Map{{"n", 0}}));
    int runs = 0;
    auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
      ++runs;
      const firestore::DocumentSnapshot s = co_await tx.get(a.doc("counters/c"));
      Map meanwhile{{"n", 10}};
      if (runs == 1) co_await c.writer->doc(c.path).set(meanwhile);
      tx.set(a.doc("counters/c"), Map{{"n", s.data.requireInteger("n") + 1}});
    };
    const Outcome o = outcomeLettingTimePass(env, a.runTransaction(fn));
    EXPECT_TRUE(o.ok) << c.name << ": " << o.message.toStdString() << o.what;
    EXPECT_EQ(runs, c.runs) << c.name;
    EXPECT_EQ(run(b.doc("counters/c").get()).data, (Map{{"n", c.counter}})) << c.name;
    EXPECT_EQ(run(b.doc("counters/other").get()).data, (Map{{"n", c.other}})) << c.name;
    // The connection is free again: a plain write and another program's write both go through.
    run(a.doc("counters/after").set(Map{{"n", 1}}));
    RawDb raw(env.path());
    EXPECT_EQ(raw.exec("BEGIN IMMEDIATE; ROLLBACK"), SQLITE_OK) << c.name;
  }
}

// The commit reads what it changes (an update, a merge) only once it holds the write lock: a document that
// another connection created after the transaction's read is there to update.
TEST_F(EmbeddedFirestoreTest, ACommitSeesWhatAnotherConnectionWroteAfterTheTransactionsRead) {
  run(a.doc("counters/c").set(Map{{"n", 0}}));
  int runs = 0;
  auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    ++runs;
    co_await tx.get(a.doc("counters/c"));
    Map created{{"n", 1}, {"k", "v"}};
    if (runs == 1) co_await b.doc("counters/new").set(created);
    tx.update(a.doc("counters/new"), Map{{"n", 2}});
    tx.set(a.doc("counters/merged"), Map{{"m", 1}}, firestore::SetOptions::mergeAll());
  };
  const Outcome o = outcomeLettingTimePass(env, a.runTransaction(fn));
  EXPECT_TRUE(o.ok) << o.message.toStdString() << o.what;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(run(b.doc("counters/new").get()).data, (Map{{"n", 2}, {"k", "v"}}));
  EXPECT_EQ(run(b.doc("counters/merged").get()).data, (Map{{"m", 1}}));
}

// A transaction whose function waits, or ends with an error, must not keep the file's snapshot pinned:
// another program's checkpoint could not empty the log meanwhile, and the log would grow for as long as it
// waits.
TEST_F(EmbeddedFirestoreTest, ATransactionThatWaitsOrFailsKeepsNoSnapshotOfTheFile) {
  struct Case {
    const char* name;
    bool waits;  // else: throws after its read
  };
  const std::vector<Case> cases = {{"waits on a timer after its read", true},
                                   {"throws after its read", false}};
  for (const Case& c : cases) {
    run(a.doc("counters/c").set(Map{{"n", 0}}));
    auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
      const firestore::DocumentSnapshot s = co_await tx.get(a.doc("counters/c"));
      if (!c.waits) throw std::runtime_error("the function failed");
      co_await env.scheduler.delay(5ms);
      tx.set(a.doc("counters/c"), Map{{"n", s.data.requireInteger("n") + 1}});
    };
    auto task = a.runTransaction(fn);
    if (c.waits) {
      testsupport::drainEvents();  // a turn of the event loop while the function waits
      EXPECT_FALSE(task.isReady()) << c.name;
    } else {
      EXPECT_TRUE(task.isReady()) << c.name;  // no turn of the event loop in between
    }
    run(b.doc("counters/other").set(Map{{"n", 1}}));
    RawDb raw(env.path());
    EXPECT_EQ(raw.scalar("PRAGMA wal_checkpoint(TRUNCATE)"), QByteArray("0")) << c.name << ": busy";
    run(a.doc("counters/other").set(Map{{"n", 2}}));
    const Outcome o = outcomeLettingTimePass(env, std::move(task));
    EXPECT_EQ(o.ok, c.waits) << c.name << ": " << o.what;
    EXPECT_EQ(run(b.doc("counters/c").get()).data, (Map{{"n", c.waits ? 1 : 0}})) << c.name;
    EXPECT_EQ(run(b.doc("counters/other").get()).data, (Map{{"n", 2}})) << c.name;
  }
}

// Two transactions that both read the counter, wait, and write it incremented: one of them runs again, on
// one connection as on two.
TEST_F(EmbeddedFirestoreTest, InterleavedTransactionsSerializeOnOneConnectionAsOnTwo) {
  struct Case {
    const char* name;
    firestore::Firestore* second;
  };
  const std::vector<Case> cases = {{"one connection", &a}, {"two connections", &b}};
  for (const Case& c : cases) {
    run(a.doc("counters/c").set(Map{{"n", 0}}));
    int runs = 0;
    auto increment = [&](firestore::Firestore& fs) {
      return fs.runTransaction([&runs, &fs, this](firestore::Transaction& tx) -> QCoro::Task<void> {
        ++runs;
        const firestore::DocumentSnapshot s = co_await tx.get(fs.doc("counters/c"));
        co_await env.scheduler.delay(1ms);
        tx.set(fs.doc("counters/c"), Map{{"n", s.data.requireInteger("n") + 1}});
      });
    };
    auto first = increment(a);
    auto second = increment(*c.second);
    EXPECT_TRUE(outcomeLettingTimePass(env, std::move(first)).ok) << c.name;
    EXPECT_TRUE(outcomeLettingTimePass(env, std::move(second)).ok) << c.name;
    EXPECT_EQ(runs, 3) << c.name;
    EXPECT_EQ(run(a.doc("counters/c").get()).data, (Map{{"n", 2}})) << c.name;
  }
}

TEST(EmbeddedFirestoreOpen, AFileThatIsNotADatabaseIsRefused) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("notes.db"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  firestore::EmbeddedOptions o;
  o.databasePath = path;
  o.clock = &clock;
  o.scheduler = &scheduler;
  const Outcome out = outcome(firestore::EmbeddedFirestore::open(o));
  EXPECT_EQ(out.code, "data-loss");
  EXPECT_FALSE(out.message.isEmpty());
}

int modeOf(const QString& path) {
  struct stat st {};
  if (stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

TEST(EmbeddedFirestoreFiles, TheDatabaseItsSideFilesAndItsFolderAreTheUsersOwnWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077}) {
    const mode_t old = umask(mask);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("share/marvilo"));
    const QString file = folder + QStringLiteral("/marvilo.db");
    timekit::FakeClock clock;
    timekit::FakeScheduler scheduler(clock);
    firestore::EmbeddedOptions o;
    o.databasePath = file;
    o.clock = &clock;
    o.scheduler = &scheduler;
    {
      auto store = run(firestore::EmbeddedFirestore::open(o));
      run(store->doc("things/one").set(Map{{"n", 1}}));
      EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("share"))), 0700) << mask;
      EXPECT_EQ(modeOf(folder), 0700) << mask;
      for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(file + suffix), 0600) << mask << suffix;
    }
    umask(old);
  }

  // Files made looser by an older version are narrowed when opened.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("marvilo.db"));
  {
    EmbeddedEnvironment env(false);
    ASSERT_TRUE(QFile::copy(env.path(), file));
  }
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  firestore::EmbeddedOptions o;
  o.databasePath = file;
  o.clock = &clock;
  o.scheduler = &scheduler;
  auto store = run(firestore::EmbeddedFirestore::open(o));
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(dir.path()), 0700);
}

TEST_F(EmbeddedFirestoreTest, NothingIsDeliveredAfterTheStoreOrTheRegistrationIsGone) {
  int calls = 0;
  auto reg = a.collection("things").addSnapshotListener([&](const firestore::QuerySnapshot&) { ++calls; });
  env.closeAll();  // the first snapshot was queued, not yet delivered
  testsupport::drainEvents();
  EXPECT_EQ(calls, 0);
  reg.remove();  // outliving the store is harmless
  EXPECT_FALSE(reg.active());
}

}  // namespace
}  // namespace firestoretest
