#include "platform/firebase/embedded/embedded_firestore.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include "platform/firebase/embedded/document_codec.h"

namespace firestore {

namespace {

using namespace std::chrono_literals;

// Thrown inside one attempt when the file is locked; the attempt is rolled back and retried later.
struct Busy {};

using SqlValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

FirestoreException sqlError(sqlite3* db, int rc, const QString& doing) {
  const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return FirestoreException(code::kDataLoss,
                                QStringLiteral("The database file is damaged (%1): %2.").arg(doing, detail));
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return FirestoreException(
          code::kUnavailable,
          QStringLiteral("The database file cannot be used (%1): %2.").arg(doing, detail));
    default:
      return FirestoreException(code::kInternal,
                                QStringLiteral("The database failed (%1): %2.").arg(doing, detail));
  }
}

bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Twelve bytes that sort like the timestamp: big-endian seconds with the sign bit flipped, then nanoseconds.
QByteArray timestampKey(const Timestamp& t) {
  QByteArray out(12, Qt::Uninitialized);
  const auto s = static_cast<std::uint64_t>(t.seconds) ^ (std::uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((s >> (56 - 8 * i)) & 0xff);
  const auto n = static_cast<std::uint32_t>(t.nanoseconds);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
  return out;
}

// The index form of a value: its kind rank in Firestore's order and a value SQLite compares the same way.
std::pair<int, SqlValue> indexForm(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return {0, std::monostate{}};
    case Value::Kind::Bool:
      return {1, std::int64_t{v.asBool() ? 1 : 0}};
    case Value::Kind::Integer:
      return {2, v.asInteger()};
    case Value::Kind::Double:
      return {2, v.asDouble()};  // NaN is stored as NULL and sorts first, as in Firestore
    case Value::Kind::Timestamp:
      return {3, timestampKey(v.asTimestamp())};
    case Value::Kind::String:
      return {4, v.asString()};
    case Value::Kind::List:
      return {8, embedded::encodeValue(v)};
    case Value::Kind::Map:
      return {9, embedded::encodeValue(v)};
    case Value::Kind::ServerTimestamp:
      break;
  }
  throw FirestoreException(code::kInvalidArgument, QStringLiteral("A server timestamp cannot be compared."));
}

Value resolveServerTimestamps(const Value& v, const Timestamp& now) {
  if (v.isServerTimestamp()) return Value(now);
  if (v.isMap()) {
    Map out;
    for (const auto& [k, e] : v.asMap()) out.set(k, resolveServerTimestamps(e, now));
    return Value(std::move(out));
  }
  return v;
}

Map resolveMap(const Map& m, const Timestamp& now) { return resolveServerTimestamps(Value(m), now).asMap(); }

// Firestore's merge: keys given replace their values; a non-empty map given over a stored map merges key by
// key; every other key stays where it was.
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

}  // namespace

struct EmbeddedFirestore::State : std::enable_shared_from_this<EmbeddedFirestore::State> {
  struct Listener {
    QuerySpec querySpec;
    SnapshotCallback onNext;
    ErrorCallback onError;
    std::optional<QuerySnapshot> last;
  };

  EmbeddedOptions options;
  timekit::Clock& clock;
  timekit::Scheduler& scheduler;
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements;
  bool closed = false;

  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
  std::uint64_t nextListenerId = 1;
  std::set<std::uint64_t> dirty;  // listeners whose last evaluation met a busy file
  std::optional<timekit::Scheduler::TimerId> pollTimer;
  std::int64_t dataVersion = -1;
  std::unique_ptr<QObject> context = std::make_unique<QObject>();  // target of queued deliveries

  explicit State(EmbeddedOptions o)
      : options(std::move(o)),
        clock(options.clock ? *options.clock : timekit::SystemClock::instance()),
        scheduler(options.scheduler ? *options.scheduler : timekit::QtScheduler::instance()) {}

  ~State() {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    if (db) sqlite3_close_v2(db);
  }

  // ---- statements

