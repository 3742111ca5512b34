#pragma once

// The embedded store's state behind EmbeddedFirestore, shared by the files that make it up: store_state.cpp
// (the connection, the check at open, reading), store_schema.cpp (tables and migrations), store_indexes.cpp
// (index definitions and queries), store_writes.cpp (commits) and live_queries.cpp. Private to the store.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include "platform/firebase/embedded/background_read.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/firebase/embedded/file_check.h"
#include "platform/firebase/embedded/index_build.h"
#include "platform/firebase/embedded/index_keys.h"
#include "platform/firebase/embedded/write_watch.h"
#include "platform/firebase/sqlite/statement.h"
#include "platform/firebase/sqlite/transaction.h"

namespace firestore {

namespace embedded {

// Thrown inside one attempt that would write while the check of the file at open is still running; the
// attempt is rolled back and runs again once the check has passed.
struct CheckPending {};

// Thrown by a reading whose query shape has no index yet: its build runs on a worker (index_build.h), and the
// reading runs again once it has ended.
struct IndexPending {
  QByteArray key;  // shapeKey()
};

FirestoreException sqlError(sqlite3* db, int rc, const QString& file, const QString& doing);
FirestoreException damaged(const QString& file, const QString& what);

struct IndexDef {
  std::int64_t id = 0;
  IndexShape shape;
};

// A document written by a commit: its data, or nothing once deleted, as of commit `version`.
struct Change {
  QString path;
  std::optional<Map> data;
  std::int64_t version = 0;
};

struct Applied {
  std::int64_t seq = 0;
  std::vector<Change> changes;  // one per document, its last state in the commit
};

// Awaits the check of the file and hands its result to the store, if the store is still there and nobody
// did so yet. Holds no reference to the store while it waits.
QCoro::Task<void> watchCheck(std::weak_ptr<EmbeddedFirestore::State> weak, QFuture<CheckResult> future);

}  // namespace embedded

struct EmbeddedFirestore::State : std::enable_shared_from_this<EmbeddedFirestore::State> {
  using Stmt = sqlite::Statement;
  using ReadTxn = sqlite::ReadTransaction;
  using WriteTxn = sqlite::WriteTransaction;

  // A document in a live query's result, with what orders it.
  struct Row {
    DocumentSnapshot doc;
    embedded::OrderKey order;
    QByteArray id;  // UTF-8, the last ordering key
    std::int64_t version = 0;
  };

  struct Listener {
    QuerySpec querySpec;
    embedded::IndexedQuery indexed;
    SnapshotCallback onNext;
    ErrorCallback onError;
    bool loaded = false;    // `rows` holds the result
    bool complete = true;   // `rows` holds every match (no limit cut it)
    std::vector<Row> rows;  // in the query's order
    std::uint64_t backgroundToken = 0;  // its first reading on a worker, while one is owed
  };

  EmbeddedOptions options;
  timekit::Clock& clock;
  timekit::Scheduler& scheduler;
  // Its failures become the store's errors through error().
  sqlite::Connection db{[this](sqlite3*, int rc, const QString& doing) { throw error(rc, doing); }};
  bool closed = false;

  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
  std::uint64_t nextListenerId = 1;
  std::uint64_t nextBackgroundToken = 1;
  std::set<std::uint64_t> dirty;  // listeners to read again whole (their last reading met a busy file)
  std::optional<timekit::Scheduler::TimerId> pollTimer;
  // Notices of writes to the file; while it follows the file, other clients' commits are looked for only
  // after a notice (and for `settleFor` after it), or while a reading is owed (`dirty`, `behind`).
  std::unique_ptr<embedded::WriteWatch> writeWatch;
  timekit::Instant settleUntil{};
  bool behind = false;  // data_version changed and the file was busy: read again on the timer
  std::int64_t dataVersion = -1;
  std::int64_t seenSeq = 0;        // commits up to this one are reflected in every live query
  std::set<std::int64_t> ownSeqs;  // this client's commits after seenSeq, already applied
  std::unique_ptr<QObject> context = std::make_unique<QObject>();  // target of queued deliveries

  // The check of the file at open, running on a worker thread until `checking` is reset; writes wait for
  // it. `damage` is what it (or any statement since) found, after which every operation fails with it.
  std::optional<QFuture<embedded::CheckResult>> checking;
  mutable std::optional<FirestoreException> damage;
  mutable std::optional<FirestoreException> damageWhileChecking;  // becomes `damage` unless the check rebuilt
  std::set<std::uint64_t> waitingForCheck;  // listeners whose first reading needs to write (a new index)

  // Indexes being defined on a worker, by shapeKey(); the listeners whose reading waits for each; the shapes
  // whose build failed there, which are then defined here, reporting what they meet as any reading does.
  struct IndexBuilding {
    QFuture<bool> done;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  std::map<QByteArray, IndexBuilding> building;
  std::map<QByteArray, std::set<std::uint64_t>> waitingForIndex;
  std::set<QByteArray> buildFailed;

  // Index definitions by collection id, as of `indexGeneration`.
  std::int64_t indexGeneration = -1;
  std::unordered_map<QString, std::vector<embedded::IndexDef>> indexes;

  // The read transaction that a store transaction's first read left open, so that its commit writes in the
  // same SQLite transaction; `heldBy` is that store transaction. Anything else that uses the connection, and
  // the first turn of the event loop (the transaction's function waits for something), closes it first:
  // nothing else may join it, and no wait may keep the file's snapshot pinned.
  const void* heldBy = nullptr;
  // This client's last commit and the file's data version right after it: while the file's version is the
  // same, nobody has committed since, and the next commit follows it without reading the counters.
  struct OwnCommit {
    std::int64_t seq = 0;
    std::int64_t indexGeneration = -1;
    std::optional<std::uint32_t> fileVersion;
  } lastOwnCommit;
  bool releasePosted = false;

