#include "platform/firebase/embedded/embedded_firestore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <QCoroFuture>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QRandomGenerator>

#include "platform/files/private_files.h"
#include "platform/firebase/embedded/background_read.h"
#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/embedded/index_keys.h"
#include "platform/firebase/embedded/write_watch.h"
#include "platform/threads/run_off_thread.h"

namespace firestore {

namespace {

using namespace std::chrono_literals;
using embedded::IndexEntry;
using embedded::IndexShape;
using embedded::OrderKey;
using embedded::SqlText;
using embedded::SqlValue;

constexpr std::int64_t kSchemaVersion = 3;

// Thrown inside one attempt when the file is locked; the attempt is rolled back and retried later.
struct Busy {};
// Thrown inside one attempt that would write while the check of the file at open is still running; the
// attempt is rolled back and runs again once the check has passed.
struct CheckPending {};

bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

FirestoreException sqlError(sqlite3* db, int rc, const QString& file, const QString& doing) {
  const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return FirestoreException(
          code::kDataLoss,
          QStringLiteral("The database file %1 is damaged (%2): %3.").arg(file, doing, detail));
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return FirestoreException(
          code::kUnavailable,
          QStringLiteral("The database file %1 cannot be used (%2): %3.").arg(file, doing, detail));
    default:
      return FirestoreException(
          code::kInternal, QStringLiteral("The database file %1 failed (%2): %3.").arg(file, doing, detail));
  }
}

FirestoreException damaged(const QString& file, const QString& what) {
  return FirestoreException(code::kDataLoss,
                            QStringLiteral("The database file %1 is damaged: %2.").arg(file, what));
}

bool holdsServerTimestamp(const Value& v) {
  if (v.isServerTimestamp()) return true;
  if (v.isMap())
    for (const auto& [k, e] : v.asMap())
      if (holdsServerTimestamp(e)) return true;
  return false;  // a list holds no placeholder (refused at write)
}

Value resolveServerTimestamps(const Value& v, const Timestamp& now) {
  if (v.isServerTimestamp()) return Value(now);
  if (v.isMap() && holdsServerTimestamp(v)) {  // a map without one is kept as it is, not copied
    Map out;
    out.reserve(v.asMap().size());
    for (const auto& [k, e] : v.asMap()) out.set(k, resolveServerTimestamps(e, now));
    return Value(std::move(out));
  }
  return v;  // a list holds no placeholder (refused at write)
}

Map resolveMap(const Map& m, const Timestamp& now) { return resolveServerTimestamps(Value(m), now).asMap(); }

// Firestore's merge: keys given replace their values; a non-empty map given over a stored map merges key by
// key; every other key stays where it was. Both sides are within the nesting limit, so is the result.
Map mergeInto(Map target, const Map& changes, const Timestamp& now) {
  for (const auto& [k, v] : changes) {
    const Value* old = target.find(k);
    if (v.isMap() && !v.asMap().isEmpty() && old && old->isMap())
      target.set(k, Value(mergeInto(old->asMap(), v.asMap(), now)));
    else
      target.set(k, resolveServerTimestamps(v, now));
  }
  return target;
}

struct CheckResult {
  int rc = SQLITE_OK;  // an SQLite failure before the check could run
  QString detail;      // its message, or the check's findings
  bool damaged = false;
  bool repaired = false;  // damage confined to what is derived from the documents was rebuilt
};

// The tables and indexes that hold nothing but what the documents give: index definitions (made again by
// the first query of their shape), their entries, the change records of live queries, and SQLite's indexes.
constexpr const char* kDerivedTables[] = {
    "CREATE TABLE IF NOT EXISTS fs_indexes (id INTEGER PRIMARY KEY, collection_id TEXT NOT NULL,"
    " filters BLOB NOT NULL, order_field TEXT NOT NULL, UNIQUE (collection_id, filters, order_field))",
    "CREATE TABLE IF NOT EXISTS fs_index_entries (ix INTEGER NOT NULL, collection TEXT NOT NULL,"
    " eq BLOB NOT NULL, rank INTEGER NOT NULL, val NOT NULL, id TEXT NOT NULL,"
    " PRIMARY KEY (ix, collection, eq, rank, val, id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS fs_changes (seq INTEGER NOT NULL, path TEXT NOT NULL,"
    " PRIMARY KEY (seq, path)) WITHOUT ROWID",
};
constexpr const char* kDerivedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS fs_documents_by_collection ON fs_documents (collection, id)",
    "CREATE INDEX IF NOT EXISTS fs_index_entries_by_document ON fs_index_entries (collection, id)",
};

bool execAll(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The lines of PRAGMA integrity_check on `db`, or nothing when it could not run; `rc` its failure.
std::optional<QStringList> checkLines(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* st = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  QStringList lines;
  while (*rc == SQLITE_OK) {
    const int step = sqlite3_step(st);
    if (step == SQLITE_ROW) {
      lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      continue;
    }
    if (step != SQLITE_DONE) *rc = step;
    break;
  }
  sqlite3_finalize(st);
  if (*rc != SQLITE_OK) return std::nullopt;
  return lines;
}

// Rebuilds the file from its documents when the damage lies only in derived structures. SQLite cannot drop
// a damaged b-tree in place (clearing it reads its pages), so the file's pages are copied into memory as they
// are, the derived structures are struck from that copy's schema, and the copy is checked: when what is left
// (the documents and the counters) is whole, the derived structures are made again, empty, and the copy is
// written back over the file in one transaction. Anything else leaves the file untouched: false.
bool rebuildDerived(sqlite3* db) {
  std::optional<std::int64_t> lastChange;  // the newest change record, when it can still be read
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT max(seq) FROM fs_changes", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
      lastChange = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3* copy = nullptr;
  bool ok =
      sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* in = sqlite3_backup_init(copy, "main", db, "main");
    ok = in && sqlite3_backup_step(in, -1) == SQLITE_DONE;
    if (in) ok = sqlite3_backup_finish(in) == SQLITE_OK && ok;
  }
  ok = ok && execAll(copy,
                     "PRAGMA writable_schema=ON;"
                     "DELETE FROM sqlite_master WHERE name NOT IN ('fs_meta', 'fs_documents');"
                     "PRAGMA writable_schema=RESET");
  if (ok) {
    // What is left must be whole; the pages of the structures struck out are reported unused, nothing else.
    int rc = SQLITE_OK;
    const std::optional<QStringList> lines = checkLines(copy, "PRAGMA integrity_check", &rc);
    ok = lines.has_value();
    if (ok && *lines != QStringList{QStringLiteral("ok")})
      for (const QString& report : *lines)
        for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
          if (line != QLatin1String("*** in database main ***") &&
              !(line.startsWith(QLatin1String("Page ")) && line.endsWith(QLatin1String(" is never used"))))
            ok = false;
  }
  {
    // Only a file of the current schema: an older one is brought to it by the store, from its own tables.
    int rc = SQLITE_OK;
    const std::optional<QStringList> version =
        ok ? checkLines(copy, "SELECT value FROM fs_meta WHERE key = 'schema_version'", &rc) : std::nullopt;
    ok = version && *version == QStringList{QString::number(kSchemaVersion)};
  }
  ok = ok && execAll(copy, "VACUUM");
  if (ok) {
    for (const char* sql : kDerivedTables) ok = ok && execAll(copy, sql);
    for (const char* sql : kDerivedIndexes) ok = ok && execAll(copy, sql);
    // The commit counter keeps its place, and every reader that was behind reads its live queries whole:
    // the change records are gone. Index definitions are read again.
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(copy,
                                  "UPDATE fs_meta SET value = CASE key"
                                  " WHEN 'commit_seq' THEN max(value, ?1)"
                                  " WHEN 'changes_pruned' THEN max((SELECT value FROM fs_meta WHERE key ="
                                  " 'commit_seq'), ?1)"
                                  " ELSE value + 1 END"
                                  " WHERE key IN ('commit_seq', 'changes_pruned', 'index_generation')",
                                  -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_int64(st, 1, lastChange.value_or(0));
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
  }
  if (ok) {
    sqlite3_backup* out = sqlite3_backup_init(db, "main", copy, "main");
    ok = out && sqlite3_backup_step(out, -1) == SQLITE_DONE;
    if (out) ok = sqlite3_backup_finish(out) == SQLITE_OK && ok;
  }
  sqlite3_close_v2(copy);
  return ok;
}

// PRAGMA integrity_check on a connection of its own; runs on a worker thread, where waiting for a lock may
// block. (quick_check misses damage that loses documents silently: an index entry or a key that no longer
// matches its row.)
CheckResult integrityCheck(const QByteArray& file) {
  CheckResult out;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    // Closing this connection must not move the write-ahead log into a file that may be damaged.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 10'000);
    std::optional<QStringList> findings = checkLines(db, "PRAGMA integrity_check(5)", &rc);
    const bool found =
        findings ? *findings != QStringList{QStringLiteral("ok")} : (rc & 0xff) == SQLITE_CORRUPT;
    const QString failure = QString::fromUtf8(sqlite3_errmsg(db));
    if (found && rebuildDerived(db)) {
      rc = SQLITE_OK;
      findings = checkLines(db, "PRAGMA integrity_check(5)", &rc);
      out.repaired = findings && *findings == QStringList{QStringLiteral("ok")};
    }
    if (rc != SQLITE_OK) {
      out.rc = rc;
      out.detail = out.repaired ? QString::fromUtf8(sqlite3_errmsg(db)) : failure;
      sqlite3_close_v2(db);
      return out;
    }
    if (rc == SQLITE_OK && findings != QStringList{QStringLiteral("ok")}) {
      out.damaged = true;
      out.detail = findings->join(QStringLiteral("; "));
    }
  }
  if (rc != SQLITE_OK) {
    out.rc = rc;
    out.detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  sqlite3_close_v2(db);
  return out;
}

int compareUtf8(const QByteArray& a, const QByteArray& b) {
  const int c =
      std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(std::min(a.size(), b.size())));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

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
}  // namespace

