// The embedded store at a real team's scale, each figure beside a baseline from the same run:
//   - one fichela changes -> the live list's event, at 10,000 and 50,000 fichelas (this connection and
//     another one), beside a point read of that fichela; the whole list read again is shown as well;
//   - the print log's query (200 of 100,000 entries, by workspace and by workspace and user) beside the same
//     rows read from a plain table through an index in order (raw SQLite, the documents decoded alike);
//   - the check of the file at open (PRAGMA integrity_check and quick_check) at 50,000 fichelas with their
//     versions, beside reading every stored document once;
//   - reading a document of 50,000 and 100,000 keys beside Qt's own CBOR parser over the same bytes.
// The databases are seeded directly through the store, in the shape the repositories write.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "ratio_reporter.h"

namespace {

using firestore::EmbeddedFirestore;
using firestore::List;
using firestore::Map;
using firestore::Timestamp;
using firestore::Value;

// Lives until exit, so the file names that fichelaFile and logFile remember stay valid from one
// benchmark to the next.
QTemporaryDir& tempDir() {
  static QTemporaryDir dir;
  return dir;
}

std::unique_ptr<EmbeddedFirestore> openStore(const QString& file, std::chrono::milliseconds poll) {
  firestore::EmbeddedOptions o;
  o.databasePath = tempDir().filePath(file);
  o.pollInterval = poll;
  auto store = QCoro::waitFor(EmbeddedFirestore::open(o));
  // Waits for checked() as well as for the open, so that work is over before a benchmark starts
  // timing.
  QCoro::waitFor(store->checked());
  return store;
}

// Pads the number to eight digits, so idOf("f", 42) is "f00000042" and ids with the same prefix
// sort as text in the order of their numbers.
QString idOf(const char* prefix, int i) {
  return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i, 8, 10, QLatin1Char('0'));
}