  class Stmt {
   public:
    Stmt(State& s, const std::string& sql) : s_(s) {
      auto it = s.statements.find(sql);
      if (it == s.statements.end()) {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v3(s.db, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (isBusy(rc)) throw Busy{};
        if (rc != SQLITE_OK) throw sqlError(s.db, rc, QStringLiteral("preparing a statement"));
        it = s.statements.emplace(sql, st).first;
      }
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
      else if (auto* s = std::get_if<QString>(&v)) {
        const QByteArray u = s->toUtf8();
        rc = sqlite3_bind_text(st_, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
      } else {
        const QByteArray& b = std::get<QByteArray>(v);
        rc = sqlite3_bind_blob(st_, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) throw sqlError(s_.db, rc, QStringLiteral("binding a value"));
      return *this;
    }
    Stmt& bind(int i, const QString& s) { return bind(i, SqlValue(s)); }
    Stmt& bind(int i, std::int64_t n) { return bind(i, SqlValue(n)); }

    // True for a row, false when done.
    bool step() {
      const int rc = sqlite3_step(st_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      if (isBusy(rc)) throw Busy{};
      throw sqlError(s_.db, rc, QStringLiteral("running a statement"));
    }
    void run() {
      while (step()) {
      }
    }

    std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
    QString text(int col) const {
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st_, col)),
                               sqlite3_column_bytes(st_, col));
    }
    QByteArray blob(int col) const {
      const void* p = sqlite3_column_blob(st_, col);
      return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st_, col));
    }

