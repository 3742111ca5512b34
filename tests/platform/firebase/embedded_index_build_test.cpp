// The first query of a new shape on a file that already holds documents (a restored or upgraded file, a list
// never opened in it): its index is filled on a worker while the window goes on, the query's result comes once
// it is built, and what was written meanwhile is in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <utility>

#include <QFile>
#include <QTemporaryDir>

#include "firestore_test_support.h"
#include "raw_sqlite.h"
#include "statement_hook.h"

namespace firestoretest {
namespace {

using firestore::Map;
using testsupport::run;

class IndexBuild : public ::testing::Test {
 protected:
  static constexpr int kDocs = 400;

  void SetUp() override {
    // The documents without any query of the shape, as a file restored from elsewhere holds them.
    auto store = open(pristine());
    auto batch = [this, &store](firestore::Transaction& tx) -> QCoro::Task<void> {
      for (int i = 0; i < kDocs; ++i) {
        const QString id = QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'));
        put(*store, tx, id, i % 2 ? "w1" : "w2", QStringLiteral("nome %1").arg((i * 37) % kDocs, 3, 10, QLatin1Char('0')));
      }
      co_return;
    };
    run(store->runTransaction(batch));
  }

  QString pristine() const { return dir.filePath(QStringLiteral("pristine.db")); }

  std::unique_ptr<firestore::EmbeddedFirestore> open(const QString& file) {
    firestore::EmbeddedOptions o;
    o.databasePath = file;
    o.indexOffThreadFromBytes = 0;  // this small file stands for a large one
    auto store = run(firestore::EmbeddedFirestore::open(o));
    run(store->checked());
    return store;
  }

  // Writes a document and keeps what the test expects of it.
  void put(firestore::Firestore& fs, firestore::Transaction& tx, const QString& id, const char* ws,
           const QString& nome) {
    tx.set(fs.doc(QStringLiteral("items/") + id), Map{{"ws", ws}, {"nome", nome}});
    docs[id] = {QString::fromLatin1(ws), nome};
  }

  // The ids of workspace `ws` by name, as the query must give them.
  QStringList expected(const QString& ws) const {
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [id, d] : docs)
      if (d.first == ws) rows.emplace_back(d.second, id);
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    for (const auto& r : rows) ids << r.second;
    return ids;
  }

  static firestore::Query list(firestore::Firestore& fs, const char* ws) {
    return fs.collection("items").where("ws", ws).orderBy("nome");
  }

  QTemporaryDir dir;
  std::map<QString, std::pair<QString, QString>> docs;  // id -> ws, nome
};

// Holds the build's worker just before it takes the write lock to store the index, until released.
struct HeldBuild {
  HeldBuild() {
    std::shared_future<void> go = release.get_future().share();
    hook.arm("BEGIN IMMEDIATE", true, [go] { go.wait(); });
  }
  ~HeldBuild() { letGo(); }
  void letGo() {
    if (!released) release.set_value();
    released = true;
  }
  BeforeStatement hook;
  std::promise<void> release;
  bool released = false;
};

TEST_F(IndexBuild, TheFirstQueryOfAShapeWaitsForItsIndexBuiltOnAWorkerAndSeesWhatWasWrittenMeanwhile) {
  struct Case {
    const char* name;
    bool listen;
    bool earlyPage;
  };
  const Case cases[] = {
      {"a live query", true, false},
      {"a live query with an early page", true, true},
      {"one query", false, false},
  };
  const auto before = docs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    docs = before;
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(&c - cases));
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
      if (QFile::exists(pristine() + suffix)) {
        ASSERT_TRUE(QFile::copy(pristine() + suffix, file + suffix));
      }
    auto store = open(file);
    auto held = std::make_unique<HeldBuild>();

    Recorder recorder;
    std::optional<QStringList> got;
    auto query = [](firestore::Query q, std::optional<QStringList>& out) -> QCoro::Task<void> {
      out = idsOf(co_await q.get());
    };
    if (c.listen)
      recorder.listen(c.earlyPage ? list(*store, "w1").earlyPage(20) : list(*store, "w1"));
    else
      query(list(*store, "w1"), got);  // runs on; it ends when its result has come
    // The call has returned and the worker is building: the UI thread goes on (these events are its own).
    ASSERT_TRUE(testsupport::waitUntil([&] { return held->hook.fired(); }, std::chrono::seconds(20)));
    testsupport::drainEvents();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(got.has_value());

