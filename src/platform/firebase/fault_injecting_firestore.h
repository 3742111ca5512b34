#pragma once

// A store that passes everything to another store, except the operations a test has told it to fail: those
// fail with the Firestore code the test chose, as a real backend would ("permission-denied", "unavailable",
// a query that cannot run). For tests of the error paths of repositories and screens. It can also let
// another client write between a transaction's reads and its commit, for tests of concurrent edits.
#include <functional>
#include <memory>

#include "platform/firebase/firestore.h"

namespace firestore {

class FaultInjectingFirestore final : public Firestore {
 public:
  // Set covers set, set with merge and add. Get covers reads inside transactions too. Commit is the commit of
  // a transaction (its writes are also checked against Set / Update / Delete rules).
  enum class Operation { Get, Set, Update, Delete, Query, Listen, Commit };

  explicit FaultInjectingFirestore(Firestore& inner);
  ~FaultInjectingFirestore() override;

  // Fails the next `times` operations of kind `op` on `collection` with `code`; `times` < 0 means every one
  // until clear(). `collection` is a collection path ("templates/abc/versions"), a collection id matching it
  // at any depth ("versions"), or empty for any collection. A failed Listen delivers an error event instead
  // of its first snapshot.
  void fail(Operation op, const QString& collection, const QString& errorCode, int times = 1,
            const QString& message = {});
  void failAlways(Operation op, const QString& collection, const QString& errorCode,
                  const QString& message = {}) {
    fail(op, collection, errorCode, -1, message);
  }
  // Runs `step` once, just before the next commit reaches the inner store (the commit of a transaction,
  // after its reads, or plain writes): another client's edit that lands in between, as it can on a shared
  // database. The commit then goes on as it would have.
  void beforeNextCommit(std::function<QCoro::Task<void>()> step);
  // Makes each plain read of a document of `collection` (matched as for fail()) wait for `gate` first, as on
  // a slow connection, until clear(). Reads inside transactions are not held.
  void delayGets(const QString& collection, std::function<QCoro::Task<void>()> gate);
  // Sends an error event, on a later turn, to every live query now running on `collection`; they end.
  void breakListeners(const QString& collection, const QString& errorCode, const QString& message = {});
  // Drops the failures and the delays still to come.
  void clear();
  // How many failures were injected so far.
  int injectedCount() const;

  Firestore& inner() { return inner_; }

  QCoro::Task<DocumentSnapshot> getDocument(const QString& path) override;
  QCoro::Task<void> commit(std::vector<Write> writes) override;
  QCoro::Task<QuerySnapshot> runQuery(QuerySpec querySpec) override;
  ListenerRegistration listen(QuerySpec querySpec, SnapshotCallback onNext, ErrorCallback onError) override;
  QCoro::Task<std::unique_ptr<Transaction>> beginTransaction() override;
  QCoro::Task<void> pauseBeforeRetry(int attempt) override { return inner_.pauseBeforeRetry(attempt); }

  struct Shared;

 private:
  Firestore& inner_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace firestore