   private:
    State& s_;
    sqlite3_stmt* st_ = nullptr;
  };

  void exec(const std::string& sql) { Stmt(*this, sql).run(); }

  // One IMMEDIATE transaction, rolled back unless committed. It never outlives one synchronous attempt.
  class WriteTxn {
   public:
    explicit WriteTxn(State& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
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

  void checkOpen() const {
    if (closed) throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
  }

  // ---- opening

  void openConnection() {
    const QFileInfo info(options.databasePath);
    if (options.databasePath.isEmpty())
      throw FirestoreException(code::kInvalidArgument, QStringLiteral("No database file was given."));
    QDir().mkpath(info.absolutePath());
    const QByteArray file = QFile::encodeName(options.databasePath);
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      FirestoreException e = sqlError(db, rc, QStringLiteral("opening %1").arg(options.databasePath));
      sqlite3_close_v2(db);
      db = nullptr;
      throw e;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 0);  // never wait inside SQLite: a busy file is retried on a timer instead
  }

  void initialise() {
    {
      Stmt mode(*this, "PRAGMA journal_mode=WAL");
      if (!mode.step() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw FirestoreException(
            code::kFailedPrecondition,
            QStringLiteral("The database file %1 cannot use write-ahead logging.").arg(options.databasePath));
    }
    // In WAL mode NORMAL keeps the file consistent across crashes without a sync on every commit.
    exec("PRAGMA synchronous=NORMAL");
    WriteTxn txn(*this);
    exec("CREATE TABLE IF NOT EXISTS fs_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID");
    exec(
        "CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, collection TEXT NOT NULL, id TEXT "
        "NOT NULL,"
        " data BLOB NOT NULL, version INTEGER NOT NULL, create_time INTEGER NOT NULL, update_time INTEGER "
        "NOT NULL)"
        " WITHOUT ROWID");
    exec("CREATE INDEX IF NOT EXISTS fs_documents_by_collection ON fs_documents (collection, id)");
    exec(
        "CREATE TABLE IF NOT EXISTS fs_fields (path TEXT NOT NULL, field TEXT NOT NULL, collection TEXT NOT "
        "NULL,"
        " rank INTEGER NOT NULL, val, PRIMARY KEY (path, field)) WITHOUT ROWID");
    exec("CREATE INDEX IF NOT EXISTS fs_fields_lookup ON fs_fields (collection, field, rank, val)");
    exec("INSERT OR IGNORE INTO fs_meta (key, value) VALUES ('schema_version', 1), ('commit_seq', 0)");
    {
      Stmt version(*this, "SELECT value FROM fs_meta WHERE key = 'schema_version'");
      if (version.step() && version.integer(0) != 1)
        throw FirestoreException(
            code::kFailedPrecondition,
            QStringLiteral("The database file %1 was written by another version of the application.")
                .arg(options.databasePath));
    }
    txn.commit();
    dataVersion = readDataVersion();
  }

  std::int64_t readDataVersion() {
    Stmt st(*this, "PRAGMA data_version");
    st.step();
    return st.integer(0);
  }

  // ---- reading

  struct Row {
    Map data;
    std::int64_t version = 0;
    std::int64_t createTime = 0;
  };

  std::optional<Row> readRow(const QString& path) {
    Stmt st(*this, "SELECT data, version, create_time FROM fs_documents WHERE path = ?1");
    st.bind(1, path);
    if (!st.step()) return std::nullopt;
    Row row{embedded::decodeDocument(st.blob(0), path), st.integer(1), st.integer(2)};
    return row;
  }

  DocumentSnapshot readDocument(const QString& path, std::int64_t* version = nullptr) {
    std::optional<Row> row = readRow(path);
    if (version) *version = row ? row->version : 0;
    DocumentSnapshot snap;
    snap.id = paths::lastSegment(path);
    snap.path = path;
    snap.exists = row.has_value();
    if (row) snap.data = std::move(row->data);
    return snap;
  }

  QuerySnapshot query(const QuerySpec& querySpec) {
    std::string sql = "SELECT d.id, d.path, d.data FROM fs_documents AS d";
    std::vector<SqlValue> binds;
    auto param = [&](SqlValue v) {
      binds.push_back(std::move(v));
      return "?" + std::to_string(binds.size());
    };
    int n = 0;
    for (const auto& f : querySpec.filters) {
      const std::string a = "f" + std::to_string(n++);
      auto [rank, val] = indexForm(f.value);
      for (const std::string& part :
           {" JOIN fs_fields AS " + a, " ON " + a + ".path = d.path",
            " AND " + a + ".collection = " + param(querySpec.collectionPath),
            " AND " + a + ".field = " + param(f.field), " AND " + a + ".rank = " + param(std::int64_t{rank}),
            " AND " + a + ".val IS " + param(val)})
        sql += part;
    }
    std::string dir = " ASC";
    if (querySpec.orderBy) {
      // An inner join: documents without the key are left out, as Firestore does.
      sql += " JOIN fs_fields AS o ON o.path = d.path AND o.field = " + param(querySpec.orderBy->field);
      if (querySpec.orderBy->direction == Direction::Descending) dir = " DESC";
    }
    sql += " WHERE d.collection = " + param(querySpec.collectionPath);
    if (querySpec.orderBy)
      sql += " ORDER BY o.rank" + dir + ", o.val" + dir + ", d.id" + dir;
    else
      sql += " ORDER BY d.id ASC";
    if (querySpec.limit) sql += " LIMIT " + param(std::int64_t{*querySpec.limit});

    Stmt st(*this, sql);
    for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    QuerySnapshot out;
    while (st.step()) {
      DocumentSnapshot doc;
      doc.id = st.text(0);
      doc.path = st.text(1);
      doc.exists = true;
      doc.data = embedded::decodeDocument(st.blob(2), doc.path);
      out.docs.push_back(std::move(doc));
    }
    return out;
  }

  // ---- writing

  // Applies `writes` in one transaction; with `reads`, first checks that none of those documents changed.
  // Returns the collections touched.
  std::set<QString> apply(const std::vector<Write>& writes, const std::map<QString, std::int64_t>* reads) {
    WriteTxn txn(*this);
    if (reads) {
      for (const auto& [path, version] : *reads) {
        Stmt st(*this, "SELECT version FROM fs_documents WHERE path = ?1");
        st.bind(1, path);
        const std::int64_t now = st.step() ? st.integer(0) : 0;
        if (now != version)
          throw FirestoreException(
              code::kAborted, QStringLiteral("The document %1 changed while the transaction ran.").arg(path));
      }
    }
    std::int64_t seq = 0;
    {
      Stmt st(*this, "UPDATE fs_meta SET value = value + 1 WHERE key = 'commit_seq' RETURNING value");
      if (!st.step())
        throw FirestoreException(code::kInternal, QStringLiteral("The database has no commit counter."));
      seq = st.integer(0);
    }
    const timekit::Instant nowInstant = clock.now();
    const Timestamp now = Timestamp::fromInstant(nowInstant);
    const std::int64_t nowMicros = timekit::microsSinceEpoch(nowInstant);

    std::set<QString> touched;
    for (const Write& w : writes) {
      const QString collection = paths::parentOf(w.path);
      touched.insert(collection);
      if (w.kind == Write::Kind::Delete) {
        Stmt(*this, "DELETE FROM fs_documents WHERE path = ?1").bind(1, w.path).run();
        Stmt(*this, "DELETE FROM fs_fields WHERE path = ?1").bind(1, w.path).run();
        continue;
      }
      std::optional<Row> old = readRow(w.path);
      Map data;
      switch (w.kind) {
        case Write::Kind::Set:
          data = resolveMap(w.data, now);
          break;
        case Write::Kind::Merge:
          data = mergeInto(old ? old->data : Map(), w.data, now);
          break;
        case Write::Kind::Update:
          if (!old)
            throw FirestoreException(code::kNotFound,
                                     QStringLiteral("No document to update: %1").arg(w.path));
          data = old->data;
          for (const auto& [k, v] : w.data) data.set(k, resolveServerTimestamps(v, now));
          break;
        case Write::Kind::Delete:
          break;
      }
      if (documentSize(w.path, data) > kMaxDocumentSize)
        throw FirestoreException(code::kInvalidArgument,
                                 QStringLiteral("The document %1 would be larger than %2 bytes.")
                                     .arg(w.path)
                                     .arg(kMaxDocumentSize));
      Stmt(*this,
           "INSERT INTO fs_documents (path, collection, id, data, version, create_time, update_time)"
           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT (path) DO UPDATE SET data = excluded.data,"
           " version = excluded.version, update_time = excluded.update_time")
          .bind(1, w.path)
          .bind(2, collection)
          .bind(3, paths::lastSegment(w.path))
          .bind(4, SqlValue(embedded::encodeDocument(data)))
          .bind(5, seq)
          .bind(6, nowMicros)
          .run();
      Stmt(*this, "DELETE FROM fs_fields WHERE path = ?1").bind(1, w.path).run();
      for (const auto& [k, v] : data) {
        auto [rank, val] = indexForm(v);
        Stmt(*this, "INSERT INTO fs_fields (path, field, collection, rank, val) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, w.path)
            .bind(2, k)
            .bind(3, collection)
            .bind(4, std::int64_t{rank})
            .bind(5, val)
            .run();
      }
    }
    txn.commit();
    return touched;
  }

  // ---- live queries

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

  void evaluate(std::uint64_t id) {
    auto it = listeners.find(id);
    if (it == listeners.end()) return;
    std::shared_ptr<Listener> l = it->second;
    try {
      QuerySnapshot snap = query(l->querySpec);
      dirty.erase(id);
      if (!l->last || *l->last != snap) {
        l->last = snap;
        post(id, std::move(snap), std::nullopt);
      }
    } catch (const Busy&) {
      dirty.insert(id);  // tried again at the next poll
    } catch (const FirestoreException& e) {
      dirty.erase(id);
      post(id, std::nullopt, e);
    }
  }

  void evaluateCollections(const std::set<QString>& collections) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, l] : listeners)
      if (collections.count(l->querySpec.collectionPath)) ids.push_back(id);
    for (auto id : ids) evaluate(id);
  }

  void poll() {
    pollTimer.reset();
    if (closed || listeners.empty()) return;
    std::vector<std::uint64_t> ids;
    try {
      const std::int64_t v = readDataVersion();
      if (v != dataVersion) {
        dataVersion = v;
        for (const auto& [id, l] : listeners) ids.push_back(id);
      } else {
        ids.assign(dirty.begin(), dirty.end());
      }
    } catch (const Busy&) {
    } catch (const FirestoreException&) {
    }
    for (auto id : ids) evaluate(id);
    schedulePoll();
  }

  void schedulePoll() {
    if (pollTimer || closed || listeners.empty()) return;
    std::weak_ptr<State> weak = weak_from_this();
    pollTimer = scheduler.schedule(options.pollInterval, [weak] {
      if (auto s = weak.lock()) s->poll();
    });
  }

  void close() {
    closed = true;
    listeners.clear();
    if (pollTimer) scheduler.cancel(*pollTimer);
    pollTimer.reset();
    context.reset();
  }
};