struct EmbeddedFirestore::State : std::enable_shared_from_this<EmbeddedFirestore::State> {
  // A document in a live query's result, with what orders it.
  struct Row {
    DocumentSnapshot doc;
    OrderKey order;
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
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements;
  // The statements written in the code, by the address of their text: no copy and no hashing of the text
  // on every use.
  std::unordered_map<const char*, sqlite3_stmt*> literalStatements;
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
  std::optional<QFuture<CheckResult>> checking;
  mutable std::optional<FirestoreException> damage;
  mutable std::optional<FirestoreException> damageWhileChecking;  // becomes `damage` unless the check rebuilt
  std::set<std::uint64_t> waitingForCheck;  // listeners whose first reading needs to write (a new index)

  // Index definitions by collection id, as of `indexGeneration`.
  std::int64_t indexGeneration = -1;
  std::unordered_map<QString, std::vector<IndexDef>> indexes;

  // The read transaction that a store transaction's first read left open, so that its commit writes in the
  // same SQLite transaction; `heldBy` is that store transaction. Anything else that uses the connection, and
  // the first turn of the event loop (the transaction's function waits for something), closes it first:
  // nothing else may join it, and no wait may keep the file's snapshot pinned.
  const void* heldBy = nullptr;
  bool releasePosted = false;

  explicit State(EmbeddedOptions o)
      : options(std::move(o)),
        clock(options.clock ? *options.clock : timekit::SystemClock::instance()),
        scheduler(options.scheduler ? *options.scheduler : timekit::QtScheduler::instance()) {}

  ~State() {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    for (auto& [sql, st] : literalStatements) sqlite3_finalize(st);
    if (db) sqlite3_close_v2(db);
  }

  const QString& file() const { return options.databasePath; }

  // Damage met by any statement counts as found, as the check's would: nothing more is written to the file.
  FirestoreException error(int rc, const QString& doing) const {
    FirestoreException e = sqlError(db, rc, file(), doing);
    if (e.code() == QLatin1String(code::kDataLoss) && !damage) {
      // While the file is being checked, its verdict decides: the damage may lie in what it rebuilds.
      if (checking) {
        if (!damageWhileChecking) damageWhileChecking = e;
      } else {
        damage = e;
      }
    }
    return e;
  }

  // ---- statements

  class Stmt {
   public:
    // A statement built at run time.
    Stmt(State& s, const std::string& sql) : s_(s) {
      auto it = s.statements.find(sql);
      if (it == s.statements.end()) it = s.statements.emplace(sql, prepare(s, sql.c_str())).first;
      st_ = it->second;
    }
    // A statement written in the code (a string literal, which lives as long as the program).
    template <std::size_t N>
    Stmt(State& s, const char (&sql)[N]) : s_(s) {
      auto it = s.literalStatements.find(sql);
      if (it == s.literalStatements.end()) it = s.literalStatements.emplace(sql, prepare(s, sql)).first;
      st_ = it->second;
    }
    ~Stmt() {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, const SqlValue& v) {
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::monostate>(v))
        rc = sqlite3_bind_null(st_, i);
      else if (auto* n = std::get_if<std::int64_t>(&v))
        rc = sqlite3_bind_int64(st_, i, *n);
      else if (auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(st_, i, *d);
      else if (auto* t = std::get_if<SqlText>(&v))
        return bind(i, t->utf8, true);
      else
        return bind(i, std::get<QByteArray>(v), false);
      if (rc != SQLITE_OK) throw s_.error(rc, QStringLiteral("binding a value"));
      return *this;
    }
    Stmt& bind(int i, const QString& s) { return bind(i, s.toUtf8(), true); }
    Stmt& bind(int i, std::int64_t n) {
      const int rc = sqlite3_bind_int64(st_, i, n);
      if (rc != SQLITE_OK) throw s_.error(rc, QStringLiteral("binding a value"));
      return *this;
    }
    Stmt& bind(int i, const QByteArray& b) { return bind(i, b, false); }