    // Written while the index is being filled: each must be in it.
    firestore::Firestore& fs = *store;
    auto meanwhile = [this, &fs](firestore::Transaction& tx) -> QCoro::Task<void> {
      put(fs, tx, QStringLiteral("novo"), "w1", QStringLiteral("aaa novo"));  // added
      put(fs, tx, QStringLiteral("d001"), "w1", QStringLiteral("zzz"));       // moved to the end
      put(fs, tx, QStringLiteral("d002"), "w1", QStringLiteral("aab"));       // moved into w1
      tx.remove(fs.doc(QStringLiteral("items/d003")));                        // gone
      co_return;
    };
    run(store->runTransaction(meanwhile));
    docs.erase(QStringLiteral("d003"));
    EXPECT_TRUE(recorder.events.empty());

    held->letGo();
    if (c.listen) {
      ASSERT_TRUE(testsupport::waitUntil(
          [&] { return !recorder.events.empty() && !recorder.events.back().partial; },
          std::chrono::seconds(20)));
      EXPECT_EQ(recorder.lastIds(), expected("w1"));
      EXPECT_TRUE(recorder.errors.empty());
    } else {
      ASSERT_TRUE(testsupport::waitUntil([&] { return got.has_value(); }, std::chrono::seconds(20)));
      EXPECT_EQ(*got, expected("w1"));
    }
    // The same index serves the other workspace's query; the later writes keep it.
    EXPECT_EQ(idsOf(run(list(*store, "w2").get())), expected("w2"));
    auto later = [this, &fs](firestore::Transaction& tx) -> QCoro::Task<void> {
      put(fs, tx, QStringLiteral("d005"), "w2", QStringLiteral("aaa"));
      co_return;
    };
    run(store->runTransaction(later));
    EXPECT_EQ(idsOf(run(list(*store, "w2").get())), expected("w2"));
    recorder.registration = {};
    held.reset();
    store.reset();
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM fs_indexes"), "1");
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
  }
}

// Two clients of the file meet the new shape at once: one definition, and both list every document.
TEST_F(IndexBuild, TwoClientsMeetingTheSameNewShapeDefineItOnce) {
  auto a = open(pristine());
  auto b = open(pristine());
  HeldBuild held;  // the first build waits before it stores the index; the other one is not held
  Recorder ra;
  ra.listen(list(*a, "w1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return held.hook.fired(); }, std::chrono::seconds(20)));
  EXPECT_EQ(idsOf(run(list(*b, "w1").get())), expected("w1"));
  held.letGo();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !ra.events.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(ra.lastIds(), expected("w1"));
  ra.registration = {};
  a.reset();
  b.reset();
  RawDb raw(pristine());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM fs_indexes"), "1");
}

// A document of the group that cannot be read stops the build on the worker; the query then reports it
// naming the document, as it always did, and nothing of a half-built index stays.
TEST_F(IndexBuild, ADamagedDocumentIsReportedAndLeavesNoIndex) {
  {
    RawDb raw(pristine());
    ASSERT_EQ(raw.exec("UPDATE fs_documents SET data = x'ff00ff' WHERE path = 'items/d007'"), SQLITE_OK);
  }
  auto store = open(pristine());
  Recorder recorder;
  recorder.listen(list(*store, "w1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder.errors.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(recorder.errors.front().code(), QLatin1String(firestore::code::kDataLoss));
  EXPECT_TRUE(recorder.errors.front().message().contains(QStringLiteral("items/d007")))
      << recorder.errors.front().message().toStdString();
  EXPECT_TRUE(recorder.events.empty());
  recorder.registration = {};
  store.reset();
  RawDb raw(pristine());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM fs_indexes"), "0");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM fs_documents"), QByteArray::number(kDocs));
}

}  // namespace
}  // namespace firestoretest
