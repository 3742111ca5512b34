// The embedded store's file across versions and damage: a file of the first version is brought to the current
// schema with its documents, and a damaged file or one that lacks a table is refused at open before anything
// is written to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "firestore_test_support.h"
#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/embedded/file_check.h"
#include "raw_sqlite.h"
#include "statement_hook.h"

namespace firestoretest {
namespace {

using firestore::Map;
using firestore::Value;
using testsupport::run;

class StoreFile : public ::testing::Test {
 protected:
  std::unique_ptr<firestore::EmbeddedFirestore> open(const QString& file) {
    firestore::EmbeddedOptions o;
    o.databasePath = file;
    return run(firestore::EmbeddedFirestore::open(o));
  }
  // The failure of opening `file`, or an empty outcome when it opened.
  Outcome openOutcome(const QString& file) {
    firestore::EmbeddedOptions o;
    o.databasePath = file;
    return outcome(firestore::EmbeddedFirestore::open(o));
  }
  static QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void writeFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // A file with documents in two workspaces and the index of a filtered list.
  void seed(const QString& file, int count) {
    auto store = open(file);
    for (int i = 0; i < count; ++i)
      run(store->doc(QStringLiteral("items/d%1").arg(i, 3, 10, QLatin1Char('0')))
              .set(Map{{"ws", i % 2 ? "w1" : "w2"},
                       {"nome", QStringLiteral("nome %1").arg((i * 37) % count)},
                       {"texto", QString(150, QLatin1Char('a' + i % 26))}}));
    run(store->collection("items").where("ws", "w1").orderBy("nome").get());
  }