    // True for a row, false when done.
    bool step() {
      const int rc = sqlite3_step(st_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      if (isBusy(rc)) throw Busy{};
      throw s_.error(rc, QStringLiteral("running a statement"));
    }
    void run() {
      while (step()) {
      }
    }

    std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
    bool isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    QString text(int col) const {
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st_, col)),
                               sqlite3_column_bytes(st_, col));
    }
    QByteArray blob(int col) const {
      const void* p = sqlite3_column_blob(st_, col);
      return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st_, col));
    }
    // A blob column as bytes, or nothing when the row holds another type (damage).
    std::optional<QByteArray> blobOnly(int col) const {
      if (sqlite3_column_type(st_, col) != SQLITE_BLOB) return std::nullopt;
      return blob(col);
    }

   private:
    // Text (UTF-8) or a blob. The bytes are kept here until the statement is reset, so SQLite need not
    // copy them.
    Stmt& bind(int i, const QByteArray& bytes, bool text) {
      const char* data = bytes.constData();
      sqlite3_destructor_type keep = SQLITE_TRANSIENT;
      if (i >= 1 && i <= static_cast<int>(kept_.size())) {
        kept_[static_cast<std::size_t>(i - 1)] = bytes;
        data = kept_[static_cast<std::size_t>(i - 1)].constData();
        keep = SQLITE_STATIC;
      }
      const int size = static_cast<int>(bytes.size());
      int rc = SQLITE_OK;
      if (text)
        rc = sqlite3_bind_text(st_, i, data, size, keep);
      else if (size == 0)
        rc = sqlite3_bind_zeroblob(st_, i, 0);  // a zero-length blob must stay a blob, not NULL
      else
        rc = sqlite3_bind_blob(st_, i, data, size, keep);
      if (rc != SQLITE_OK) throw s_.error(rc, QStringLiteral("binding a value"));
      return *this;
    }

    static sqlite3_stmt* prepare(State& s, const char* sql) {
      sqlite3_stmt* st = nullptr;
      const int rc = sqlite3_prepare_v3(s.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (isBusy(rc)) throw Busy{};
      if (rc != SQLITE_OK) throw s.error(rc, QStringLiteral("preparing a statement"));
      return st;
    }

    State& s_;
    sqlite3_stmt* st_ = nullptr;
    std::array<QByteArray, 8> kept_;  // parameters 1 to 8; destroyed after the reset in ~Stmt
  };

  template <std::size_t N>
  void exec(const char (&sql)[N]) {
    Stmt(*this, sql).run();
  }

  // One IMMEDIATE transaction, rolled back unless committed. It never outlives one synchronous attempt.
  // `held`: the read transaction held for a store transaction becomes the write transaction instead; it takes
  // the write lock before anything is read, which fails as busy when another connection wrote since its
  // snapshot, so everything read here is current.
  class WriteTxn {
   public:
    explicit WriteTxn(State& s, bool held = false) : s_(s) {
      if (held)
        s_.exec("DELETE FROM fs_changes WHERE 0");  // a write that changes nothing takes the write lock
      else
        s_.exec("BEGIN IMMEDIATE");
    }
    ~WriteTxn() {
      if (!done_ && sqlite3_get_autocommit(s_.db) == 0)
        sqlite3_exec(s_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
      s_.exec("COMMIT");
      done_ = true;
    }

   private:
    State& s_;
    bool done_ = false;
  };

  // A read transaction, so several statements see one state of the file.
  class ReadTxn {
   public:
    explicit ReadTxn(State& s) : s_(s) {
      if (sqlite3_get_autocommit(s_.db) == 0) return;  // inside a write transaction already
      s_.exec("BEGIN");
      open_ = true;
    }
    ~ReadTxn() {
      if (open_ && sqlite3_get_autocommit(s_.db) == 0)
        sqlite3_exec(s_.db, "COMMIT", nullptr, nullptr, nullptr);
    }

   private:
    State& s_;
    bool open_ = false;
  };

  // Opens the read transaction a store transaction's reads and commit share.
  void holdRead(const void* owner) {
    exec("BEGIN");
    heldBy = owner;
    if (releasePosted) return;
    releasePosted = true;
    std::weak_ptr<State> weak = weak_from_this();
    QMetaObject::invokeMethod(
        context.get(),
        [weak] {
          if (auto s = weak.lock()) {
            s->releasePosted = false;
            s->releaseHeld();
          }
        },
        Qt::QueuedConnection);
  }

  // Ends the held read transaction; its store transaction commits on its own, checking what it read.
  void releaseHeld() {
    if (!heldBy) return;
    heldBy = nullptr;
    if (db && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  void releaseHeldUnless(const void* owner) {
    if (heldBy && heldBy != owner) releaseHeld();
  }

  void checkOpen() const {
    if (closed) throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
    if (damage) throw *damage;
  }

  // Called before anything is written to the file.
  void requireChecked() const {
    if (damage) throw *damage;
    if (checking) throw CheckPending{};
  }

  // Waits until the check has finished.
  QCoro::Task<void> waitForCheck() {
    if (checking) co_await watchCheck(weak_from_this(), *checking);
  }

  // Takes the check's result: on damage every live query ends with it and every later operation fails.
  void checkFinished(const CheckResult& result) {
    releaseHeld();
    checking.reset();
    std::optional<FirestoreException> met = std::exchange(damageWhileChecking, std::nullopt);
    std::vector<std::uint64_t> ids;
    if (result.repaired) {
      // What reads met meanwhile lay in what was rebuilt; every live query reads the rebuilt file.
      damage.reset();
      indexGeneration = -1;
      for (const auto& [id, l] : listeners) ids.push_back(id);
      waitingForCheck.clear();
      for (auto id : ids) evaluate(id);
      return;
    }
    try {
      throwIfDamaged(result);
    } catch (const FirestoreException& e) {
      damage = e;
    }
    if (!damage) damage = met;
    if (damage) {
      for (const auto& [id, l] : listeners) ids.push_back(id);
      for (auto id : ids) fail(id, *damage);
      return;
    }
    ids.assign(waitingForCheck.begin(), waitingForCheck.end());
    waitingForCheck.clear();
    for (auto id : ids) evaluate(id);
  }

  // ---- opening

  // Opens the connection; true when the file already held something, which must then be checked.
  bool openConnection() {
    if (file().isEmpty())
      throw FirestoreException(code::kInvalidArgument, QStringLiteral("No database file was given."));
    const QFileInfo info(file());
    const bool existing = info.exists() && info.size() > 0;
    QString why;
    if (!privatefiles::ensurePrivateFolder(info.absolutePath(), &why) ||
        !privatefiles::ensurePrivateFile(file(), &why))
      throw FirestoreException(
          code::kUnavailable, QStringLiteral("The database file %1 cannot be created: %2.").arg(file(), why));
    // SQLite gives its side files the mode of the database file; ones left by an older version are narrowed.
    privatefiles::narrowIfPresent(file() + QStringLiteral("-wal"));
    privatefiles::narrowIfPresent(file() + QStringLiteral("-shm"));
    const QByteArray name = QFile::encodeName(file());
    const int rc =
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      FirestoreException e = sqlError(db, rc, file(), QStringLiteral("opening it"));
      sqlite3_close_v2(db);
      db = nullptr;
      throw e;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 0);  // never wait inside SQLite: a busy file is retried on a timer instead
    return existing;
  }

  void throwIfDamaged(const CheckResult& check) const {
    if (check.damaged) throw damaged(file(), check.detail);
    if (check.rc == SQLITE_OK) return;
    if (isBusy(check.rc))
      throw FirestoreException(
          code::kUnavailable,
          QStringLiteral("The database file %1 stayed locked by another program. Try again.").arg(file()));
    throw sqlError(nullptr, check.rc, file(), QStringLiteral("checking it"));
  }

  std::set<QString> storeTables() {
    Stmt st(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'fs\\_%' ESCAPE '\\'");
    std::set<QString> names;
    while (st.step()) names.insert(st.text(0));
    return names;
  }

  std::optional<std::int64_t> meta(const char* key) {
    Stmt st(*this, "SELECT value FROM fs_meta WHERE key = ?1");
    st.bind(1, QString::fromLatin1(key));
    if (!st.step()) return std::nullopt;
    return st.integer(0);
  }

  void requireTables(const std::set<QString>& present, std::initializer_list<const char*> wanted) {
    for (const char* t : wanted)
      if (!present.count(QString::fromLatin1(t)))
        throw damaged(file(), QStringLiteral("the table %1 is missing").arg(QLatin1String(t)));
  }

  void createTables() {
    exec("CREATE TABLE IF NOT EXISTS fs_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID");
    exec(
        "CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, collection TEXT NOT NULL,"
        " id TEXT NOT NULL, data BLOB NOT NULL, version INTEGER NOT NULL, create_time INTEGER NOT NULL,"
        " update_time INTEGER NOT NULL) WITHOUT ROWID");
    for (const char* sql : kDerivedTables) Stmt(*this, std::string(sql)).run();
  }

  bool sqlIndexesPresent() {
    Stmt st(
        *this,
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('fs_documents_by_collection',"
        " 'fs_index_entries_by_document')");
    return st.step() && st.integer(0) == 2;
  }

  // Indexes of SQLite's own hold nothing that cannot be rebuilt: made again when missing.
  void createSqlIndexes() {
    for (const char* sql : kDerivedIndexes) Stmt(*this, std::string(sql)).run();
  }

  // Brings the file to this schema. Reads only when it is already there; anything else writes, and waits
  // for the check of a file that held something.
  void initialise() {
    auto isWal = [this] {
      Stmt mode(*this, "PRAGMA journal_mode");
      return mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    };
    {
      if (!isWal()) {
        requireChecked();
        Stmt set(*this, "PRAGMA journal_mode=WAL");
        if (!set.step() || set.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
          throw FirestoreException(
              code::kFailedPrecondition,
              QStringLiteral("The database file %1 cannot use write-ahead logging.").arg(file()));
      }
    }
    // In WAL mode NORMAL keeps the file consistent across crashes without a sync on every commit.
    exec("PRAGMA synchronous=NORMAL");
    WriteTxn txn(*this);
    const std::set<QString> tables = storeTables();
    if (tables.empty()) {
      requireChecked();
      createTables();
      exec(
          "INSERT INTO fs_meta (key, value) VALUES ('schema_version', 3), ('commit_seq', 0),"
          " ('changes_pruned', 0), ('index_generation', 0)");
    } else {
      requireTables(tables, {"fs_meta"});
      const std::optional<std::int64_t> version = meta("schema_version");
      if (!version) throw damaged(file(), QStringLiteral("it has no schema version"));
      if (*version == 1) {
        requireTables(tables, {"fs_documents", "fs_fields"});
        requireChecked();
        migrateFromVersion1();
      } else if (*version == 2) {
        requireTables(tables, {"fs_documents", "fs_indexes", "fs_index_entries", "fs_changes"});
        requireChecked();
        migrateFromVersion2();
      } else if (*version == kSchemaVersion) {
        requireTables(tables, {"fs_documents", "fs_indexes", "fs_index_entries", "fs_changes"});
      } else {
        throw FirestoreException(
            code::kFailedPrecondition,
            QStringLiteral("The database file %1 was written by another version of the application.")
                .arg(file()));
      }
      for (const char* key : {"commit_seq", "changes_pruned", "index_generation"})
        if (!meta(key))
          throw damaged(file(), QStringLiteral("its counter %1 is missing").arg(QLatin1String(key)));
    }
    if (!sqlIndexesPresent()) {
      requireChecked();
      createSqlIndexes();
    }
    seenSeq = lastCommit();
    txn.commit();
    dataVersion = readDataVersion();
  }

  // Version 1 kept one index row per top-level key of every document (fs_fields); its indexes are now
  // defined per query shape and filled when first used.
  void migrateFromVersion1() {
    exec("DROP TABLE fs_fields");
    createTables();
    exec(
        "INSERT INTO fs_meta (key, value) VALUES ('changes_pruned', 0), ('index_generation', 0)"
        " ON CONFLICT (key) DO NOTHING");
    exec("UPDATE fs_meta SET value = 3 WHERE key = 'schema_version'");
  }

  // Version 2 counted commits in fs_meta, one more page written by every commit; the counter it reached
  // stays there as the floor of the one now read from the change records.
  void migrateFromVersion2() { exec("UPDATE fs_meta SET value = 3 WHERE key = 'schema_version'"); }

  // The last commit: the newest change record, or the counter of the version that counted in fs_meta when
  // no record is newer. Every commit that writes leaves records, and pruning keeps the newest ones. (A macro:
  // statements written in the code are string literals, and the commit reads this with another value.)
#define MARVILO_LAST_COMMIT_SQL                               \
  "max((SELECT value FROM fs_meta WHERE key = 'commit_seq')," \
  " coalesce((SELECT max(seq) FROM fs_changes), 0))"
  std::int64_t lastCommit() {
    Stmt st(*this, "SELECT " MARVILO_LAST_COMMIT_SQL);
    if (!st.step() || st.isNull(0)) throw damaged(file(), QStringLiteral("its commit counter is missing"));
    return st.integer(0);
  }

  std::int64_t readDataVersion() {
    Stmt st(*this, "PRAGMA data_version");
    st.step();
    return st.integer(0);
  }

  // ---- reading

  Map decode(const std::optional<QByteArray>& blob, const QString& path) {
    if (!blob)
      throw FirestoreException(code::kDataLoss,
                               QStringLiteral("The stored document %1 cannot be read: its data is not a "
                                              "stored document.")
                                   .arg(path));
    return embedded::decodeDocument(*blob, path);
  }

  struct StoredDoc {
    Map data;
    std::int64_t version = 0;
  };

  std::optional<StoredDoc> readStored(const QString& path) {
    Stmt st(*this, "SELECT data, version FROM fs_documents WHERE path = ?1");
    st.bind(1, path);
    if (!st.step()) return std::nullopt;
    return StoredDoc{decode(st.blobOnly(0), path), st.integer(1)};
  }

  DocumentSnapshot readDocument(const QString& path, std::int64_t* version = nullptr) {
    std::optional<StoredDoc> row = readStored(path);
    if (version) *version = row ? row->version : 0;
    DocumentSnapshot snap;
    snap.id = paths::lastSegment(path);
    snap.path = path;
    snap.exists = row.has_value();
    if (row) snap.data = std::move(row->data);
    return snap;
  }

  // ---- indexes

  // Reloads the index definitions when another client (or this one) defined one since they were read.
  void refreshIndexes() { refreshIndexes(meta("index_generation")); }

  // The same, given the counter just read.
  void refreshIndexes(const std::optional<std::int64_t>& generation) {
    if (!generation) throw damaged(file(), QStringLiteral("its counter index_generation is missing"));
    if (*generation == indexGeneration) return;
    std::unordered_map<QString, std::vector<IndexDef>> loaded;
    Stmt st(*this, "SELECT id, collection_id, filters, order_field FROM fs_indexes");
    while (st.step()) {
      IndexDef def;
      def.id = st.integer(0);
      def.shape.group = st.text(1);
      try {
        def.shape.filters = embedded::decodeFilterKeys(st.blob(2));
      } catch (const std::exception&) {
        throw damaged(file(), QStringLiteral("the index %1 cannot be read").arg(def.id));
      }
      def.shape.orderBy = st.text(3);
      loaded[def.shape.group].push_back(std::move(def));
    }
    indexes = std::move(loaded);
    indexGeneration = *generation;
  }

  std::optional<std::int64_t> findIndex(const IndexShape& shape) {
    auto it = indexes.find(shape.group);
    if (it != indexes.end())
      for (const IndexDef& def : it->second)
        if (def.shape == shape) return def.id;
    return std::nullopt;
  }

  void insertEntry(std::int64_t ix, const QString& collection, const QString& id, const IndexEntry& e) {
    Stmt(*this,
         "INSERT OR REPLACE INTO fs_index_entries (ix, collection, eq, rank, val, id)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, ix)
        .bind(2, collection)
        .bind(3, e.eq)
        .bind(4, std::int64_t{e.order.rank})
        .bind(5, e.order.val)
        .bind(6, id)
        .run();
  }

  // The index serving `shape`; defines and fills it when this is its first query.
  std::int64_t ensureIndex(const IndexShape& shape) {
    {
      ReadTxn read(*this);
      refreshIndexes();
    }
    if (auto id = findIndex(shape)) return *id;
    requireChecked();
    WriteTxn txn(*this);
    refreshIndexes();  // another client may have defined it meanwhile
    if (auto id = findIndex(shape)) return *id;
    std::int64_t ix = 0;
    {
      Stmt st(
          *this,
          "INSERT INTO fs_indexes (collection_id, filters, order_field) VALUES (?1, ?2, ?3) RETURNING id");
      st.bind(1, shape.group).bind(2, embedded::encodeFilterKeys(shape.filters)).bind(3, shape.orderBy);
      st.step();
      ix = st.integer(0);
    }
    // Every document of the collection group: "fichelas", or any ".../versions".
    Stmt docs(*this,
              "SELECT path, collection, id, data FROM fs_documents"
              " WHERE collection = ?1 OR substr(collection, -length(?2)) = ?2");
    docs.bind(1, shape.group).bind(2, QStringLiteral("/") + shape.group);
    while (docs.step()) {
      const QString path = docs.text(0);
      const Map data = decode(docs.blobOnly(3), path);
      if (const std::optional<IndexEntry> e = embedded::indexEntry(shape, data))
        insertEntry(ix, docs.text(1), docs.text(2), *e);
    }
    exec("UPDATE fs_meta SET value = value + 1 WHERE key = 'index_generation'");
    txn.commit();
    indexGeneration = -1;  // read again with the new one
    return ix;
  }

  // Brings the index entries of one document in line with its new data (nothing: deleted).
  void updateEntries(const QString& collection, const QString& id, const Map* data) {
    auto it = indexes.find(paths::lastSegment(collection));
    if (it == indexes.end()) return;  // no index of this group, so no entries either
    Stmt(*this, "DELETE FROM fs_index_entries WHERE collection = ?1 AND id = ?2")
        .bind(1, collection)
        .bind(2, id)
        .run();
    if (!data) return;
    for (const IndexDef& def : it->second)
      if (const std::optional<IndexEntry> e = embedded::indexEntry(def.shape, *data))
        insertEntry(def.id, collection, id, *e);
  }

  // ---- queries

  static std::string sqlFor(const QuerySpec& shape, bool indexed) {
    const std::string dir =
        shape.orderBy && shape.orderBy->direction == Direction::Descending ? " DESC" : " ASC";
    std::string sql;
    if (!indexed) {
      sql =
          "SELECT d.id, d.path, d.data, d.version FROM fs_documents AS d WHERE d.collection = ?1"
          " ORDER BY d.id ASC";
    } else {
      sql =
          "SELECT d.id, d.path, d.data, d.version FROM fs_index_entries AS e"
          " JOIN fs_documents AS d ON d.path = e.collection || '/' || e.id"
          " WHERE e.ix = ?2 AND e.collection = ?1 AND e.eq = ?3"
          " ORDER BY e.rank" +
          dir + ", e.val" + dir + ", e.id" + dir;
    }
    if (shape.limit) sql += " LIMIT ?4";
    return sql;
  }

  static bool needsIndex(const QuerySpec& shape) {
    return !shape.filters.empty() || shape.orderBy.has_value();
  }

  // The rows of a query, in its order, each checked against the query as memory would check it: a row the
  // index gives for a document that does not match is damage.
  std::vector<Row> query(const QuerySpec& shape, const embedded::IndexedQuery& iq) {
    const bool indexed = needsIndex(shape);
    const std::int64_t ix = indexed ? ensureIndex(iq.shape) : 0;
    ReadTxn read(*this);
    Stmt st(*this, sqlFor(shape, indexed));
    st.bind(1, shape.collectionPath);
    if (indexed) st.bind(2, ix).bind(3, iq.eq);
    if (shape.limit) st.bind(4, std::int64_t{*shape.limit});
    std::vector<Row> rows;
    while (st.step()) {
      Row row;
      row.doc.id = st.text(0);
      row.doc.path = st.text(1);
      row.doc.exists = true;
      row.doc.data = decode(st.blobOnly(2), row.doc.path);
      row.version = st.integer(3);
      row.id = row.doc.id.toUtf8();
      const std::optional<IndexEntry> e = embedded::indexEntry(iq.shape, row.doc.data);
      if (!e || e->eq != iq.eq)
        throw damaged(file(), QStringLiteral("its index does not match the document %1").arg(row.doc.path));
      row.order = e->order;
      rows.push_back(std::move(row));
    }
    return rows;
  }

  QString explain(const QuerySpec& shape) {
    const embedded::IndexedQuery iq = embedded::indexedQuery(shape);
    const bool indexed = needsIndex(shape);
    const std::int64_t ix = indexed ? ensureIndex(iq.shape) : 0;
    Stmt st(*this, "EXPLAIN QUERY PLAN " + sqlFor(shape, indexed));
    st.bind(1, shape.collectionPath);
    if (indexed) st.bind(2, ix).bind(3, iq.eq);
    if (shape.limit) st.bind(4, std::int64_t{*shape.limit});
    QStringList lines;
    while (st.step()) lines << st.text(3);
    return lines.join(QLatin1Char('\n'));
  }

  // ---- writing

  // Applies `writes` in one transaction; with `reads`, first checks that none of those documents changed.
  // Its statements say OR ROLLBACK: any failure ends the whole transaction anyway, and so SQLite keeps no
  // journal per statement (which cost more than the writes themselves).
  Applied apply(const std::vector<Write>& writes, const std::map<QString, std::int64_t>* reads,
                bool held = false) {
    requireChecked();
    WriteTxn txn(*this, held);
    // Held: the reads were made in the snapshot that has just become this write transaction, which SQLite
    // grants only while no other connection has written since; their versions cannot have moved.
    if (reads && !held) {
      for (const auto& [path, version] : *reads) {
        Stmt st(*this, "SELECT version FROM fs_documents WHERE path = ?1");
        st.bind(1, path);
        const std::int64_t now = st.step() ? st.integer(0) : 0;
        if (now != version)
          throw FirestoreException(
              code::kAborted, QStringLiteral("The document %1 changed while the transaction ran.").arg(path));
      }
    }
    Applied out;
    if (writes.empty()) {
      // Nothing changes, so no commit is counted: the reads were checked, which is all it had to do.
      txn.commit();
      return out;
    }
    std::optional<std::int64_t> generation;
    {
      // lastCommit() and the index counter in one statement.
      Stmt st(*this, "SELECT " MARVILO_LAST_COMMIT_SQL
                     ", (SELECT value FROM fs_meta WHERE key = 'index_generation')");
      if (!st.step() || st.isNull(0)) throw damaged(file(), QStringLiteral("its commit counter is missing"));
      out.seq = st.integer(0) + 1;
      if (!st.isNull(1)) generation = st.integer(1);
    }
    refreshIndexes(generation);
    const timekit::Instant nowInstant = clock.now();
    const Timestamp now = Timestamp::fromInstant(nowInstant);
    const std::int64_t nowMicros = timekit::microsSinceEpoch(nowInstant);

    std::map<QString, std::size_t> slot;  // path -> its change in out.changes
    for (const Write& w : writes) {
      const QString collection = paths::parentOf(w.path);
      const QString id = paths::lastSegment(w.path);
      std::optional<Map> data;
      switch (w.kind) {
        case Write::Kind::Delete:
          break;
        case Write::Kind::Set:
          // Replaces the document whole: what was stored is never read, so a damaged one can be replaced.
          data = resolveMap(w.data, now);
          break;
        case Write::Kind::Merge: {
          std::optional<StoredDoc> old = readStored(w.path);
          data = mergeInto(old ? std::move(old->data) : Map(), w.data, now);
          break;
        }
        case Write::Kind::Update: {
          std::optional<StoredDoc> old = readStored(w.path);
          if (!old)
            throw FirestoreException(code::kNotFound,
                                     QStringLiteral("No document to update: %1").arg(w.path));
          data = std::move(old->data);
          for (const auto& [k, v] : w.data) data->set(k, resolveServerTimestamps(v, now));
          break;
        }
      }
      if (data) {
        if (documentSize(w.path, *data) > kMaxDocumentSize)
          throw FirestoreException(code::kInvalidArgument,
                                   QStringLiteral("The document %1 would be larger than %2 bytes.")
                                       .arg(w.path)
                                       .arg(kMaxDocumentSize));
        Stmt(*this,
             "INSERT OR ROLLBACK INTO fs_documents (path, collection, id, data, version, create_time, "
             "update_time)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT (path) DO UPDATE SET data = excluded.data,"
             " version = excluded.version, update_time = excluded.update_time")
            .bind(1, w.path)
            .bind(2, collection)
            .bind(3, id)
            .bind(4, embedded::encodeDocument(*data))
            .bind(5, out.seq)
            .bind(6, nowMicros)
            .run();
      } else {
        Stmt(*this, "DELETE FROM fs_documents WHERE path = ?1").bind(1, w.path).run();
      }
      updateEntries(collection, id, data ? &*data : nullptr);
      auto [it, added] = slot.emplace(w.path, out.changes.size());
      if (added) {
        out.changes.push_back(Change{w.path, std::move(data), out.seq});
        Stmt(*this, "INSERT OR ROLLBACK INTO fs_changes (seq, path) VALUES (?1, ?2)")
            .bind(1, out.seq)
            .bind(2, w.path)
            .run();
      } else {
        out.changes[it->second].data = std::move(data);
      }
    }
    const std::int64_t kept = std::max<std::int64_t>(options.changesKept, 1);
    if (out.seq % std::max<std::int64_t>(kept / 16, 1) == 0 && out.seq > kept) {
      const std::int64_t through = out.seq - kept;
      Stmt(*this, "DELETE FROM fs_changes WHERE seq <= ?1").bind(1, through).run();
      Stmt(*this, "UPDATE fs_meta SET value = ?1 WHERE key = 'changes_pruned'").bind(1, through).run();
    }
    txn.commit();
    return out;
  }

  // ---- live queries

  static int compareRows(const Row& a, const Row& b, bool descending) {
    int c = embedded::compareOrderKeys(a.order, b.order);
    if (c == 0) c = compareUtf8(a.id, b.id);
    return descending ? -c : c;
  }

  static bool descending(const Listener& l) {
    return l.querySpec.orderBy && l.querySpec.orderBy->direction == Direction::Descending;
  }

  void post(std::uint64_t id, std::optional<QuerySnapshot> snapshot,
            std::optional<FirestoreException> error) {
    std::weak_ptr<State> weak = weak_from_this();
    QMetaObject::invokeMethod(
        context.get(),
        [weak, id, snapshot = std::move(snapshot), error = std::move(error)] {
          auto s = weak.lock();
          if (!s) return;
          auto it = s->listeners.find(id);
          if (it == s->listeners.end()) return;
          std::shared_ptr<Listener> l = it->second;  // the callback may remove its own registration
          if (snapshot) {
            if (l->onNext) l->onNext(*snapshot);
          } else {
            s->listeners.erase(id);  // an error ends the listener
            if (l->onError) l->onError(*error);
          }
        },
        Qt::QueuedConnection);
  }

  void deliver(std::uint64_t id, const Listener& l) {
    QuerySnapshot snap;
    snap.docs.reserve(l.rows.size());
    for (const Row& r : l.rows) snap.docs.push_back(r.doc);
    post(id, std::move(snap), std::nullopt);
  }

  void fail(std::uint64_t id, const FirestoreException& e) {
    dirty.erase(id);
    post(id, std::nullopt, e);
  }

  // Reads the listener's result whole; delivers it when it differs from the last one delivered (`delivered`,
  // when its rows have changed since).
  void evaluate(std::uint64_t id, const std::vector<Row>* delivered = nullptr) {
    auto it = listeners.find(id);
    if (it == listeners.end()) return;
    releaseHeld();
    std::shared_ptr<Listener> l = it->second;
    l->backgroundToken = 0;  // this reading supersedes one still running on a worker
    try {
      std::vector<Row> rows = query(l->querySpec, l->indexed);
      dirty.erase(id);
      const std::vector<Row>& before = delivered ? *delivered : l->rows;
      const bool same = l->loaded && rows.size() == before.size() &&
                        std::equal(rows.begin(), rows.end(), before.begin(),
                                   [](const Row& a, const Row& b) { return a.doc == b.doc; });
      l->complete = !l->querySpec.limit || static_cast<int>(rows.size()) < *l->querySpec.limit;
      l->rows = std::move(rows);
      if (!same) {
        l->loaded = true;
        deliver(id, *l);
      }
    } catch (const Busy&) {
      dirty.insert(id);  // tried again at the next poll
    } catch (const CheckPending&) {
      waitingForCheck.insert(id);
    } catch (const FirestoreException& e) {
      // Damage met while the file is being checked waits for its verdict: it may lie in what is rebuilt.
      if (checking && e.code() == QLatin1String(code::kDataLoss))
        waitingForCheck.insert(id);
      else
        fail(id, e);
    }
  }

  enum class Outcome { Unchanged, Changed, ReadAgain };

  // Brings one listener's result in line with a document's new state (`data` empty: deleted) as of commit
  // `version`, in memory.
  Outcome applyChange(Listener& l, const QString& path, const std::optional<Map>& data,
                      std::int64_t version) {
    const bool desc = descending(l);
    auto found = std::find_if(l.rows.begin(), l.rows.end(), [&](const Row& r) { return r.doc.path == path; });
    if (found != l.rows.end() && found->version > version) return Outcome::Unchanged;  // already newer

    std::optional<Row> fresh;
    if (data) {
      if (const std::optional<IndexEntry> e = embedded::indexEntry(l.indexed.shape, *data);
          e && e->eq == l.indexed.eq) {
        fresh.emplace();
        fresh->doc.id = paths::lastSegment(path);
        fresh->doc.path = path;
        fresh->doc.exists = true;
        fresh->doc.data = *data;
        fresh->order = e->order;
        fresh->id = fresh->doc.id.toUtf8();
        fresh->version = version;
      }
    }
    if (found != l.rows.end() && fresh && found->order == fresh->order &&
        found->doc.data == fresh->doc.data) {
      found->version = version;
      return Outcome::Unchanged;
    }
    bool changed = false;
    if (found != l.rows.end()) {
      l.rows.erase(found);
      changed = true;
    }
    if (fresh && (l.complete || (!l.rows.empty() && compareRows(*fresh, l.rows.back(), desc) < 0))) {
      auto at = std::lower_bound(l.rows.begin(), l.rows.end(), *fresh,
                                 [desc](const Row& a, const Row& b) { return compareRows(a, b, desc) < 0; });
      l.rows.insert(at, std::move(*fresh));
      changed = true;
      if (l.querySpec.limit && static_cast<int>(l.rows.size()) > *l.querySpec.limit) {
        l.rows.pop_back();
        l.complete = false;
      }
    }
    // A cut result that lost a row needs the next match, which only the file knows.
    if (!l.complete && static_cast<int>(l.rows.size()) < *l.querySpec.limit) return Outcome::ReadAgain;
    return changed ? Outcome::Changed : Outcome::Unchanged;
  }

  // ---- a first reading on a worker

  // The first reading of a listener that asked for an early page, when its result is longer than the page:
  // the page is read here and delivered (marked partial), the whole is read on a worker. False when it is
  // to be read here whole instead: no early page asked, a result that fits the page (a short read, done
  // again whole), or a reading that failed (read again whole, it reports or waits as every reading does).
  bool readFirstInBackground(std::uint64_t id) {
    const std::shared_ptr<Listener> l = listeners.at(id);
    if (!l->querySpec.earlyPage) return false;
    const int page = *l->querySpec.earlyPage;
    if (l->querySpec.limit && *l->querySpec.limit <= page) return false;
    embedded::BackgroundQuery q;
    std::vector<Row> first;
    try {
      releaseHeld();
      QuerySpec cut = l->querySpec;
      cut.limit = page + 1;  // one more tells whether more follow
      first = query(cut, l->indexed);
      q.index = needsIndex(l->querySpec) ? ensureIndex(l->indexed.shape) : 0;
    } catch (...) {
      return false;
    }
    if (static_cast<int>(first.size()) <= page) return false;
    first.pop_back();
    QuerySnapshot snap;
    snap.partial = true;
    snap.docs.reserve(first.size());
    for (Row& r : first) snap.docs.push_back(std::move(r.doc));
    post(id, std::move(snap), std::nullopt);

    q.file = QFile::encodeName(file());
    q.seqSql = "SELECT " MARVILO_LAST_COMMIT_SQL;
    q.sql = sqlFor(l->querySpec, q.index != 0);
    q.collection = l->querySpec.collectionPath;
    q.indexed = l->indexed;
    q.limit = l->querySpec.limit;
    const std::uint64_t token = nextBackgroundToken++;
    l->backgroundToken = token;
    std::weak_ptr<State> weak = weak_from_this();
    embedded::readInBackground(std::move(q), [weak, id, token](embedded::BackgroundRows rows) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, id, token, rows = std::move(rows)]() mutable {
            auto s = weak.lock();
            if (!s || s->closed) return;
            auto it = s->listeners.find(id);
            if (it == s->listeners.end() || it->second->backgroundToken != token) return;
            s->firstReadingDone(id, std::move(rows));
          },
          Qt::QueuedConnection);
    });
    return true;
  }

  // Takes the worker's result and brings it up to date with every commit since the one it reflects (this
  // client's and others'): those were not applied to it while it was being read.
  void firstReadingDone(std::uint64_t id, embedded::BackgroundRows read) {
    Listener& l = *listeners.at(id);
    l.backgroundToken = 0;
    if (!read.ok) return evaluate(id);
    l.rows.clear();
    l.rows.reserve(read.rows.size());
    for (embedded::ReadRow& r : read.rows)
      l.rows.push_back(Row{std::move(r.doc), std::move(r.order), std::move(r.id), r.version});
    l.complete = !l.querySpec.limit || static_cast<int>(l.rows.size()) < *l.querySpec.limit;
    std::vector<Change> since;
    try {
      releaseHeld();
      ReadTxn txn(*this);
      const std::optional<std::int64_t> pruned = meta("changes_pruned");
      if (!pruned || *pruned > read.seq) throw Busy{};  // the records are gone: read it whole
      std::set<QString> paths;
      Stmt st(*this, "SELECT path FROM fs_changes WHERE seq > ?1");
      st.bind(1, read.seq);
      while (st.step())
        if (QString path = st.text(0); paths::parentOf(path) == l.querySpec.collectionPath)
          paths.insert(std::move(path));
      for (const QString& path : paths) {
        std::optional<StoredDoc> doc = readStored(path);
        if (doc)
          since.push_back(Change{path, std::move(doc->data), doc->version});
        else
          since.push_back(Change{path, std::nullopt, std::numeric_limits<std::int64_t>::max()});
      }
    } catch (...) {
      // Busy, damage, or records pruned: the reading here reports or retries it as every reading does.
      l.loaded = false;
      return evaluate(id);
    }
    for (const Change& c : since)
      if (applyChange(l, c.path, c.data, c.version) == Outcome::ReadAgain) {
        l.loaded = false;
        return evaluate(id);
      }
    l.loaded = true;
    deliver(id, l);
  }

  // Applies documents' new states to the live queries on their collections.
  void applyChanges(const std::vector<Change>& changes) {
    std::vector<std::uint64_t> touched;
    std::vector<std::pair<std::uint64_t, std::vector<Row>>> readAgain;  // with the rows last delivered
    for (auto& [id, l] : listeners) {
      if (!l->loaded || dirty.count(id)) continue;  // its next full reading sees these changes
      bool changed = false;
      bool again = false;
      std::optional<std::vector<Row>> delivered;
      for (const Change& c : changes) {
        if (paths::parentOf(c.path) != l->querySpec.collectionPath) continue;
        // A cut result may have to be read again; what it showed is kept to compare (it is short).
        if (!l->complete && !delivered) delivered = l->rows;
        switch (applyChange(*l, c.path, c.data, c.version)) {
          case Outcome::Unchanged:
            break;
          case Outcome::Changed:
            changed = true;
            break;
          case Outcome::ReadAgain:
            again = true;
            break;
        }
        if (again) break;
      }
      if (again)
        readAgain.emplace_back(id, delivered ? std::move(*delivered) : std::vector<Row>());
      else if (changed)
        touched.push_back(id);
    }
    for (auto id : touched) deliver(id, *listeners.at(id));
    for (auto& [id, rows] : readAgain) evaluate(id, &rows);
  }

  // Reads what other connections changed since `seenSeq` and applies it; false when the file was busy.
  bool catchUp() {
    releaseHeld();
    std::int64_t seq = 0;
    std::int64_t pruned = 0;
    std::map<QString, std::optional<StoredDoc>> current;  // changed documents live queries look at
    bool whole = false;
    try {
      ReadTxn read(*this);
      seq = lastCommit();
      {
        Stmt st(*this, "SELECT value FROM fs_meta WHERE key = 'changes_pruned'");
        if (st.step()) pruned = st.integer(0);
      }
      if (seq == seenSeq) return true;
      if (seenSeq < pruned) {
        whole = true;
      } else {
        std::set<QString> watched;
        for (const auto& [id, l] : listeners) watched.insert(l->querySpec.collectionPath);
        Stmt st(*this, "SELECT seq, path FROM fs_changes WHERE seq > ?1 AND seq <= ?2");
        st.bind(1, seenSeq).bind(2, seq);
        std::set<QString> paths;
        while (st.step())
          if (!ownSeqs.count(st.integer(0))) {
            QString path = st.text(1);
            if (watched.count(paths::parentOf(path))) paths.insert(std::move(path));
          }
        for (const QString& path : paths) {
          try {
            current.emplace(path, readStored(path));
          } catch (const FirestoreException& e) {
            if (e.code() != QLatin1String(code::kDataLoss)) throw;
            failCollection(paths::parentOf(path), e);
          }
        }
      }
    } catch (const Busy&) {
      return false;
    } catch (const FirestoreException& e) {
      for (auto& [id, l] : std::map(listeners)) fail(id, e);
      return true;
    }
    seenSeq = seq;
    ownSeqs.erase(ownSeqs.begin(), ownSeqs.upper_bound(seq));
    if (whole) {
      std::vector<std::uint64_t> ids;
      for (const auto& [id, l] : listeners) ids.push_back(id);
      for (auto id : ids) evaluate(id);
      return true;
    }
    std::vector<Change> changes;
    changes.reserve(current.size());
    for (auto& [path, doc] : current) {
      if (doc)
        changes.push_back(Change{path, std::move(doc->data), doc->version});
      else  // a deletion read now is the latest state, whatever a listener holds
        changes.push_back(Change{path, std::nullopt, std::numeric_limits<std::int64_t>::max()});
    }
    applyChanges(changes);
    return true;
  }

  void failCollection(const QString& collection, const FirestoreException& e) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, l] : listeners)
      if (l->querySpec.collectionPath == collection) ids.push_back(id);
    for (auto id : ids) {
      fail(id, e);
      listeners.at(id)->loaded = false;  // nothing more is applied to it before the error ends it
    }
  }

  // The first live query reads its result whole: nothing older needs catching up with, so the record of
  // other clients' commits starts now (else the first notice would read again every document written
  // since the file was opened, a damaged one included).
  void startFromNow() {
    try {
      ReadTxn read(*this);
      seenSeq = std::max(seenSeq, lastCommit());
      ownSeqs.clear();
      dataVersion = readDataVersion();
    } catch (const Busy&) {
    } catch (const FirestoreException&) {
    }
  }

  void committed(const Applied& applied) {
    if (closed || applied.seq == 0) return;  // nothing was written
    if (listeners.empty()) {
      // Nothing to keep up to date: a live query started later reads its result whole. Without this the
      // record of this client's own commits would grow for as long as nothing listens.
      seenSeq = std::max(seenSeq, applied.seq);
      ownSeqs.clear();
      return;
    }
    if (applied.seq > seenSeq) ownSeqs.insert(applied.seq);
    applyChanges(applied.changes);
  }

  void poll() {
    pollTimer.reset();
    releaseHeld();
    if (closed || listeners.empty()) return;
    bool caughtUp = true;
    try {
      const std::int64_t v = readDataVersion();
      if (v != dataVersion) {
        caughtUp = catchUp();
        if (caughtUp) dataVersion = v;
      }
    } catch (const Busy&) {
      caughtUp = false;
    } catch (const FirestoreException&) {
    }
    behind = !caughtUp;  // a busy file is read again at the next poll, since data_version stayed unseen
    std::vector<std::uint64_t> ids(dirty.begin(), dirty.end());
    for (auto id : ids) evaluate(id);
    schedulePoll();
  }

  // A commit's frames reach the "-wal" file a moment before another connection can read the commit, so a
  // notice is followed by a few polls on the timer.
  std::chrono::milliseconds settleFor() const { return options.pollInterval * 3; }

  // True while another client's write will be noticed without polling.
  bool watching() {
    if (!options.watchWrites) return false;
    if (!writeWatch) {
      std::weak_ptr<State> weak = weak_from_this();
      writeWatch = std::make_unique<embedded::WriteWatch>(file(), [weak] {
        if (auto s = weak.lock()) s->writeNoticed();
      });
    }
    return writeWatch->ensure();
  }

  void writeNoticed() {
    if (closed || listeners.empty()) return;
    settleUntil = clock.now() + std::chrono::duration_cast<timekit::Micros>(settleFor());
    if (pollTimer) {
      scheduler.cancel(*pollTimer);
      pollTimer.reset();
    }
    poll();
  }

  // Polls every pollInterval while there is something to look for: without a watch of the file, after a
  // notice of a write, or while a reading is owed. Idle with a watch, only every idlePollInterval, in case a
  // notice was missed (several writes to the file can come as one notice).
  void schedulePoll() {
    if (pollTimer || closed || listeners.empty()) return;
    const bool idle = watching() && dirty.empty() && !behind && clock.now() >= settleUntil;
    std::weak_ptr<State> weak = weak_from_this();
    pollTimer = scheduler.schedule(idle ? options.idlePollInterval : options.pollInterval, [weak] {
      if (auto s = weak.lock()) s->poll();
    });
  }

  void close() {
    releaseHeld();
    closed = true;
    listeners.clear();
    if (pollTimer) scheduler.cancel(*pollTimer);
    pollTimer.reset();
    writeWatch.reset();
    context.reset();
  }
};

