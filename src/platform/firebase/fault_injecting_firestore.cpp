/*
 * Puts a check for injected failures in front of an inner Firestore and passes on whatever the
 * check lets through. Rules, delays and live listeners sit in one Shared object, which the store
 * and its transactions own jointly, while listener callbacks and registrations hold it weakly.
 * Reads, queries and writes that meet a matching rule throw before they reach the inner store; a
 * listener gets its error through the event loop instead. A commit that passes the check first
 * runs the pending step, if one is set, and then hands its writes on.
 */
#include "platform/firebase/fault_injecting_firestore.h"

#include <map>

#include <QObject>

namespace firestore {

struct FaultInjectingFirestore::Shared : std::enable_shared_from_this<FaultInjectingFirestore::Shared> {
  struct Rule {
    Operation op;
    QString collection;
    QString code;
    QString message;
    int remaining;  // < 0: unlimited
  };
  // The entry can outlast the inner query: once `ended` is set no more snapshots pass, but the
  // entry stays in `live` so that the queued error can still find it.
  struct Live {
    QString collection;
    SnapshotCallback onNext;
    ErrorCallback onError;
    ListenerRegistration inner;
    bool ended = false;
  };

  std::vector<Rule> rules;
  int injected = 0;
  std::function<QCoro::Task<void>()> beforeCommit;
  std::vector<std::pair<QString, std::function<QCoro::Task<void>()>>> getDelays;
  std::map<std::uint64_t, std::shared_ptr<Live>> live;
  // Ids only count up, so a late callback of a removed listener cannot reach a newer one.
  std::uint64_t nextId = 1;
  // The receiver of the queued errors: destroying it makes Qt drop those still waiting.
  std::unique_ptr<QObject> context = std::make_unique<QObject>();

  // A rule with a slash must equal the whole path, so "templates/abc/versions" does not match
  // "templates/xyz/versions", while "versions" matches both.
  static bool matches(const QString& ruleCollection, const QString& collectionPath) {
    if (ruleCollection.isEmpty()) return true;
    if (ruleCollection.contains(QLatin1Char('/'))) return ruleCollection == collectionPath;
    return paths::lastSegment(collectionPath) == ruleCollection;
  }

  // The injected failure for this operation, if a rule takes it (and counts it).
  std::optional<FirestoreException> take(Operation op, const QString& collectionPath) {
    // The rule added first wins. With `times` 2, `remaining` goes from 2 to 1 on the first hit and
    // reaches 0 on the second, which removes the rule; a negative count is never lowered.
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if (it->op != op || !matches(it->collection, collectionPath)) continue;
      FirestoreException e(it->code,
                           it->message.isEmpty()
                               ? QStringLiteral("Injected failure (%1) on %2.").arg(it->code, collectionPath)
                               : it->message);
      // The exception is built before this point because erasing the rule invalidates `it`.
      if (it->remaining > 0 && --it->remaining == 0) rules.erase(it);
      ++injected;
      return e;
    }
    return std::nullopt;
  }

  void check(Operation op, const QString& collectionPath) {
    if (auto e = take(op, collectionPath)) throw *e;
  }

  // Throws at the first write a rule takes, so it must run before any write is handed on: the
  // batch then fails as a whole.
  void checkWrites(const std::vector<Write>& writes) {
    for (const auto& w : writes) {
      const Operation op = w.kind == Write::Kind::Update   ? Operation::Update
                           : w.kind == Write::Kind::Delete ? Operation::Delete
                                                           : Operation::Set;
      check(op, paths::parentOf(w.path));
    }
  }

  // The pending step runs at most once; it is kept in this frame while it runs (its closure holds what the
  // step's coroutine refers to).
  static QCoro::Task<void> runBeforeCommit(std::shared_ptr<Shared> self) {
    // Taken out before it runs, so a commit that the step itself makes through this store does not
    // start it again.
    std::function<QCoro::Task<void>()> step = std::exchange(self->beforeCommit, nullptr);
    if (step) co_await step();
  }

  // The listener is looked up again at delivery, so one removed in the meantime hears nothing. Its
  // entry is erased before the callback runs, and `l` keeps that callback alive until it returns.
  void postError(std::uint64_t id, FirestoreException e) {
    std::weak_ptr<Shared> weak = weak_from_this();
    QMetaObject::invokeMethod(
        context.get(),
        [weak, id, e] {
          auto s = weak.lock();
          if (!s) return;
          auto it = s->live.find(id);
          if (it == s->live.end()) return;
          std::shared_ptr<Live> l = it->second;
          s->live.erase(it);
          if (l->onError) l->onError(e);
        },
        Qt::QueuedConnection);
  }
};

namespace {

class FaultTransaction final : public Transaction {
 public:
  FaultTransaction(std::unique_ptr<Transaction> inner,
                   std::shared_ptr<FaultInjectingFirestore::Shared> shared)
      : inner_(std::move(inner)), shared_(std::move(shared)) {}

  QCoro::Task<DocumentSnapshot> read(const QString& path) override {
    shared_->check(FaultInjectingFirestore::Operation::Get, paths::parentOf(path));
    co_return co_await inner_->read(path);
  }

  // A Commit rule is compared with the collection of the first write only; the Set, Update and
  // Delete rules then see each write with its own collection. The inner transaction receives the
  // writes after the step, so a failure before that leaves it without them.
  QCoro::Task<void> commit() override {
    QString collection = writes().empty() ? QString() : paths::parentOf(writes().front().path);
    shared_->check(FaultInjectingFirestore::Operation::Commit, collection);
    shared_->checkWrites(writes());
    co_await FaultInjectingFirestore::Shared::runBeforeCommit(shared_);
    for (const auto& w : writes()) inner_->addWrite(w);
    co_await inner_->commit();
  }

