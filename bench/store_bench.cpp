// The embedded document store against raw SQLite doing the same work on the same kind of file, in the same
// run, reported as ratios; and the delay from a commit in one connection to the live-query event in another.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/embedded/embedded_firestore.h"

namespace {

using firestore::DocumentReference;
using firestore::DocumentSnapshot;
using firestore::EmbeddedFirestore;
using firestore::Map;
using firestore::Value;

// Both point-read benchmarks seed this many documents and cycle through them, so the two databases
// hold the same number of rows when their times are divided.
constexpr int kDocuments = 1000;

// Only nome, numero_versao_atual and criado_em depend on i: for i = 5 they are "Etiqueta 5", 5 and
// 1'767'225'605 seconds. The raw and the store benchmarks write the same documents, and
// BM_StoreTransactionCommit reads numero_versao_atual back to check its count of commits.
Map sampleDocument(int i) {
  return Map{{"workspace_id", "w1"},     {"nome", QStringLiteral("Etiqueta %1").arg(i)},
             {"numero_versao_atual", i}, {"tags", firestore::List{Value("a"), Value("b")}},
             {"largura", 101.6},         {"criado_em", firestore::Timestamp{1'767'225'600 + i, 0}}};
}

// Created on first use and removed with its files at exit. Every database of this program lies in
// it, so two benchmarks share data exactly when they pass the same file name.
QTemporaryDir& tempDir() {
  static QTemporaryDir dir;
  return dir;
}

// Blocks until the store is open. The wait may run an event loop, so the application object has to
// exist first.
std::unique_ptr<EmbeddedFirestore> openStore(
    const QString& file, std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
  firestore::EmbeddedOptions o;
  o.databasePath = tempDir().filePath(file);
  o.pollInterval = poll;
  return QCoro::waitFor(EmbeddedFirestore::open(o));
}

// Runs a store call that completes without waiting (nothing else holds the file) and keeps its result.
QCoro::Task<void> readInto(DocumentReference ref, DocumentSnapshot& out) { out = co_await ref.get(); }

// Raw SQLite with the store's own file settings: WAL, synchronous NORMAL, prepared statements.
class RawStore {
 public:
  explicit RawStore(const QString& file) {
    sqlite3_open(QFile::encodeName(tempDir().filePath(file)).constData(), &db_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // WITHOUT ROWID keeps the rows in the primary key's own B-tree, so a read by path takes one
    // search instead of an index search followed by a table search. The table must exist before
    // the statements below are prepared, since SQLite resolves table names while preparing.
    exec(
        "CREATE TABLE IF NOT EXISTS docs (path TEXT PRIMARY KEY, data BLOB NOT NULL, version INTEGER NOT "
        "NULL) WITHOUT ROWID");
    read_ = prepare("SELECT data, version FROM docs WHERE path = ?1");
    write_ = prepare("INSERT OR REPLACE INTO docs (path, data, version) VALUES (?1, ?2, ?3)");
    // IMMEDIATE takes the write lock at the start, so a transaction that reads and then writes
    // need not upgrade its lock halfway.
    begin_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
  }
  ~RawStore() {
    // Statements go before the connection: sqlite3_close refuses to close while any is left.
    // Finalizing a null statement does nothing.
    for (auto* st : {read_, write_, begin_, commit_}) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    // The flag tells SQLite that the statement will be kept and reused many times.
    sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
  }
  // Steps until the result is no longer a row, then resets, so the statement can be bound and run
  // again.
  static void step(sqlite3_stmt* st) {
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
  }
  // The stored bytes and version of one document.
  std::int64_t read(const std::string& path, QByteArray& out) {
    sqlite3_bind_text(read_, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    // Stays 0 when there is no such document; `out` is then left as it was.
    std::int64_t version = 0;
    if (sqlite3_step(read_) == SQLITE_ROW) {
      // The column's memory belongs to SQLite and is valid only until the statement is stepped or
      // reset, so the bytes are copied before the reset below.
      out =
          QByteArray(static_cast<const char*>(sqlite3_column_blob(read_, 0)), sqlite3_column_bytes(read_, 0));
      version = sqlite3_column_int64(read_, 1);
    }
    sqlite3_reset(read_);
    return version;
  }
  void write(const std::string& path, const QByteArray& data, std::int64_t version) {
    // SQLITE_STATIC makes SQLite keep the pointers without copying. That holds here because both
    // arguments outlive the step, and the next call binds anew before it steps.
    sqlite3_bind_text(write_, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_blob(write_, 2, data.constData(), static_cast<int>(data.size()), SQLITE_STATIC);
    sqlite3_bind_int64(write_, 3, version);
    step(write_);
  }
  void begin() { step(begin_); }
  void commit() { step(commit_); }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt *read_ = nullptr, *write_ = nullptr, *begin_ = nullptr, *commit_ = nullptr;
};

std::string pathOf(int i) { return "fichelas/f" + std::to_string(i); }

// ---- point read

void BM_RawPointRead(benchmark::State& state) {
  RawStore raw(QStringLiteral("raw-read.db"));
  // One transaction around all the inserts, so seeding pays for a single commit instead of one per
  // document.
  raw.begin();
  for (int i = 0; i < kDocuments; ++i)
    raw.write(pathOf(i), firestore::embedded::encodeDocument(sampleDocument(i)), 1);
  raw.commit();
  QByteArray out;
  int i = 0;
  for (auto _ : state) {
    // Copies the encoded bytes out but does not decode them, while the store's read yields a
    // document with its fields.
    benchmark::DoNotOptimize(raw.read(pathOf(i++ % kDocuments), out));
  }
}
BENCHMARK(BM_RawPointRead);

void BM_StorePointRead(benchmark::State& state) {
  auto store = openStore(QStringLiteral("store-read.db"));
  auto col = store->collection(QStringLiteral("fichelas"));
  for (int i = 0; i < kDocuments; ++i)
    QCoro::waitFor(col.doc(QStringLiteral("f%1").arg(i)).set(sampleDocument(i)));
  // The references are built ahead, so the timed loop does not include making their paths.
  std::vector<DocumentReference> refs;
  for (int i = 0; i < kDocuments; ++i) refs.push_back(col.doc(QStringLiteral("f%1").arg(i)));
  DocumentSnapshot snap;
  int i = 0;
  for (auto _ : state) {
    // A QCoro task starts running at the call, so when the read does not suspend, `snap` is
    // already filled on return and no event loop is involved.
    readInto(refs[i++ % kDocuments], snap);
    if (!snap.exists) state.SkipWithError("document missing");
    benchmark::DoNotOptimize(snap.data.size());
  }
}
BENCHMARK(BM_StorePointRead);

// ---- transaction commit: read one document, write it back changed, commit

void BM_RawTransactionCommit(benchmark::State& state) {
  RawStore raw(QStringLiteral("raw-tx.db"));
  // Seeded with version 1, so the first iteration reads 1 and writes 2.
  raw.write("counters/c", firestore::embedded::encodeDocument(sampleDocument(0)), 1);
  QByteArray data;
  std::int64_t n = 0;
  for (auto _ : state) {
    raw.begin();
    const std::int64_t version = raw.read("counters/c", data);
    raw.write("counters/c", firestore::embedded::encodeDocument(sampleDocument(static_cast<int>(++n))),
              version + 1);
    raw.commit();
  }
}
BENCHMARK(BM_RawTransactionCommit);

void BM_StoreTransactionCommit(benchmark::State& state) {
  auto store = openStore(QStringLiteral("store-tx.db"));
  const DocumentReference ref = store->doc(QStringLiteral("counters/c"));
  QCoro::waitFor(ref.set(sampleDocument(0)));
  int n = 0;
  for (auto _ : state) {
    // A coroutine lambda reaches its captures through the lambda object, so `fn` is a named local
    // that outlives the task. `n` rises each time the body runs, so even a repeated body leaves
    // the last committed value equal to `n`.
    auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
      const DocumentSnapshot s = co_await tx.get(ref);
      benchmark::DoNotOptimize(s.exists);
      tx.set(ref, sampleDocument(++n));
    };
    // The commit completes without waiting (nothing else holds the file); no event loop is needed.
    auto task = store->runTransaction(fn);
    if (!task.isReady()) QCoro::waitFor(task);
  }
  // Checked after the loop and so not timed: after three iterations the stored number must be 3.
  const DocumentSnapshot last = QCoro::waitFor(ref.get());
  if (last.data.requireInteger(QStringLiteral("numero_versao_atual")) != n)
    state.SkipWithError("a commit was lost");
}
BENCHMARK(BM_StoreTransactionCommit);

// ---- commit in one connection to the live-query event in another

void BM_CrossConnectionLiveQueryDelay(benchmark::State& state) {
  const std::chrono::milliseconds poll(state.range(0));
  // One file for each interval, so the 20 ms run does not find the documents of the 100 ms run.
  const QString file = QStringLiteral("latency-%1.db").arg(poll.count());
  auto listener = openStore(file, poll);
  auto writer = openStore(file, poll);
  int events = 0;
  // Points to the iteration's loop only while one may be waited on. The listener tests it because
  // events also arrive outside that time, the first snapshot among them.
  QEventLoop* waiting = nullptr;
  auto reg = listener->collection(QStringLiteral("print_log"))
                 .addSnapshotListener([&](const firestore::QuerySnapshot&) {
                   ++events;
                   if (waiting) waiting->quit();
                 });
  while (events == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  int n = 0;
  for (auto _ : state) {
    // Commit at a random moment of the poll cycle, as a user of another machine would.
    {
      // Waits 0 to 99 ms for a 100 ms poll, before the timer starts. Without it each commit would
      // closely follow the poll that delivered the previous event, and the delays would gather
      // near a full interval.
      QEventLoop phase;
      QTimer::singleShot(
          static_cast<int>(QRandomGenerator::global()->bounded(static_cast<int>(poll.count()))),
          Qt::PreciseTimer, &phase, &QEventLoop::quit);
      phase.exec();
    }
    // Taken before the commit, because the event may already arrive while the commit is being
    // waited for.
    const int before = events;
    ++n;
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(writer->doc(QStringLiteral("print_log/e%1").arg(n)).set(sampleDocument(n)));
    QEventLoop loop;
    waiting = &loop;
    // The loop is the timer's context, so a timeout still pending when the iteration ends is
    // dropped with it.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // Entered only if the event has not come yet; otherwise nothing would quit the loop before the
    // timeout.
    if (events == before) loop.exec();
    waiting = nullptr;
    // Covers the commit itself as well as the wait for the event.
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (events == before) state.SkipWithError("no event within 5 s");
  }
}
// The argument, the iteration count and the manual time all become part of the reported name,
// which printRatios spells out; change them together.
BENCHMARK(BM_CrossConnectionLiveQueryDelay)
    ->Arg(100)
    ->Arg(20)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Prints each figure beside its baseline from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Leaves out failed runs and aggregates. The adjusted time is per iteration in the benchmark's
    // own unit, so 12 in milliseconds is kept as 0.012 s.
    for (const auto& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        seconds_[r.benchmark_name()] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    std::printf("\nRatios (same run):\n");
    ratio("store point read / raw SQLite point read", "BM_StorePointRead", "BM_RawPointRead");
    ratio("store transaction commit / raw SQLite transaction commit", "BM_StoreTransactionCommit",
          "BM_RawTransactionCommit");
    for (int poll : {100, 20}) {
      const std::string name =
          "BM_CrossConnectionLiveQueryDelay/" + std::to_string(poll) + "/iterations:30/manual_time";
      auto it = seconds_.find(name);
      // A benchmark that was filtered out or failed has no entry, and its line is left out.
      if (it == seconds_.end()) continue;
      // A mean of 0.055 s at a 100 ms poll prints as 55.0 ms and 0.55 x.
      std::printf(
          "  commit -> live-query event in another connection, poll %d ms: mean %.1f ms = %.2f x the poll "
          "interval\n",
          poll, it->second * 1e3, it->second * 1e3 / poll);
    }
  }

 private:
  static double multiplier(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond:
        return 1e-9;
      case benchmark::kMicrosecond:
        return 1e-6;
      case benchmark::kMillisecond:
        return 1e-3;
      default:
        return 1.0;
    }
  }
  // Prints nothing unless both figures exist. With 12 us against 4 us it prints 3.00, so above 1
  // the store is slower.
  void ratio(const char* label, const std::string& a, const std::string& b) const {
    auto x = seconds_.find(a);
    auto y = seconds_.find(b);
    if (x == seconds_.end() || y == seconds_.end()) return;
    std::printf("  %s: %.2f (%.2f us vs %.2f us)\n", label, x->second / y->second, x->second * 1e6,
                y->second * 1e6);
  }
  // Seconds per iteration by full benchmark name; a repeated run replaces the earlier figure.
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any benchmark runs, since they wait on event loops and timers.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
