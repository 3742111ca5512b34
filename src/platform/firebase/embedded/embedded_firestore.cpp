#include "platform/firebase/embedded/embedded_firestore.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QCoroFuture>
#include <QFile>
#include <QRandomGenerator>

#include "platform/firebase/embedded/store_state.h"
#include "platform/threads/run_off_thread.h"

namespace firestore {

namespace {

using namespace std::chrono_literals;
using namespace embedded;
using sqlite::Busy;
using State = EmbeddedFirestore::State;

// Runs one synchronous attempt; while the file is busy, tries again after a growing pause on the scheduler.
// `owner`: the store transaction the attempt belongs to, whose held read transaction it may use; any other
// operation closes that read transaction first.
// `budget`: how long a busy file is waited for, the store's busy budget when not given.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> withRetry(std::shared_ptr<State> s, F attempt,
                                                const void* owner = nullptr,
                                                std::optional<std::chrono::milliseconds> budget = {}) {
  const timekit::Instant deadline =
      s->clock.now() + std::chrono::duration_cast<timekit::Micros>(budget.value_or(s->options.busyBudget));
  std::chrono::milliseconds pause = 1ms;
  for (;;) {
    s->checkOpen();
    s->releaseHeldUnless(owner);
    bool pending = false;
    std::optional<QByteArray> index;  // the build of this index runs on a worker
    try {
      co_return attempt();
    } catch (const Busy&) {
    } catch (const CheckPending&) {
      pending = true;
    } catch (IndexPending& p) {
      index = std::move(p.key);
    } catch (const FirestoreException& e) {
      // Damage met while the file is being checked waits for its verdict: it may lie in what is rebuilt.
      if (!s->checking || e.code() != QLatin1String(code::kDataLoss)) throw;
      pending = true;
    }
    if (pending) {
      co_await s->waitForCheck();
      continue;
    }
    if (index) {
      co_await s->waitForIndex(*std::move(index));
      continue;
    }
    if (s->clock.now() >= deadline)
      throw FirestoreException(
          code::kUnavailable,
          QStringLiteral("The database file %1 stayed locked by another program. Try again.").arg(s->file()));
    co_await s->scheduler.delay(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

void checkWrites(const std::vector<Write>& writes) {
  for (const auto& w : writes) {
    paths::checkDocumentPath(w.path);
    checkWriteData(w.data);
  }
}

class EmbeddedTransaction final : public Transaction {
 public:
  explicit EmbeddedTransaction(std::shared_ptr<State> s) : s_(std::move(s)) {}
  ~EmbeddedTransaction() override { rollback(); }

  QCoro::Task<DocumentSnapshot> read(const QString& path) override {
    paths::checkDocumentPath(path);
    std::shared_ptr<State> s = s_;
    std::int64_t version = 0;
    auto attempt = [this, &s, &path, &version] {
      // The first read opens the read transaction the commit will write in, unless the connection is busy
      // with something else.
      if (reads_.empty() && !s->heldBy && !s->db.inTransaction()) s->holdRead(this);
      try {
        return s->readDocument(path, &version);
      } catch (...) {
        rollback();
        throw;
      }
    };
    DocumentSnapshot snap = co_await withRetry(s, attempt, this);
    reads_.emplace(path, version);  // the first read of a document is the one the commit checks
    co_return snap;
  }

  QCoro::Task<void> commit() override {
    std::shared_ptr<State> s = s_;
    checkWrites(writes());
    auto attempt = [this, &s] {
      if (s->heldBy == this && s->db.inTransaction()) {
        try {
          Applied out = s->apply(writes(), &reads_, true);
          s->heldBy = nullptr;
          return out;
        } catch (const Busy&) {
          rollback();  // another connection wrote since the reads: commit on its own, checking them
        } catch (...) {
          rollback();
          throw;
        }
      }
      rollback();  // SQLite may have ended it on its own
      return s->apply(writes(), &reads_);
    };
    const Applied applied = co_await withRetry(s, attempt, this);
    s->committed(applied);
  }

  void rollback() override {
    if (s_->heldBy == this) s_->releaseHeld();
  }

 private:
  std::shared_ptr<State> s_;
  std::map<QString, std::int64_t> reads_;
};

}  // namespace

EmbeddedFirestore::EmbeddedFirestore(std::shared_ptr<State> state) : state_(std::move(state)) {}

EmbeddedFirestore::~EmbeddedFirestore() { state_->close(); }

QCoro::Task<std::unique_ptr<EmbeddedFirestore>> EmbeddedFirestore::open(EmbeddedOptions options) {
  auto s = std::make_shared<State>(std::move(options));
  if (s->openConnection()) {
    // The check reads the whole file (hundreds of milliseconds for tens of thousands of documents): it runs
    // on a worker thread while the store already reads; every write waits for it.
    s->checking = threads::runOffThread<CheckResult>(
        [name = QFile::encodeName(s->file())] { return integrityCheck(name); });
    watchCheck(s, *s->checking);  // starts at once; ends on its own when the check does
  }
  auto attempt = [&s] { s->initialise(); };
  co_await withRetry(s, attempt, nullptr, s->options.openBusyBudget);
  co_return std::unique_ptr<EmbeddedFirestore>(new EmbeddedFirestore(std::move(s)));
}

QCoro::Task<void> EmbeddedFirestore::checked() {
  std::shared_ptr<State> s = state_;
  co_await s->waitForCheck();
  s->checkOpen();
}

const QString& EmbeddedFirestore::databasePath() const { return state_->options.databasePath; }

QCoro::Task<DocumentSnapshot> EmbeddedFirestore::getDocument(const QString& path) {
  paths::checkDocumentPath(path);
  std::shared_ptr<State> s = state_;
  auto attempt = [&s, &path] { return s->readDocument(path); };
  co_return co_await withRetry(s, attempt);
}

QCoro::Task<void> EmbeddedFirestore::commit(std::vector<Write> writes) {
  checkWrites(writes);
  std::shared_ptr<State> s = state_;
  auto attempt = [&s, &writes] { return s->apply(writes, nullptr); };
  const Applied applied = co_await withRetry(s, attempt);
  s->committed(applied);
}

QCoro::Task<QuerySnapshot> EmbeddedFirestore::runQuery(QuerySpec querySpec) {
  paths::checkCollectionPath(querySpec.collectionPath);
  std::shared_ptr<State> s = state_;
  const embedded::IndexedQuery iq = embedded::indexedQuery(querySpec);
  auto attempt = [&s, &querySpec, &iq] { return s->query(querySpec, iq); };
  std::vector<State::Row> rows = co_await withRetry(s, attempt);
  QuerySnapshot out;
  out.docs.reserve(rows.size());
  for (State::Row& r : rows) out.docs.push_back(std::move(r.doc));
  co_return out;
}

QCoro::Task<QString> EmbeddedFirestore::queryPlan(QuerySpec querySpec) {
  paths::checkCollectionPath(querySpec.collectionPath);
  std::shared_ptr<State> s = state_;
  auto attempt = [&s, &querySpec] { return s->explain(querySpec); };
  co_return co_await withRetry(s, attempt);
}

ListenerRegistration EmbeddedFirestore::listen(QuerySpec querySpec, SnapshotCallback onNext,
                                               ErrorCallback onError) {
  paths::checkCollectionPath(querySpec.collectionPath);
  State& s = *state_;
  s.checkOpen();
  const std::uint64_t id = s.nextListenerId++;
  auto l = std::make_shared<State::Listener>();
  l->indexed = embedded::indexedQuery(querySpec);
  l->querySpec = std::move(querySpec);
  l->onNext = std::move(onNext);
  l->onError = std::move(onError);
  if (s.listeners.empty()) {
    s.releaseHeld();
    s.startFromNow();
  }
  s.listeners.emplace(id, std::move(l));
  // The first result is delivered on a later turn, like every other.
  if (!s.readFirstInBackground(id)) s.evaluate(id);
  s.schedulePoll();
  std::weak_ptr<State> weak = state_;
  return ListenerRegistration([weak, id] {
    if (auto st = weak.lock()) {
      st->listeners.erase(id);
      st->dirty.erase(id);
    }
  });
}

QCoro::Task<std::unique_ptr<Transaction>> EmbeddedFirestore::beginTransaction() {
  state_->checkOpen();
  co_return std::make_unique<EmbeddedTransaction>(state_);
}

QCoro::Task<void> EmbeddedFirestore::pauseBeforeRetry(int attempt) {
  const auto base = state_->options.transactionRetryDelay;
  if (base <= 0ms) co_return;
  // Doubling, capped, with half of it at random so that clients that met each other do not meet again.
  const std::int64_t ceiling = std::min<std::int64_t>(base.count() << std::min(attempt - 1, 8), 1000);
  const std::int64_t half = ceiling / 2;
  const auto pause = std::chrono::milliseconds(
      half + static_cast<std::int64_t>(QRandomGenerator::global()->bounded(static_cast<quint32>(half + 1))));
  std::shared_ptr<State> s = state_;
  co_await s->scheduler.delay(pause);
}

}  // namespace firestore