  // The system clock and Qt's timers: the check of the file on its worker thread may hold the file for a
  // moment (recovering its write-ahead log), and the store then waits on a real timer.
  QTemporaryDir dir;
};

// The tables the first and second versions both created, as they created them.
constexpr char kOldDocumentTables[] =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE fs_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE fs_documents (path TEXT PRIMARY KEY, collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB "
    "NOT NULL, version INTEGER NOT NULL, create_time INTEGER NOT NULL, update_time INTEGER NOT NULL) WITHOUT "
    "ROWID;";

TEST_F(StoreFile, AFileOfTheFirstVersionOpensWithItsDocumentsAndItsCommitCounter) {
  const QString file = dir.filePath(QStringLiteral("v1.db"));
  {
    // The first version's schema, as it created it.
    RawDb raw(file);
    ASSERT_EQ(
        raw.exec((QByteArray(kOldDocumentTables) +
                  "CREATE INDEX fs_documents_by_collection ON fs_documents (collection, id);"
                  "CREATE TABLE fs_fields (path TEXT NOT NULL, field TEXT NOT NULL, collection TEXT NOT "
                  "NULL, rank INTEGER NOT NULL, val, PRIMARY KEY (path, field)) WITHOUT ROWID;"
                  "CREATE INDEX fs_fields_lookup ON fs_fields (collection, field, rank, val);"
                  "INSERT INTO fs_meta (key, value) VALUES ('schema_version', 1), ('commit_seq', 7);"
                  "INSERT INTO fs_fields VALUES ('fichelas/f1', 'workspace_id', 'fichelas', 4, 'w1');")
                     .constData()),
        SQLITE_OK);
    const struct {
      const char* path;
      Map data;
    } docs[] = {
        {"fichelas/f1", Map{{"workspace_id", "w1"}, {"nome", "Zeta"}, {"tags", firestore::List{Value("a")}}}},
        {"fichelas/f2", Map{{"workspace_id", "w1"}, {"nome", "Alfa"}, {"largura", 101.6}}},
        {"fichelas/f3", Map{{"workspace_id", "w2"}, {"nome", "Beta"}}},
        {"fichelas/f1/versions/v1", Map{{"numero_versao", 1}}},
    };
    for (const auto& d : docs) {
      const QString path = QString::fromLatin1(d.path);
      ASSERT_EQ(raw.execWithBlob("INSERT INTO fs_documents VALUES (?2, '', '', ?1, 5, 1, 1)",
                                 firestore::embedded::encodeDocument(d.data), path),
                SQLITE_DONE);
    }
    ASSERT_EQ(raw.exec("UPDATE fs_documents SET collection = substr(path, 1, length(path) - 3),"
                       " id = substr(path, length(path) - 1)"),
              SQLITE_OK);
  }

  auto store = open(file);
  EXPECT_EQ(run(store->doc("fichelas/f2").get()).data,
            (Map{{"workspace_id", "w1"}, {"nome", "Alfa"}, {"largura", 101.6}}));
  EXPECT_EQ(idsOf(run(store->collection("fichelas").where("workspace_id", "w1").orderBy("nome").get())),
            (QStringList{"f2", "f1"}));
  EXPECT_EQ(idsOf(run(store->collection("fichelas/f1/versions").orderBy("numero_versao").get())),
            QStringList{"v1"});

  // Optimistic transactions still see the old versions: the counter goes on from where it was.
  auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    const firestore::DocumentSnapshot s = co_await tx.get(store->doc("fichelas/f3"));
    tx.update(store->doc("fichelas/f3"), Map{{"nome", s.data.requireString("nome") + "!"}});
  };
  run(store->runTransaction(fn));
  RawDb raw(file);
  EXPECT_EQ(raw.scalar("SELECT value FROM fs_meta WHERE key = 'schema_version'"), "3");
  EXPECT_EQ(raw.scalar("SELECT version FROM fs_documents WHERE path = 'fichelas/f3'"), "8");
  EXPECT_EQ(raw.storeTables(), "fs_changes,fs_documents,fs_index_entries,fs_indexes,fs_meta");
}

// The second version counted commits in fs_meta, also those that wrote nothing, so its counter may stand
// above its newest change record: the count goes on from the counter, and another connection's live query
// sees the next commit.
TEST_F(StoreFile, AFileOfTheSecondVersionOpensWithItsDocumentsAndItsCommitCounterGoesOn) {
  const QString file = dir.filePath(QStringLiteral("v2.db"));
  {
    RawDb raw(file);
    ASSERT_EQ(
        raw.exec(
            (QByteArray(kOldDocumentTables) +
             "CREATE TABLE fs_indexes (id INTEGER PRIMARY KEY, collection_id TEXT NOT NULL, filters BLOB "
             "NOT NULL, order_field TEXT NOT NULL, UNIQUE (collection_id, filters, order_field));"
             "CREATE TABLE fs_index_entries (ix INTEGER NOT NULL, collection TEXT NOT NULL, eq BLOB NOT "
             "NULL, rank INTEGER NOT NULL, val NOT NULL, id TEXT NOT NULL, PRIMARY KEY (ix, collection, "
             "eq, rank, val, id)) WITHOUT ROWID;"
             "CREATE TABLE fs_changes (seq INTEGER NOT NULL, path TEXT NOT NULL, PRIMARY KEY (seq, "
             "path)) WITHOUT ROWID;"
             "CREATE INDEX fs_documents_by_collection ON fs_documents (collection, id);"
             "CREATE INDEX fs_index_entries_by_document ON fs_index_entries (collection, id);"
             "INSERT INTO fs_meta (key, value) VALUES ('schema_version', 2), ('commit_seq', 12),"
             " ('changes_pruned', 0), ('index_generation', 0);"
             "INSERT INTO fs_changes VALUES (8, 'items/a'), (9, 'items/b');")
                .constData()),
        SQLITE_OK);
    const struct {
      const char* path;
      const char* nome;
      int version;
    } docs[] = {{"items/a", "Alfa", 8}, {"items/b", "Beta", 9}};
    for (const auto& d : docs) {
      const QString path = QString::fromLatin1(d.path);
      ASSERT_EQ(
          raw.execWithBlob(QStringLiteral("INSERT INTO fs_documents VALUES (?2, 'items', substr(?2, 7), ?1,"
                                          " %1, 1, 1)")
                               .arg(d.version)
                               .toUtf8()
                               .constData(),
                           firestore::embedded::encodeDocument(Map{{"nome", d.nome}}), path),
          SQLITE_DONE);
    }
  }

  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  auto openClient = [&] {
    firestore::EmbeddedOptions o;
    o.databasePath = file;
    o.clock = &clock;
    o.scheduler = &scheduler;
    auto store = run(firestore::EmbeddedFirestore::open(o));
    run(store->checked());
    return store;
  };
  auto listening = openClient();
  auto writing = openClient();
  EXPECT_EQ(run(listening->doc("items/b").get()).data, (Map{{"nome", "Beta"}}));
  Recorder recorder;
  recorder.listen(listening->collection("items").orderBy("nome"));
  testsupport::drainEvents();
  ASSERT_EQ(recorder.lastIds(), (QStringList{"a", "b"}));

  run(writing->doc("items/c").set(Map{{"nome", "Aaa"}}));
  scheduler.advance(std::chrono::milliseconds(100));
  testsupport::drainEvents();
  EXPECT_EQ(recorder.lastIds(), (QStringList{"c", "a", "b"}));
  EXPECT_TRUE(recorder.errors.empty());

  RawDb raw(file);
  EXPECT_EQ(raw.scalar("SELECT value FROM fs_meta WHERE key = 'schema_version'"), "3");
  EXPECT_EQ(raw.scalar("SELECT version FROM fs_documents WHERE path = 'items/c'"), "13");
}

TEST_F(StoreFile, AFileThatLacksOneOfItsTablesOrCountersIsDamagedAndLeftAsItIs) {
  const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
  seed(pristine, 10);
  const char* tables[] = {"fs_meta", "fs_documents", "fs_indexes", "fs_index_entries", "fs_changes"};
  struct Case {
    QString name;
    QString sql;
  };
  std::vector<Case> cases;
  for (const char* t : tables)
    cases.push_back({QString::fromLatin1(t), QStringLiteral("DROP TABLE %1").arg(t)});
  for (const char* key : {"schema_version", "commit_seq", "index_generation"})
    cases.push_back(
        {QString::fromLatin1(key), QStringLiteral("DELETE FROM fs_meta WHERE key = '%1'").arg(key)});

  for (const Case& c : cases) {
    const QString file = dir.filePath(c.name + QStringLiteral(".db"));
    ASSERT_TRUE(QFile::copy(pristine, file));
    QByteArray tablesBefore;
    {
      RawDb raw(file);
      ASSERT_EQ(raw.exec(c.sql.toUtf8().constData()), SQLITE_OK) << c.name.toStdString();
      tablesBefore = raw.storeTables();
    }
    const Outcome o = openOutcome(file);
    EXPECT_EQ(o.code, "data-loss") << c.name.toStdString();
    EXPECT_TRUE(o.message.contains(file)) << o.message.toStdString();
    EXPECT_TRUE(o.message.contains(c.name)) << o.message.toStdString();
    RawDb raw(file);
    EXPECT_EQ(raw.storeTables(), tablesBefore) << "recreated " << c.name.toStdString();
  }
}

// Random bytes over the first page of one b-tree. Those that hold only what the documents give (the index
// definitions and entries, the change records, SQLite's indexes) are rebuilt when the store opens: every
// document is still listed, in order, by a read asked before the check has finished as by one after, and
// the file is whole again. Over the documents' own b-tree, the file is refused and left as it is.
TEST_F(StoreFile, DamageConfinedToIndexesIsRebuiltFromTheDocumentsAndDamagedDocumentsAreRefused) {
  const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
  constexpr int kDocs = 300;
  seed(pristine, kDocs);
  QStringList all;
  QStringList filtered;
  {
    auto store = open(pristine);
    all = idsOf(run(store->collection("items").get()));
    filtered = idsOf(run(store->collection("items").where("ws", "w1").orderBy("nome").get()));
  }
  ASSERT_EQ(all.size(), kDocs);
  ASSERT_EQ(filtered.size(), kDocs / 2);
  int pageSize = 0;
  {
    RawDb raw(pristine);
    ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    pageSize = raw.scalar("PRAGMA page_size").toInt();
  }
  const QByteArray original = bytesOf(pristine);

  struct Case {
    const char* btree;
    bool derived;
  };
  const Case cases[] = {{"fs_index_entries", true},
                        {"fs_index_entries_by_document", true},
                        {"fs_documents_by_collection", true},
                        {"fs_indexes", true},
                        {"sqlite_autoindex_fs_indexes_1", true},
                        {"fs_changes", true},
                        {"fs_documents", false}};
  QRandomGenerator rng(20'261'218);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.btree);
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(QLatin1String(c.btree)));
    int root = 0;
    {
      RawDb raw(pristine);
      root = raw.scalar("SELECT rootpage FROM sqlite_master WHERE name = ?1", QString::fromLatin1(c.btree))
                 .toInt();
    }
    ASSERT_GT(root, 1);
    QByteArray bytes = original;
    for (int i = 0; i < pageSize; ++i) bytes[(root - 1) * pageSize + i] = static_cast<char>(rng.bounded(256));
    writeFile(file, bytes);
    {
      RawDb raw(file);
      ASSERT_NE(raw.scalar("PRAGMA integrity_check"), "ok");
      const bool documentsWhole =
          raw.scalar("SELECT count(*) FROM (SELECT path, data FROM fs_documents NOT INDEXED)") == "300";
      ASSERT_EQ(documentsWhole, c.derived) << "the damage is not where this case puts it";
    }