namespace {

using State = EmbeddedFirestore::State;

// Runs one synchronous attempt; while the file is busy, tries again after a growing pause on the scheduler.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> withRetry(std::shared_ptr<State> s, F attempt) {
  const timekit::Instant deadline =
      s->clock.now() + std::chrono::duration_cast<timekit::Micros>(s->options.busyBudget);
  std::chrono::milliseconds pause = 1ms;
  for (;;) {
    s->checkOpen();
    try {
      co_return attempt();
    } catch (const Busy&) {
    }
    if (s->clock.now() >= deadline)
      throw FirestoreException(
          code::kUnavailable,
          QStringLiteral("The database file %1 stayed locked by another program. Try again.")
              .arg(s->options.databasePath));
    co_await s->scheduler.delay(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

class EmbeddedTransaction final : public Transaction {
 public:
  explicit EmbeddedTransaction(std::shared_ptr<State> s) : s_(std::move(s)) {}

  QCoro::Task<DocumentSnapshot> read(const QString& path) override {
    paths::checkDocumentPath(path);
    std::shared_ptr<State> s = s_;
    std::int64_t version = 0;
    auto attempt = [&s, &path, &version] { return s->readDocument(path, &version); };
    DocumentSnapshot snap = co_await withRetry(s, attempt);
    reads_.emplace(path, version);  // the first read of a document is the one the commit checks
    co_return snap;
  }

  QCoro::Task<void> commit() override {
    std::shared_ptr<State> s = s_;
    for (const auto& w : writes()) {
      paths::checkDocumentPath(w.path);
      checkWriteData(w.data);
    }
    auto attempt = [this, &s] { return s->apply(writes(), &reads_); };
    const std::set<QString> touched = co_await withRetry(s, attempt);
    if (!s->closed) s->evaluateCollections(touched);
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
  s->openConnection();
  auto attempt = [&s] { s->initialise(); };
  co_await withRetry(s, attempt);
  co_return std::unique_ptr<EmbeddedFirestore>(new EmbeddedFirestore(std::move(s)));
}

const QString& EmbeddedFirestore::databasePath() const { return state_->options.databasePath; }

QCoro::Task<DocumentSnapshot> EmbeddedFirestore::getDocument(const QString& path) {
  paths::checkDocumentPath(path);
  std::shared_ptr<State> s = state_;
  auto attempt = [&s, &path] { return s->readDocument(path); };
  co_return co_await withRetry(s, attempt);
}

QCoro::Task<void> EmbeddedFirestore::commit(std::vector<Write> writes) {
  for (const auto& w : writes) {
    paths::checkDocumentPath(w.path);
    checkWriteData(w.data);
  }
  std::shared_ptr<State> s = state_;
  auto attempt = [&s, &writes] { return s->apply(writes, nullptr); };
  const std::set<QString> touched = co_await withRetry(s, attempt);
  if (!s->closed) s->evaluateCollections(touched);
}

QCoro::Task<QuerySnapshot> EmbeddedFirestore::runQuery(QuerySpec querySpec) {
  paths::checkCollectionPath(querySpec.collectionPath);
  std::shared_ptr<State> s = state_;
  auto attempt = [&s, &querySpec] { return s->query(querySpec); };
  co_return co_await withRetry(s, attempt);
}

ListenerRegistration EmbeddedFirestore::listen(QuerySpec querySpec, SnapshotCallback onNext,
                                               ErrorCallback onError) {
  paths::checkCollectionPath(querySpec.collectionPath);
  State& s = *state_;
  s.checkOpen();
  const std::uint64_t id = s.nextListenerId++;
  auto l = std::make_shared<State::Listener>();
  l->querySpec = std::move(querySpec);
  l->onNext = std::move(onNext);
  l->onError = std::move(onError);
  s.listeners.emplace(id, std::move(l));
  s.evaluate(id);  // the first result is delivered on a later turn, like every other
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

}  // namespace firestore