  void rollback() override { inner_->rollback(); }

 private:
  std::unique_ptr<Transaction> inner_;
  std::shared_ptr<FaultInjectingFirestore::Shared> shared_;
};

}  // namespace

FaultInjectingFirestore::FaultInjectingFirestore(Firestore& inner)
    : inner_(inner), shared_(std::make_shared<Shared>()) {}

FaultInjectingFirestore::~FaultInjectingFirestore() {
  // An open transaction may still own Shared, so the listeners and the queued errors are dropped
  // here rather than left to its destructor.
  shared_->live.clear();
  shared_->context.reset();
}

void FaultInjectingFirestore::fail(Operation op, const QString& collection, const QString& errorCode,
                                   int times, const QString& message) {
  if (times == 0) return;
  shared_->rules.push_back(Shared::Rule{op, collection, errorCode, message, times});
}

void FaultInjectingFirestore::breakListeners(const QString& collection, const QString& errorCode,
                                             const QString& message) {
  for (auto& [id, l] : shared_->live) {
    if (l->ended || !Shared::matches(collection, l->collection)) continue;
    // Marked first, so that no snapshot gets through from here on and a second call does not send
    // a second error. The error is queued, so no onError can change `live` during this loop.
    l->ended = true;
    l->inner.remove();
    ++shared_->injected;
    shared_->postError(
        id, FirestoreException(
                errorCode, message.isEmpty()
                               ? QStringLiteral("Injected failure (%1) on %2.").arg(errorCode, l->collection)
                               : message));
  }
}

void FaultInjectingFirestore::beforeNextCommit(std::function<QCoro::Task<void>()> step) {
  // Replaces a step that has not run yet.
  shared_->beforeCommit = std::move(step);
}

void FaultInjectingFirestore::delayGets(const QString& collection, std::function<QCoro::Task<void>()> gate) {
  shared_->getDelays.emplace_back(collection, std::move(gate));
}

void FaultInjectingFirestore::clear() {
  // A step from beforeNextCommit() stays pending, and the count of injected failures is kept.
  shared_->rules.clear();
  shared_->getDelays.clear();
}

int FaultInjectingFirestore::injectedCount() const { return shared_->injected; }

QCoro::Task<DocumentSnapshot> FaultInjectingFirestore::getDocument(const QString& path) {
  // An injected failure comes at once, without waiting for a delay.
  shared_->check(Operation::Get, paths::parentOf(path));
  for (const auto& [collection, gate] : shared_->getDelays) {
    if (!Shared::matches(collection, paths::parentOf(path))) continue;
    // A copy: clear() may drop the rule while this read waits.
    const std::function<QCoro::Task<void>()> wait = gate;
    // Only the first matching delay is waited for. The loop must end right after it, since the
    // list may have changed during the wait and the iterators may no longer be valid.
    co_await wait();
    break;
  }
  co_return co_await inner_.getDocument(path);
}

QCoro::Task<void> FaultInjectingFirestore::commit(std::vector<Write> writes) {
  shared_->checkWrites(writes);
  co_await Shared::runBeforeCommit(shared_);
  co_await inner_.commit(std::move(writes));
}

QCoro::Task<QuerySnapshot> FaultInjectingFirestore::runQuery(QuerySpec querySpec) {
  shared_->check(Operation::Query, querySpec.collectionPath);
  co_return co_await inner_.runQuery(std::move(querySpec));
}

ListenerRegistration FaultInjectingFirestore::listen(QuerySpec querySpec, SnapshotCallback onNext,
                                                     ErrorCallback onError) {
  const std::uint64_t id = shared_->nextId++;
  auto l = std::make_shared<Shared::Live>();
  l->collection = querySpec.collectionPath;
  l->onNext = std::move(onNext);
  l->onError = std::move(onError);
  // Entered before the inner listen starts, because the callbacks find their listener by this id.
  shared_->live.emplace(id, l);
  if (auto e = shared_->take(Operation::Listen, querySpec.collectionPath)) {
    l->ended = true;
    shared_->postError(id, *e);
  } else {
    std::weak_ptr<Shared> weak = shared_;
    l->inner = inner_.listen(
        std::move(querySpec),
        [weak, id](const QuerySnapshot& snap) {
          auto s = weak.lock();
          if (!s) return;
          auto it = s->live.find(id);
          if (it == s->live.end() || it->second->ended) return;
          // The callback may remove its own registration, which erases the entry; this copy keeps
          // the running function alive.
          std::shared_ptr<Shared::Live> keep = it->second;
          if (keep->onNext) keep->onNext(snap);
        },
        [weak, id](const FirestoreException& e) {
          auto s = weak.lock();
          if (!s) return;
          auto it = s->live.find(id);
          if (it == s->live.end() || it->second->ended) return;
          std::shared_ptr<Shared::Live> keep = it->second;
          // An error ends the listener, so it leaves the map before the caller hears of it.
          s->live.erase(it);
          if (keep->onError) keep->onError(e);
        });
  }
  std::weak_ptr<Shared> weak = shared_;
  // Holds Shared weakly, so removing a registration after the store is gone does nothing.
  return ListenerRegistration([weak, id] {
    if (auto s = weak.lock()) s->live.erase(id);  // drops the inner registration with it
  });
}

QCoro::Task<std::unique_ptr<Transaction>> FaultInjectingFirestore::beginTransaction() {
  // No rule is checked at the start of a transaction; failures come at its reads and its commit.
  std::unique_ptr<Transaction> inner = co_await inner_.beginTransaction();
  co_return std::make_unique<FaultTransaction>(std::move(inner), shared_);
}

}  // namespace firestore