    if (!c.derived) {
      std::unique_ptr<firestore::EmbeddedFirestore> store = open(file);
      const Outcome checked = outcome(store->checked());
      EXPECT_EQ(checked.code, "data-loss");
      EXPECT_TRUE(checked.message.contains(file)) << checked.message.toStdString();
      store.reset();
      EXPECT_EQ(bytesOf(file), bytes) << "written to a file whose documents are damaged";
      continue;
    }
    std::unique_ptr<firestore::EmbeddedFirestore> store = open(file);
    // Asked at once: the check may still be running; its verdict is awaited, not the damage reported.
    Recorder recorder;
    recorder.listen(store->collection("items").where("ws", "w1").orderBy("nome"));
    EXPECT_EQ(idsOf(run(store->collection("items").where("ws", "w1").orderBy("nome").get())), filtered);
    EXPECT_TRUE(outcome(store->checked()).ok);
    testsupport::drainEvents();
    EXPECT_EQ(recorder.lastIds(), filtered);
    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors.front().message().toStdString();
    EXPECT_EQ(idsOf(run(store->collection("items").get())), all);
    EXPECT_EQ(idsOf(run(store->collection("items").where("ws", "w1").orderBy("nome").get())), filtered);
    run(store->doc("items/novo").set(Map{{"ws", "w1"}, {"nome", "aaa novo"}}));
    EXPECT_EQ(idsOf(run(store->collection("items").where("ws", "w1").orderBy("nome").get())).value(0),
              "novo");
    testsupport::drainEvents();
    EXPECT_EQ(recorder.lastIds().value(0), "novo");
    recorder.registration = {};
    store.reset();
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM fs_documents"), QByteArray::number(kDocs + 1));
  }
}

