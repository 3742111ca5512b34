// Conflicting transactions across processes: 4 processes each run 100 transactions that read one counter,
// work for 2 ms, and write it back incremented. Reports the share of transactions that gave up (after
// Firestore::kMaxTransactionAttempts attempts), retrying at once (as before) and with the store's jittered
// growing pause between attempts (the default pause, and twice and four times it), in the same run; and
// checks that no increment was lost.
//
//   transaction_contention_bench [processes] [transactions]
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/firebase/embedded/embedded_firestore.h"

namespace {

using firestore::Map;

std::unique_ptr<firestore::EmbeddedFirestore> openStore(const QString& file, int retryDelayMs) {
  firestore::EmbeddedOptions o;
  o.databasePath = file;
  o.transactionRetryDelay = std::chrono::milliseconds(retryDelayMs);
  auto store = QCoro::waitFor(firestore::EmbeddedFirestore::open(o));
  QCoro::waitFor(store->checked());
  return store;
}

QCoro::Task<bool> increment(firestore::Firestore& fs) {
  const firestore::DocumentReference ref = fs.doc(QStringLiteral("counters/c"));
  auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    const firestore::DocumentSnapshot s = co_await tx.get(ref);
    QElapsedTimer work;
    work.start();
    while (work.nsecsElapsed() < 2'000'000) {
    }
    tx.set(ref, Map{{"n", s.data.requireInteger(QStringLiteral("n")) + 1}});
  };
  try {
    co_await fs.runTransaction(fn);
    co_return true;
  } catch (const firestore::FirestoreException& e) {
    if (e.code() != QLatin1String(firestore::code::kAborted)) throw;
    co_return false;
  }
}

// One process: runs its transactions and prints how many gave up.
int worker(const QString& file, int transactions, int retryDelayMs) {
  auto store = openStore(file, retryDelayMs);
  int aborted = 0;
  for (int i = 0; i < transactions; ++i)
    if (!QCoro::waitFor(increment(*store))) ++aborted;
  std::printf("%d\n", aborted);
  return 0;
}

struct Round {
  int aborted = 0;
  std::int64_t counter = 0;
  double seconds = 0;
};

Round round(int processes, int transactions, int retryDelayMs) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("contention.db"));
  {
    auto store = openStore(file, retryDelayMs);
    QCoro::waitFor(store->doc(QStringLiteral("counters/c")).set(Map{{"n", 0}}));
  }
  QElapsedTimer timer;
  timer.start();
  std::vector<std::unique_ptr<QProcess>> workers;
  for (int p = 0; p < processes; ++p) {
    auto proc = std::make_unique<QProcess>();
    const QStringList args = {QStringLiteral("--worker"), file, QString::number(transactions),
                              QString::number(retryDelayMs)};
    proc->start(QCoreApplication::applicationFilePath(), args);
    workers.push_back(std::move(proc));
  }
  Round r;
  for (auto& w : workers) {
    w->waitForFinished(-1);
    r.aborted += QString::fromUtf8(w->readAllStandardOutput()).trimmed().toInt();
  }
  r.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  auto store = openStore(file, retryDelayMs);
  r.counter =
      QCoro::waitFor(store->doc(QStringLiteral("counters/c")).get()).data.requireInteger(QStringLiteral("n"));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 5 && args[1] == QLatin1String("--worker"))
    return worker(args[2], args[3].toInt(), args[4].toInt());

  // Other arguments (such as the benchmark filters scripts/bench passes to every program) are ignored.
  const int processes = args.size() > 1 && args[1].toInt() > 0 ? args[1].toInt() : 4;
  const int transactions = args.size() > 2 && args[2].toInt() > 0 ? args[2].toInt() : 100;
  const int total = processes * transactions;
  const firestore::EmbeddedOptions defaults;
  std::printf("%d processes x %d transactions, 2 ms of work between read and write\n", processes,
              transactions);
  const int chosen = static_cast<int>(defaults.transactionRetryDelay.count());
  for (int delay : {0, chosen, 2 * chosen, 4 * chosen}) {
    const Round r = round(processes, transactions, delay);
    std::printf(
        "  %-44s gave up %3d of %d (%5.1f %%)   counter %lld (%s)   %.2f s\n",
        delay == 0
            ? "retrying at once (baseline):"
            : QStringLiteral("pause of %1 ms doubling, half at random:").arg(delay).toUtf8().constData(),
        r.aborted, total, 100.0 * r.aborted / total, static_cast<long long>(r.counter),
        r.counter == total - r.aborted ? "no increment lost" : "INCREMENTS LOST", r.seconds);
  }
  return 0;
}