  explicit State(EmbeddedOptions o);

  const QString& file() const { return options.databasePath; }

  // Damage met by any statement counts as found, as the check's would: nothing more is written to the file.
  FirestoreException error(int rc, const QString& doing) const;

  template <std::size_t N>
  void exec(const char (&sql)[N]) {
    sqlite::exec(db, sql);
  }

  // One IMMEDIATE transaction, rolled back unless committed. It never outlives one synchronous attempt.
  // `held`: the read transaction held for a store transaction becomes the write transaction instead; it takes
  // the write lock before anything is read, which fails as busy when another connection wrote since its
  // snapshot, so everything read here is current.
  WriteTxn beginWrite(bool held = false);

  // ---- the transaction held for a store transaction (store_state.cpp)
  void holdRead(const void* owner);
  void releaseHeld();
  void releaseHeldUnless(const void* owner) {
    if (heldBy && heldBy != owner) releaseHeld();
  }

  // ---- the check at open (store_state.cpp)
  void checkOpen() const;
  void requireChecked() const;
  QCoro::Task<void> waitForCheck();
  void checkFinished(const embedded::CheckResult& result);
  void throwIfDamaged(const embedded::CheckResult& check) const;

  // ---- opening (store_state.cpp) and the schema (store_schema.cpp)
  bool openConnection();
  void narrowOwnFiles();
  std::set<QString> storeTables();
  std::optional<std::int64_t> meta(const char* key);
  void requireTables(const std::set<QString>& present, std::initializer_list<const char*> wanted);
  void createTables();
  bool sqlIndexesPresent();
  void createSqlIndexes();
  void initialise();
  void migrateFromVersion1();
  void migrateFromVersion2();
  std::int64_t lastCommit();
  std::int64_t readDataVersion();

  // ---- reading (store_state.cpp)
  struct StoredDoc {
    Map data;
    std::int64_t version = 0;
  };
  Map decode(const std::optional<QByteArray>& blob, const QString& path);
  std::optional<StoredDoc> readStored(const QString& path);
  DocumentSnapshot readDocument(const QString& path, std::int64_t* version = nullptr);

  // ---- indexes and queries (store_indexes.cpp)
  void refreshIndexes();
  void refreshIndexes(const std::optional<std::int64_t>& generation);
  std::optional<std::int64_t> findIndex(const embedded::IndexShape& shape);
  void insertEntry(std::int64_t ix, const QString& collection, const QString& id,
                   const embedded::IndexEntry& e);
  std::int64_t ensureIndex(const embedded::IndexShape& shape);
  // Starts (or joins) the build of `shape`'s index on a worker and throws IndexPending; returns when it is to
  // be defined here instead (a small file, or its build failed there) or has ended already.
  void buildIndexOffThread(const embedded::IndexShape& shape);
  QCoro::Task<void> waitForIndex(QByteArray key);
  std::int64_t fileBytes();
  void indexBuilt(const QByteArray& key, bool ok);
  void updateEntries(const QString& collection, const QString& id, const Map* data);
  static std::string sqlFor(const QuerySpec& shape, bool indexed);
  static bool needsIndex(const QuerySpec& shape);
  std::vector<Row> query(const QuerySpec& shape, const embedded::IndexedQuery& iq);
  std::vector<Row> queryIn(const QuerySpec& shape, const embedded::IndexedQuery& iq, bool indexed,
                           std::int64_t ix);
  QString explain(const QuerySpec& shape);

  // ---- writing (store_writes.cpp)
  embedded::Applied apply(const std::vector<Write>& writes, const std::map<QString, std::int64_t>* reads,
                          bool held = false);

  // ---- live queries (live_queries.cpp)
  enum class Outcome { Unchanged, Changed, ReadAgain };
  static int compareRows(const Row& a, const Row& b, bool descending);
  static bool descending(const Listener& l);
  void post(std::uint64_t id, std::optional<QuerySnapshot> snapshot, std::optional<FirestoreException> error);
  void deliver(std::uint64_t id, const Listener& l);
  void fail(std::uint64_t id, const FirestoreException& e);
  void evaluate(std::uint64_t id, const std::vector<Row>* delivered = nullptr);
  Outcome applyChange(Listener& l, const QString& path, const std::optional<Map>& data, std::int64_t version);
  void applyChanges(const std::vector<embedded::Change>& changes);
  bool catchUp();
  void failCollection(const QString& collection, const FirestoreException& e);
  void startFromNow();
  void committed(const embedded::Applied& applied);
  void poll();
  // A commit's frames reach the "-wal" file a moment before another connection can read the commit, so a
  // notice is followed by a few polls on the timer.
  std::chrono::milliseconds settleFor() const { return options.pollInterval * 3; }
  bool watching();
  void writeNoticed();
  void schedulePoll();

  // ---- a first reading on a worker (early_page.cpp)
  bool readFirstInBackground(std::uint64_t id);
  void firstReadingDone(std::uint64_t id, embedded::BackgroundRows read);

  void close();
};

}  // namespace firestore

// The last commit: the newest change record, or the counter of the version that counted in fs_meta when no
// record is newer. Every commit that writes leaves records, and pruning keeps the newest ones. (A macro:
// statements written in the code are string literals, and the commit reads this with another value.)
#define MARVILO_LAST_COMMIT_SQL                               \
  "max((SELECT value FROM fs_meta WHERE key = 'commit_seq')," \
  " coalesce((SELECT max(seq) FROM fs_changes), 0))"