// The repair at open makes the index tables again, empty, and commits while the store already reads. A
// reading that learnt the index before that commit and reads its entries after it would list nothing: the
// first result of a list, or a whole list read on a worker, shown empty. Here the repair commits at the worst
// moment of each reading: every result still holds every document, and the store goes on with the rebuilt
// file.
TEST_F(StoreFile, AReadingThatMeetsTheRepairAtOpenNeverListsNothing) {
  const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
  constexpr int kDocs = 300;
  seed(pristine, kDocs);
  int pageSize = 0;
  int root = 0;
  {
    RawDb raw(pristine);
    ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    pageSize = raw.scalar("PRAGMA page_size").toInt();
    root =
        raw.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_fs_indexes_1'").toInt();
  }
  ASSERT_GT(root, 1);

  struct Case {
    const char* name;
    const char* marker;  // the statement the repair commits just before
    bool onWorker;
    bool listen;  // a live query with an early page (its whole read on a worker), else one query
  };
  const Case cases[] = {
      {"a query, between learning its index and reading its entries", "FROM fs_index_entries AS e", false,
       false},
      {"a whole list read on a worker", "FROM fs_changes), 0))", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(&c - cases));
    ASSERT_TRUE(QFile::copy(pristine, file));
    BeforeStatement before;
    std::unique_ptr<firestore::EmbeddedFirestore> store = open(file);
    ASSERT_TRUE(outcome(store->checked()).ok);
    const firestore::Query list = store->collection("items").where("ws", "w1").orderBy("nome");
    const QStringList filtered = idsOf(run(list.get()));
    ASSERT_EQ(filtered.size(), kDocs / 2);
    {
      // Damage where only the repair looks: the page of a unique index of the index definitions.
      RawDb raw(file);
      ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    }
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.seek(qint64(root - 1) * pageSize));
      f.write(QByteArray(pageSize, '\x5a'));
    }
    firestore::embedded::CheckResult repair;
    before.arm(c.marker, c.onWorker,
               [&] { repair = firestore::embedded::integrityCheck(QFile::encodeName(file)); });
    if (c.listen) {
      Recorder recorder;
      recorder.listen(list.earlyPage(50));
      ASSERT_TRUE(
          testsupport::waitUntil([&] { return !recorder.events.empty() && !recorder.events.back().partial; },
                                 std::chrono::seconds(20)));
      EXPECT_EQ(recorder.lastIds(), filtered);
      EXPECT_TRUE(recorder.errors.empty());
    } else {
      EXPECT_EQ(idsOf(run(list.get())), filtered);
    }
    ASSERT_TRUE(before.fired());
    EXPECT_TRUE(repair.repaired) << repair.detail.toStdString();
    EXPECT_EQ(idsOf(run(list.get())), filtered);
    run(store->doc("items/novo").set(Map{{"ws", "w1"}, {"nome", "aaa novo"}}));
    EXPECT_EQ(idsOf(run(list.get())).value(0), "novo");
    store.reset();
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
  }
}