namespace {

using State = EmbeddedFirestore::State;

QCoro::Task<void> watchCheck(std::weak_ptr<State> weak, QFuture<CheckResult> future) {
  const CheckResult result = co_await future;
  if (auto self = weak.lock(); self && self->checking) self->checkFinished(result);
}

// Runs one synchronous attempt; while the file is busy, tries again after a growing pause on the scheduler.
// `owner`: the store transaction the attempt belongs to, whose held read transaction it may use; any other
// operation closes that read transaction first.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> withRetry(std::shared_ptr<State> s, F attempt,
                                                const void* owner = nullptr) {
  const timekit::Instant deadline =
      s->clock.now() + std::chrono::duration_cast<timekit::Micros>(s->options.busyBudget);
  std::chrono::milliseconds pause = 1ms;
  for (;;) {
    s->checkOpen();
    s->releaseHeldUnless(owner);
    bool pending = false;
    try {
      co_return attempt();
    } catch (const Busy&) {
    } catch (const CheckPending&) {
      pending = true;
    } catch (const FirestoreException& e) {
      // Damage met while the file is being checked waits for its verdict: it may lie in what is rebuilt.
      if (!s->checking || e.code() != QLatin1String(code::kDataLoss)) throw;
      pending = true;
    }
    if (pending) {
      co_await s->waitForCheck();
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
      if (reads_.empty() && !s->heldBy && sqlite3_get_autocommit(s->db) != 0) s->holdRead(this);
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
      if (s->heldBy == this && sqlite3_get_autocommit(s->db) == 0) {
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
  co_await withRetry(s, attempt);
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
