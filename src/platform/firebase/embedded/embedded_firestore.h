#pragma once

// The embedded backend of the store: one SQLite database file in WAL mode, shared by every client that opens
// it (another window, another process, another user's session on the same machine).
//
// Tables (all prefixed "fs_", so other parts of the application may keep their own tables in the same file
// through their own connection):
//   fs_meta(key, value)            schema version, the commit counter of files made before schema 3
//                                  ("commit_seq", the floor of the counter now), the highest commit whose
//                                  change records were pruned ("changes_pruned") and a counter of index
//                                  definitions ("index_generation")
//   fs_documents(path, collection, id, data, version, create_time, update_time)
//                                  one row per document; `data` is the document encoded as described in
//                                  document_codec.h; `version` is the commit counter of its last write, which
//                                  optimistic transactions compare at commit; times are microseconds since
//                                  the epoch (UTC)
//   fs_indexes(id, collection_id, filters, order_field)
//                                  one row per query shape met so far (index_keys.h): a collection id, its
//                                  sorted equality keys (encoded list) and its ordering key ('' for none).
//                                  Defined when a query of a new shape first runs, and filled from the stored
//                                  documents in the same transaction
//   fs_index_entries(ix, collection, eq, rank, val, id)
//                                  the entries of those indexes, kept by every write: a query reads its
//                                  documents in order from one range of this table, never sorting
//   fs_changes(seq, path)          the documents each commit wrote, so that another connection re-reads only
//                                  those; records older than the last few thousand commits are pruned. The
//                                  newest record is the commit counter (no page of its own to write)
// Files made by earlier versions (schema 1: fs_fields in place of the index tables; schema 2: the counter
// kept in fs_meta) are brought to this schema in one transaction when opened.
//
// Behaviour: every value reaches SQL as a bound parameter. Writes commit in one short IMMEDIATE transaction;
// transactions are optimistic (reads record versions, the commit checks them), so no lock is held across a
// wait; a transaction that met a conflicting write waits a jittered, growing pause on the scheduler before
// it runs again. A transaction's first read leaves its SQLite read transaction open and the commit writes
// in it (one SQLite transaction, as a hand-written one would be), but only while nothing comes between:
// any other use of the connection, the first turn of the event loop (the function waits for something), an
// error, or a write lock refused because another connection wrote since, closes it, and the commit then
// takes its own IMMEDIATE transaction and checks the versions as above. A busy file is retried on the
// scheduler's timers with a growing pause, never by sleeping, until the busy budget runs out ("unavailable").
//
// Live queries keep their result in memory: this client's commits update it with the documents they wrote;
// other connections' commits are noticed through a watch of the "-wal" file (a write there wakes the store,
// which then checks `PRAGMA data_version`; no timer runs while nothing writes), or, where the file cannot be
// watched, by polling `PRAGMA data_version` (with the watch, a slow poll stays as a safety net); only the documents they wrote (fs_changes) are read again. A write to another collection costs a live query nothing.
//
// Damage: opening refuses a file that lacks one of the tables with "data-loss" naming the file, and checks
// the whole file (PRAGMA integrity_check) on a worker thread: reads go on meanwhile, every write waits for
// it, and damage found ends every live query and fails every later operation with "data-loss" naming the
// file, before anything was written to it. A stored document that cannot be read is "data-loss" naming the
// document; it can still be replaced whole or deleted.
#include <chrono>
#include <functional>
#include <memory>

#include <QString>

#include "platform/firebase/firestore.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace firestore {

struct EmbeddedOptions {
  QString databasePath;                          // created with its folder when missing
  timekit::Clock* clock = nullptr;               // server time of commits; default: the system clock
  timekit::Scheduler* scheduler = nullptr;       // polling and busy retries; default: Qt timers
  // How often other connections' writes are looked for while there is reason to: after a notice of a write
  // to the file, while the file was busy, or always where the file cannot be watched.
  std::chrono::milliseconds pollInterval{100};
  // Follow the file for other connections' writes (inotify); off: poll every pollInterval while a live
  // query runs.
  bool watchWrites = true;
  // With the watch, how often the file is looked at while no notice came: a safety net for a notice missed,
  // once a minute, so an idle application wakes for it no more often than that.
  std::chrono::milliseconds idlePollInterval{60'000};
  std::chrono::milliseconds busyBudget{10'000};  // how long a locked file is waited for
  // The same while the store opens: the application shows no window until it has, and another program
  // that holds the file for longer than a commit takes holds it for good.
  std::chrono::milliseconds openBusyBudget{1'000};
  // From this size of the file on, the first query of a new shape has its index built on a worker thread
  // (filling it reads every document of the collection group); a smaller file's is built at once, in a few
  // milliseconds, without the worker's round trip.
  std::int64_t indexOffThreadFromBytes = 1 << 20;
  // The pause before a transaction that met a conflicting write runs again: about this long before the
  // second attempt, doubling for each further one, half of it at random. Zero runs it again at once.
  std::chrono::milliseconds transactionRetryDelay{4};
  // How many commits' change records are kept for other connections; one that falls further behind reads its
  // live queries again whole.
  std::int64_t changesKept = 4096;
};

class EmbeddedFirestore final : public Firestore {
 public:
  // Opens the database file (creating it, mode 0600, its folder 0700, and the tables when missing). Fails
  // with "unavailable" when the file cannot be opened or stays locked, "data-loss" naming the file when it is
  // not a database or lacks one of the tables, "failed-precondition" when a later version of the application
  // wrote it. See checked() for the rest of the file.
  static QCoro::Task<std::unique_ptr<EmbeddedFirestore>> open(EmbeddedOptions options);
  ~EmbeddedFirestore() override;

  const QString& databasePath() const;

  // Finishes when the check of the file at open has passed; fails with "data-loss" naming the file when it
  // found damage. Reads do not wait for it; writes do.
  QCoro::Task<void> checked();

  QCoro::Task<DocumentSnapshot> getDocument(const QString& path) override;
  QCoro::Task<void> commit(std::vector<Write> writes) override;
  QCoro::Task<QuerySnapshot> runQuery(QuerySpec querySpec) override;
  ListenerRegistration listen(QuerySpec querySpec, SnapshotCallback onNext, ErrorCallback onError) override;
  QCoro::Task<std::unique_ptr<Transaction>> beginTransaction() override;
  QCoro::Task<void> pauseBeforeRetry(int attempt) override;

  // How SQLite runs the query (EXPLAIN QUERY PLAN, one step a line), defining its index first when needed.
  // For tests and diagnostics.
  QCoro::Task<QString> queryPlan(QuerySpec querySpec);

  // What another part of the application that keeps tables in the same file (the local accounts) awaits
  // before it writes there: checked() of `store` while it is open. Holds no reference to it.
  static std::function<QCoro::Task<void>()> beforeWriting(const std::shared_ptr<EmbeddedFirestore>& store);

  struct State;

 private:
  explicit EmbeddedFirestore(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace firestore