// Copies of a file with 16 random bytes or one random page written over it. SQLite's own check tells which
// copies are damaged in its structure; each of those is refused, naming the file, by the check that runs
// while the store opens, and nothing is written to it: not the write that was asked meanwhile, nor anything
// of the store's own; unless the damage lay only in what the documents give, which is rebuilt. A copy that
// SQLite finds whole holds damage only inside stored values: every read gives all its documents or
// data-loss.
TEST_F(StoreFile, ADamagedCopyIsRefusedBeforeAnythingIsWrittenAndNoReadLosesDocumentsSilently) {
  const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
  constexpr int kDocs = 300;
  seed(pristine, kDocs);
  const QByteArray original = bytesOf(pristine);
  ASSERT_GT(original.size(), 16 * 4096);
  QRandomGenerator rng(20'260'101);
  int refused = 0;
  int whole = 0;
  int rebuilt = 0;
  for (int copy = 0; copy < 60; ++copy) {
    QByteArray bytes = original;
    if (copy % 2 == 0) {
      const auto at = rng.bounded(static_cast<quint32>(bytes.size() - 16));
      for (int i = 0; i < 16; ++i) bytes[at + i] = static_cast<char>(rng.bounded(256));
    } else {
      const auto page = rng.bounded(static_cast<quint32>(bytes.size() / 4096));
      for (int i = 0; i < 4096; ++i) bytes[page * 4096 + i] = static_cast<char>(rng.bounded(256));
    }
    const QString probe = dir.filePath(QStringLiteral("probe%1.db").arg(copy));
    const QString file = dir.filePath(QStringLiteral("copy%1.db").arg(copy));
    writeFile(probe, bytes);
    writeFile(file, bytes);
    bool sqliteSeesDamage = false;
    {
      RawDb raw(probe);
      sqliteSeesDamage = raw.scalar("PRAGMA integrity_check") != "ok";
    }

    firestore::EmbeddedOptions o;
    o.databasePath = file;
    std::unique_ptr<firestore::EmbeddedFirestore> store;
    Outcome failure;
    try {
      store = run(firestore::EmbeddedFirestore::open(o));
      // A write asked before the check has answered waits for it.
      failure = outcome(store->doc("items/new").set(Map{{"ws", "w1"}, {"nome", "novo"}}));
      if (failure.ok) failure = outcome(store->checked());
    } catch (const firestore::FirestoreException& e) {
      failure.code = e.code();
      failure.message = e.message();
    }
    if (!failure.ok) {
      EXPECT_EQ(failure.code, "data-loss") << copy << " " << failure.message.toStdString();
      EXPECT_TRUE(failure.message.contains(file)) << failure.message.toStdString();
      if (store) EXPECT_EQ(outcome(store->collection("items").get()).code, "data-loss") << copy;
      store.reset();
      EXPECT_EQ(bytesOf(file), bytes) << "written to the damaged copy " << copy;
      EXPECT_TRUE(sqliteSeesDamage) << "copy " << copy << " refused although SQLite finds it whole";
      ++refused;
      continue;
    }
    ++whole;
    // Accepted although SQLite found damage: only because the check rebuilt what the documents give, so
    // the file is whole now and no read may fail.
    if (sqliteSeesDamage) {
      ++rebuilt;
      RawDb raw(file);
      EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok") << "copy " << copy << " accepted while damaged";
    }
    struct Read {
      firestore::Query query;
      std::size_t count;
    };
    const Read reads[] = {{store->collection("items"), kDocs + 1},
                          {store->collection("items").where("ws", "w1").orderBy("nome"), kDocs / 2 + 1},
                          {store->collection("items").where("ws", "w2"), kDocs / 2}};
    for (const Read& r : reads) {
      try {
        EXPECT_EQ(run(r.query.get()).size(), r.count) << "copy " << copy << " lost documents silently";
      } catch (const firestore::FirestoreException& e) {
        EXPECT_FALSE(sqliteSeesDamage) << "copy " << copy << " rebuilt, yet " << e.message().toStdString();
        EXPECT_EQ(e.code(), "data-loss") << copy << " " << e.message().toStdString();
      }
    }
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(whole, 0);
  EXPECT_GT(rebuilt, 0);
}

}  // namespace
}  // namespace firestoretest