Map fichela(int i, const QString& versionId) {
  // The factor 7919 scatters the names, so the order by nome differs from the order of insertion:
  // i = 1 gives "Etiqueta 7919" and i = 13 gives 102947 - 100003, "Etiqueta 2944". Both numbers
  // are prime, so no name repeats below i = 100,003, and at 50,000 fichelas the product still fits
  // an int.
  return Map{{"workspace_id", "w1"},
             {"nome", QStringLiteral("Etiqueta %1").arg((i * 7919) % 100'003)},
             {"template_id", idOf("t", i % 200)},
             {"versao_atual", versionId},
             {"numero_versao_atual", 1},
             {"tags", List{Value("estoque"), Value("linha-a")}},
             {"criado_em", Timestamp{1'767'225'600 + i, 0}},
             {"criado_por", "u1"}};
}

Map fichelaVersion(int i) {
  // Eight nested values for each version, so a version document is not just a flat handful of
  // fields.
  Map valores;
  for (int v = 0; v < 8; ++v)
    valores.set(QStringLiteral("variavel_%1").arg(v), QStringLiteral("valor %1 da fichela %2").arg(v).arg(i));
  return Map{{"workspace_id", "w1"}, {"template_version_id", idOf("tv", i % 200)},   {"valores", valores},
             {"numero_versao", 1},   {"criado_em", Timestamp{1'767'225'600 + i, 0}}, {"criado_por", "u1"}};
}

Map logEntry(int i) {
  // The timestamp rises by one second with i, so the newest entries are those with the highest i.
  // Users repeat every 10 entries, which gives each of them 10,000 of the 100,000. Entry 34, for
  // example, belongs to u00000004, has quantity 5 and status "falha", as 34 is a multiple of 17.
  return Map{{"workspace_id", "w1"},
             {"user_id", idOf("u", i % 10)},
             {"timestamp", Timestamp{1'767'225'600 + i, 0}},
             {"fichela_id", idOf("f", i % 5000)},
             {"fichela_version_id", idOf("v", i % 5000)},
             {"template_id", idOf("t", i % 200)},
             {"template_version_id", idOf("tv", i % 200)},
             {"impressora_id", "p1"},
             {"quantidade", 1 + i % 5},
             {"status", i % 17 == 0 ? "falha" : "sucesso"},
             {"mensagem_erro", nullptr},
             {"reimpressao_de", nullptr}};
}

void commitInBatches(EmbeddedFirestore& store, std::vector<firestore::Write>& writes) {
  // Splits the writes into commits of at most 1000: 2500 writes become 1000, 1000 and 500.
  // fichelaFile queues each fichela next to its version, and as 1000 is even, no such pair is
  // split between two commits.
  for (std::size_t at = 0; at < writes.size(); at += 1000) {
    std::vector<firestore::Write> batch(
        writes.begin() + static_cast<std::ptrdiff_t>(at),
        writes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1000, writes.size())));
    QCoro::waitFor(store.commit(std::move(batch)));
  }
  // The caller's vector is left empty; the batches were copies of its elements.
  writes.clear();
}

// A file of `n` fichelas, each with its version, over 200 templates; the list's index is made.
QString fichelaFile(int n) {
  // Seeding is slow, so each size is built once per process and then shared. Benchmarks that write
  // leave their changes in the file for those that run later, so no caller may count on the
  // original names.
  static std::map<int, QString> files;
  if (auto it = files.find(n); it != files.end()) return it->second;
  const QString name = QStringLiteral("fichelas-%1.db").arg(n);
  auto store = openStore(name, std::chrono::milliseconds(100));
  std::vector<firestore::Write> writes;
  for (int i = 0; i < n; ++i) {
    const QString f = idOf("f", i);
    const QString v = idOf("v", i);
    writes.push_back({firestore::Write::Kind::Set, QStringLiteral("fichelas/") + f, fichela(i, v)});
    writes.push_back({firestore::Write::Kind::Set, QStringLiteral("fichelas/%1/versions/%2").arg(f, v),
                      fichelaVersion(i)});
  }
  commitInBatches(*store, writes);
  // Has the same filter and order as fichelaList, and must keep them for the index made here to
  // serve that list.
  QCoro::waitFor(store->collection(QStringLiteral("fichelas"))
                     .where(QStringLiteral("workspace_id"), "w1")
                     .orderBy(QStringLiteral("nome"))
                     .get());
  // Remembered only once the file is complete. The local store goes away on return, before the
  // caller opens the file itself.
  return files[n] = name;
}

// The one definition of the live list, used both by the listener and by the full read, so the two
// figures concern the same query.
firestore::Query fichelaList(firestore::Firestore& fs) {
  return fs.collection(QStringLiteral("fichelas"))
      .where(QStringLiteral("workspace_id"), "w1")
      .orderBy(QStringLiteral("nome"));
}

// ---- one fichela changes -> live event

void liveEvent(benchmark::State& state, bool otherConnection) {
  const int n = static_cast<int>(state.range(0));
  const QString file = fichelaFile(n);
  // A 1 ms poll keeps the waiting between polls small, so the figure shows mostly the work of
  // noticing and delivering the change.
  auto listening = openStore(file, std::chrono::milliseconds(1));
  // Null when the listening store writes too; `writer` below then refers to that store, and
  // `other` is not dereferenced.
  auto other = otherConnection ? openStore(file, std::chrono::milliseconds(1)) : nullptr;
  EmbeddedFirestore& writer = otherConnection ? *other : *listening;
  int events = 0;
  QEventLoop* waiting = nullptr;
  // Set by the error callback, which also quits the loop, so a failed listener ends the wait at
  // once instead of running into the timeout.
  QString failure;
  auto reg = fichelaList(*listening)
                 .addSnapshotListener(
                     [&](const firestore::QuerySnapshot&) {
                       ++events;
                       if (waiting) waiting->quit();
                     },
                     [&](const firestore::FirestoreException& e) {
                       failure = e.message();
                       if (waiting) waiting->quit();
                     });
  while (events == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Counted across runs of this function on the same file, so that every write really changes a name.
  static int k = 0;
  for (auto _ : state) {
    const int before = events;
    // 7717 shares no factor with 10,000 or 50,000, so the steps visit every fichela before one
    // comes round again. With n = 10,000, k = 2 gives 15434 % 10000 = 5434.
    const QString id = idOf("f", (k * 7717) % n);
    // `k` rises only here, after the id was chosen: the first write renames f00000000 to
    // "Renomeada 1". The new name sorts after every "Etiqueta", so a first rename also moves the
    // fichela within the list.
    const firestore::Map change{{"nome", QStringLiteral("Renomeada %1").arg(++k)}};
    QCoro::waitFor(writer.doc(QStringLiteral("fichelas/") + id).update(change));
    // Created after the write, so an event that came during the write is only counted; the test
    // below then skips the wait.
    QEventLoop loop;
    waiting = &loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (events == before) loop.exec();
    waiting = nullptr;
    // Looked at before the event count, so the listener's own message is reported and not the
    // timeout.
    if (!failure.isEmpty()) {
      state.SkipWithError(failure.toUtf8().constData());
      break;
    }
    if (events == before) state.SkipWithError("no event within 5 s");
  }
}

void LiveEvent(benchmark::State& state) { liveEvent(state, false); }
void LiveEventOtherConnection(benchmark::State& state) { liveEvent(state, true); }

// Opens the same files and steps through the ids with the same factor as liveEvent, so it reads
// the fichelas that the other one renames.
void pointRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto store = openStore(fichelaFile(n), std::chrono::milliseconds(100));
  int k = 0;
  for (auto _ : state) {
    const auto snap =
        QCoro::waitFor(store->doc(QStringLiteral("fichelas/") + idOf("f", (k++ * 7717) % n)).get());
    benchmark::DoNotOptimize(snap.exists);
  }
}
// Two names for the same work, one for each live-event benchmark, registered with the same sizes.
void Baseline_LiveEvent(benchmark::State& state) { pointRead(state); }
void Baseline_LiveEventOtherConnection(benchmark::State& state) { pointRead(state); }

// What each event cost before: the whole list read and decoded again.
void WholeListRead(benchmark::State& state) {
  auto store = openStore(fichelaFile(static_cast<int>(state.range(0))), std::chrono::milliseconds(100));
  // The time grows with the whole list, whereas a live event concerns a single changed fichela.
  for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(fichelaList(*store).get()).size());
}

// The minimum time asks for more iterations than the default would, which steadies the mean.
// Seeding happens inside the function but ahead of its timed loop.
BENCHMARK(LiveEvent)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Baseline_LiveEvent)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(LiveEventOtherConnection)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Baseline_LiveEventOtherConnection)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(WholeListRead)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// ---- the print log's query

constexpr int kLogEntries = 100'000;

QString logFile() {
  // Empty until the first call, which seeds the file; later calls only return the name, so both
  // variants of the query read the same entries.
  static QString name;
  if (!name.isEmpty()) return name;
  name = QStringLiteral("print-log.db");
  auto store = openStore(name, std::chrono::milliseconds(100));
  std::vector<firestore::Write> writes;
  for (int i = 0; i < kLogEntries; ++i)
    writes.push_back({firestore::Write::Kind::Set, QStringLiteral("print_log/") + idOf("e", i), logEntry(i)});
  commitInBatches(*store, writes);
  return name;
}

// The same entries in a plain table with an index on exactly the query's keys, in the store's encoding.
class RawLog {
 public:
  RawLog() {
    const QByteArray path = QFile::encodeName(tempDir().filePath(QStringLiteral("raw-print-log.db")));
    // Asked before the database is opened, since opening and writing create the file. The library
    // may call a benchmark function several times while it settles the iteration count, and only
    // the first RawLog fills the table.
    const bool fresh = !QFile::exists(QString::fromUtf8(path));
    sqlite3_open(path.constData(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (fresh) {
      // In each index the columns compared for equality come first and ts last, so SQLite can walk
      // it backwards and stop after 200 rows without sorting. The closing BEGIN puts all the
      // inserts into one transaction, which the COMMIT after the loop ends.
      sqlite3_exec(db_,
                   "CREATE TABLE log (id TEXT PRIMARY KEY, ws TEXT, user TEXT, ts INTEGER, data BLOB);"
                   "CREATE INDEX log_ws ON log (ws, ts); CREATE INDEX log_ws_user ON log (ws, user, ts);"
                   "BEGIN",
                   nullptr, nullptr, nullptr);
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(db_, "INSERT INTO log VALUES (?1, ?2, ?3, ?4, ?5)", -1, &ins, nullptr);
      for (int i = 0; i < kLogEntries; ++i) {
        const Map e = logEntry(i);
        const QByteArray id = idOf("e", i).toUtf8();
        const QByteArray user = e.requireString(QStringLiteral("user_id")).toUtf8();
        const QByteArray data = firestore::embedded::encodeDocument(e);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes; the literal "w1" lives for
        // the whole program and needs none.
        sqlite3_bind_text(ins, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, "w1", 2, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, user.constData(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
        // Repeats the seconds that logEntry puts into the timestamp; if the two drift apart, the
        // raw query orders by different times than the store does.
        sqlite3_bind_int64(ins, 4, 1'767'225'600 + i);
        sqlite3_bind_blob(ins, 5, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  ~RawLog() { sqlite3_close(db_); }
  // The newest 200 entries (of one user), decoded.
  std::size_t read(const char* user) {
    // A null user selects the query on the workspace alone. The statement is prepared on each
    // call, so the figure includes compiling the SQL.
    const char* sql =
        user ? "SELECT id, data FROM log WHERE ws = 'w1' AND user = ?1 ORDER BY ts DESC LIMIT 200"
             : "SELECT id, data FROM log WHERE ws = 'w1' ORDER BY ts DESC LIMIT 200";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (user) sqlite3_bind_text(st, 1, user, -1, SQLITE_STATIC);
    std::vector<firestore::DocumentSnapshot> docs;
    while (sqlite3_step(st) == SQLITE_ROW) {
      firestore::DocumentSnapshot d;
      d.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      d.exists = true;
      // The blob is copied and decoded into a snapshot, so this side also ends with usable
      // documents and not only with bytes. The copy has to come before the next step, which
      // invalidates the column's memory.
      d.data = firestore::embedded::decodeDocument(
          QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1)));
      docs.push_back(std::move(d));
    }
    sqlite3_finalize(st);
    return docs.size();
  }

 private:
  sqlite3* db_ = nullptr;
};

void PrintLogQuery(benchmark::State& state) {
  auto store = openStore(logFile(), std::chrono::milliseconds(100));
  firestore::Query q =
      store->collection(QStringLiteral("print_log")).where(QStringLiteral("workspace_id"), "w1");
  // The argument is a switch: 0 asks for the workspace alone, 1 for one user within it. That user
  // has 10,000 entries, so the limit of 200 is reached either way.
  if (state.range(0)) q = q.where(QStringLiteral("user_id"), idOf("u", 3));
  q = q.orderBy(QStringLiteral("timestamp"), firestore::Direction::Descending).limit(200);
  QCoro::waitFor(q.get());  // its index is made by the first query
  for (auto _ : state)
    if (QCoro::waitFor(q.get()).size() != 200) state.SkipWithError("not 200 entries");
}

void Baseline_PrintLogQuery(benchmark::State& state) {
  RawLog raw;
  // Holds the bytes for the whole loop, as read() binds the bare pointer without copying.
  const QByteArray user = idOf("u", 3).toUtf8();
  for (auto _ : state)
    if (raw.read(state.range(0) ? user.constData() : nullptr) != 200) state.SkipWithError("not 200 entries");
}

BENCHMARK(PrintLogQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_PrintLogQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the check of the file at open

double pragmaSeconds(const QString& file, const char* sql) {
  sqlite3* db = nullptr;
  // Each call opens its own connection, so SQLite's page cache starts empty every time, though the
  // system may still hold the file's pages.
  sqlite3_open(QFile::encodeName(tempDir().filePath(file)).constData(), &db);
  QElapsedTimer t;
  t.start();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  // The work happens while stepping; the rows themselves are not looked at.
  while (sqlite3_step(st) == SQLITE_ROW) {
  }
  sqlite3_finalize(st);
  // Taken before the close, so neither opening nor closing the connection counts.
  const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
  sqlite3_close(db);
  return s;
}

void check(benchmark::State& state, const char* sql) {
  const QString file = fichelaFile(static_cast<int>(state.range(0)));
  for (auto _ : state) state.SetIterationTime(pragmaSeconds(file, sql));
}
void IntegrityCheck(benchmark::State& state) { check(state, "PRAGMA integrity_check"); }
void QuickCheck(benchmark::State& state) { check(state, "PRAGMA quick_check"); }
void Baseline_IntegrityCheck(benchmark::State& state) {
  // An aggregate without a condition has to visit every row of fs_documents before it yields its
  // single row.
  check(state, "SELECT sum(length(data)) FROM fs_documents");
}
void Baseline_QuickCheck(benchmark::State& state) {
  check(state, "SELECT sum(length(data)) FROM fs_documents");
}

// At 50,000 fichelas the seeding wrote 100,000 documents, a version for each, and one iteration
// covers the whole file; hence a small fixed count.
BENCHMARK(IntegrityCheck)->Arg(50'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_IntegrityCheck)
    ->Arg(50'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(QuickCheck)->Arg(50'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_QuickCheck)->Arg(50'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- a document with many keys (100,000 keys cannot fit in the 1 MiB a document may hold)

Map manyKeys(int n) {
  Map m;
  // The keys are all different, so the map ends with exactly n entries, the number ManyKeyRead
  // checks.
  for (int i = 0; i < n; ++i) m.set(QStringLiteral("chave_%1").arg(i), i);
  return m;
}

void ManyKeyRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // One file for each key count; the document is written before the loop, so only reading it back
  // is timed.
  auto store = openStore(QStringLiteral("keys-%1.db").arg(n), std::chrono::milliseconds(100));
  const auto ref = store->doc(QStringLiteral("things/big"));
  QCoro::waitFor(ref.set(manyKeys(n)));
  for (auto _ : state)
    if (QCoro::waitFor(ref.get()).data.size() != n) state.SkipWithError("keys missing");
}

void Baseline_ManyKeyRead(benchmark::State& state) {
  // Encoded once ahead of the loop with the store's own codec, so only Qt's parsing of those bytes
  // is timed.
  const QByteArray bytes = firestore::embedded::encodeDocument(manyKeys(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(QCborValue::fromCbor(bytes).toMap().size());
}

BENCHMARK(ManyKeyRead)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_ManyKeyRead)->Arg(50'000)->Unit(benchmark::kMillisecond);

// rfind from position 0 can match only at the start, so this tests prefixes: "LiveEvent" also
// covers "LiveEventOtherConnection/10000". A new benchmark without a branch here is labelled just
// "baseline".
const char* baselineOf(const std::string& name) {
  if (name.rfind("LiveEvent", 0) == 0) return "point read of the fichela";
  if (name.rfind("PrintLogQuery", 0) == 0) return "raw SQLite, index on the query's keys";
  if (name.rfind("IntegrityCheck", 0) == 0 || name.rfind("QuickCheck", 0) == 0)
    return "reading every document once";
  if (name.rfind("ManyKeyRead", 0) == 0) return "QCborValue parse of the same bytes";
  return "baseline";
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any benchmark opens a store or runs an event loop.
  QCoreApplication app(argc, argv);
  return benchratio::runWithRatios(
      argc, argv, [](const std::string& name, const benchratio::Figure& f, const benchratio::Figure& base) {
        // Figures arrive in seconds: 0.006 against 0.002 prints as 6.000 ms, 2.000 ms and 3.00x,
        // so a ratio above 1 means slower than the baseline.
        std::printf("%-44s %9.3f ms   %-40s %9.3f ms   ratio %6.2fx\n", name.c_str(), f.seconds * 1e3,
                    baselineOf(name), base.seconds * 1e3, f.seconds / base.seconds);
      });
}
