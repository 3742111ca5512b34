#pragma once

// The document-store client contract, shaped after Cloud Firestore's: references by path, get / set / merge /
// update / delete / add, server timestamps, optimistic transactions, equality queries with one ordering and a
// limit, one-shot and live. Every operation is asynchronous; every failure is a FirestoreException with one
// of Firestore's codes. Backends implement the protected primitives of `Firestore`; the reference classes are
// plain values that route through them, so application code never sees which backend it talks to.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "platform/firebase/snapshot.h"
#include "platform/firebase/value.h"

namespace firestore {

// Error codes as Firestore names them; the ones callers tell apart have constants.
namespace code {
inline constexpr char kCancelled[] = "cancelled";
inline constexpr char kInvalidArgument[] = "invalid-argument";
inline constexpr char kDeadlineExceeded[] = "deadline-exceeded";
inline constexpr char kNotFound[] = "not-found";
inline constexpr char kAlreadyExists[] = "already-exists";
inline constexpr char kPermissionDenied[] = "permission-denied";
inline constexpr char kFailedPrecondition[] = "failed-precondition";
inline constexpr char kAborted[] = "aborted";
inline constexpr char kInternal[] = "internal";
inline constexpr char kUnavailable[] = "unavailable";
inline constexpr char kDataLoss[] = "data-loss";
inline constexpr char kUnknown[] = "unknown";
inline constexpr char kResourceExhausted[] = "resource-exhausted";
inline constexpr char kOutOfRange[] = "out-of-range";
inline constexpr char kUnimplemented[] = "unimplemented";
inline constexpr char kUnauthenticated[] = "unauthenticated";
}  // namespace code

// The one failure type of the store. `what()` is the message, unchanged.
class FirestoreException : public std::runtime_error {
 public:
  FirestoreException(QString code, QString message);
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }

 private:
  QString code_;
  QString message_;
};

class Firestore;
class Transaction;
class CollectionReference;

enum class Direction { Ascending, Descending };

struct SetOptions {
  bool merge = false;
  static SetOptions mergeAll() { return SetOptions{true}; }
};

// One buffered write, as batches and transactions hand them to a backend.
struct Write {
  enum class Kind { Set, Merge, Update, Delete };
  Kind kind = Kind::Set;
  QString path;  // document path
  Map data;      // empty for Delete
};

struct EqualityFilter {
  QString field;
  Value value;
  friend bool operator==(const EqualityFilter&, const EqualityFilter&) = default;
};

struct OrderBy {
  QString field;
  Direction direction = Direction::Ascending;
  friend bool operator==(const OrderBy&, const OrderBy&) = default;
};

// What a query asks for. Results come ordered by `orderBy` (documents lacking that key left out) and then by
// document id in the same direction; without `orderBy`, by document id ascending. The limit applies last.
struct QuerySpec {
  QString collectionPath;
  std::vector<EqualityFilter> filters;
  std::optional<OrderBy> orderBy;
  std::optional<int> limit;
  // A live query's first result may come first as its first `earlyPage` documents (a snapshot marked
  // `partial`) while the rest is still being read; a backend that reads fast enough delivers it whole.
  std::optional<int> earlyPage;
  friend bool operator==(const QuerySpec&, const QuerySpec&) = default;
};

// Keeps a live query running. Destroying it or calling remove() stops it; no callback runs afterwards.
class ListenerRegistration {
 public:
  ListenerRegistration() = default;
  explicit ListenerRegistration(std::function<void()> remover) : remover_(std::move(remover)) {}
  ListenerRegistration(ListenerRegistration&& o) noexcept : remover_(std::exchange(o.remover_, nullptr)) {}
  ListenerRegistration& operator=(ListenerRegistration&& o) noexcept;
  ListenerRegistration(const ListenerRegistration&) = delete;
  ListenerRegistration& operator=(const ListenerRegistration&) = delete;
  ~ListenerRegistration() { remove(); }

  void remove();
  bool active() const { return static_cast<bool>(remover_); }

 private:
  std::function<void()> remover_;
};

// Takes the result by value: a backend hands over the result it built, so that a listener that keeps it (a
// stream that posts it on) moves it instead of copying every document again.
using SnapshotCallback = std::function<void(QuerySnapshot)>;
using ErrorCallback = std::function<void(const FirestoreException&)>;

// Cloud Firestore's limits on what a document may hold; every backend refuses more with "invalid-argument".
// Nesting counts maps and lists inside the document: a map under a top-level key is at level 1.
inline constexpr int kMaxNestingDepth = 20;
inline constexpr std::int64_t kMaxDocumentSize = 1'048'576;  // bytes, counted as documentSize counts them

// The size of a document as Cloud Firestore counts it: the path's segments (UTF-8 bytes + 1 each) + 16, each
// key (UTF-8 bytes + 1) with its value (text: UTF-8 bytes + 1; whole and floating-point numbers and
// timestamps: 8; bool and null: 1; a list: its elements; a map: its keys and values), + 32. `data` must be
// within kMaxNestingDepth.
std::int64_t documentSize(const QString& path, const Map& data);

// Checks what a write may store, as Firestore's clients check it before anything is sent: nesting within
// kMaxNestingDepth, no empty key, no server timestamp inside a list, and text (keys and values) that is
// well-formed UTF-16 (a lone surrogate cannot be stored as it is). Throws "invalid-argument".
void checkWriteData(const Map& data);

// Path helpers shared by the backends. Paths are "/"-separated segments; a collection path has an odd number
// of segments, a document path an even number.
namespace paths {
// Throws FirestoreException("invalid-argument") when `id` is empty, contains "/" or NUL or a lone UTF-16
// surrogate, or is "." or "..".
void checkId(const QString& id, const char* what);
// Throws FirestoreException("invalid-argument") unless `path` is a well-formed collection / document path.
QStringList checkCollectionPath(const QString& path);
QStringList checkDocumentPath(const QString& path);
QString parentOf(const QString& path);  // "a/b/c" -> "a/b"
QString lastSegment(const QString& path);
// A new 20-character id of letters and digits, from the system's random source.
QString newId();
}  // namespace paths

class DocumentReference {
 public:
  DocumentReference() = default;

  const QString& id() const { return id_; }
  const QString& path() const { return path_; }  // "templates/abc/versions/def"
  CollectionReference parent() const;
  // A subcollection under this document, such as "versions".
  CollectionReference collection(const QString& collectionId) const;
  Firestore* firestore() const { return firestore_; }

  QCoro::Task<DocumentSnapshot> get() const;
  // Replaces the document whole, or with `merge` replaces only the given keys (nested maps are merged key by
  // key) and keeps the others; creates the document when missing.
  QCoro::Task<void> set(Map data, SetOptions options = {}) const;
  // Replaces the given top-level keys of an existing document; fails with "not-found" when it does not exist.
  QCoro::Task<void> update(Map data) const;
  // Deletes the document; deleting a missing document succeeds.
  QCoro::Task<void> remove() const;

  friend bool operator==(const DocumentReference& a, const DocumentReference& b) {
    return a.firestore_ == b.firestore_ && a.path_ == b.path_;
  }

 private:
  friend class Firestore;
  friend class CollectionReference;
  DocumentReference(Firestore* fs, QString path);

  Firestore* firestore_ = nullptr;
  QString path_;
  QString id_;
};

class Query {
 public:
  Query() = default;

  // Adds an equality filter: `field` == `value` (8 matches 8.0; null matches null).
  Query where(const QString& field, Value value) const;
  Query orderBy(const QString& field, Direction direction = Direction::Ascending) const;
  // Keeps at most `n` results (n >= 1), counted after ordering.
  Query limit(int n) const;
  // Lets a live query's first result come as its first `n` documents first (n >= 1); see QuerySpec.
  Query earlyPage(int n) const;

  const QuerySpec& querySpec() const { return spec_; }
  Firestore* firestore() const { return firestore_; }

  QCoro::Task<QuerySnapshot> get() const;
  // Delivers the full result at the start and again after every change that alters it, on the UI thread, on
  // a later turn of the event loop than the call that caused it. After an error event nothing more comes.
  [[nodiscard]] ListenerRegistration addSnapshotListener(SnapshotCallback onNext,
                                                         ErrorCallback onError = {}) const;

 protected:
  friend class Firestore;
  Query(Firestore* fs, QuerySpec querySpec) : firestore_(fs), spec_(std::move(querySpec)) {}

  Firestore* firestore_ = nullptr;
  QuerySpec spec_;
};

class CollectionReference : public Query {
 public:
  CollectionReference() = default;

  const QString& path() const { return spec_.collectionPath; }
  QString id() const { return paths::lastSegment(spec_.collectionPath); }
  // The document this collection is nested under, if any.
  std::optional<DocumentReference> parent() const;

  // A reference with a new 20-character id; nothing is written.
  DocumentReference doc() const;
  // The document `id` of this collection; throws FirestoreException("invalid-argument") for a bad id.
  DocumentReference doc(const QString& id) const;
  // Writes `data` as a new document under a new id and gives its reference.
  QCoro::Task<DocumentReference> add(Map data) const;

 private:
  friend class Firestore;
  friend class DocumentReference;
  CollectionReference(Firestore* fs, QString path);
};

// A transaction handle. Reads go through `get` and must all come before the first write; writes are buffered
// and committed together when the transaction function completes.
class Transaction {
 public:
  virtual ~Transaction() = default;

  // Fails with "invalid-argument" once a write has been buffered.
  QCoro::Task<DocumentSnapshot> get(const DocumentReference& ref);
  Transaction& set(const DocumentReference& ref, Map data, SetOptions options = {});
  Transaction& update(const DocumentReference& ref, Map data);
  Transaction& remove(const DocumentReference& ref);

  const std::vector<Write>& writes() const { return writes_; }
  void addWrite(Write w) { writes_.push_back(std::move(w)); }

  // Backend side. `commit` stores the buffered writes together, or throws "aborted" when a document read
  // through this handle changed since (the caller then runs the function again).
  virtual QCoro::Task<DocumentSnapshot> read(const QString& path) = 0;
  virtual QCoro::Task<void> commit() = 0;
  virtual void rollback() {}

 private:
  std::vector<Write> writes_;
};

namespace detail {
template <typename T>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
  using type = T;
};
}  // namespace detail

class Firestore {
 public:
  static constexpr int kMaxTransactionAttempts = 5;

  virtual ~Firestore() = default;

  // A collection by path: "templates" or "templates/abc/versions".
  CollectionReference collection(const QString& path);
  // A document by path: "templates/abc".
  DocumentReference doc(const QString& path);

  // Runs `fn(Transaction&)`, a coroutine returning QCoro::Task<R>, and commits its writes together. When a
  // document it read changed before the commit, runs it again, at most kMaxTransactionAttempts times in all,
  // then fails with "aborted". An exception from `fn` stores nothing and reaches the caller unchanged. The
  // function's value is the transaction's value (given once the commit succeeded).
  template <typename F>
  auto runTransaction(F fn) -> std::invoke_result_t<F&, Transaction&>;

  // Backend primitives, called by the reference classes. Each write list is stored atomically.
  virtual QCoro::Task<DocumentSnapshot> getDocument(const QString& path) = 0;
  virtual QCoro::Task<void> commit(std::vector<Write> writes) = 0;
  virtual QCoro::Task<QuerySnapshot> runQuery(QuerySpec querySpec) = 0;
  virtual ListenerRegistration listen(QuerySpec querySpec, SnapshotCallback onNext,
                                      ErrorCallback onError) = 0;
  virtual QCoro::Task<std::unique_ptr<Transaction>> beginTransaction() = 0;
  // Waits before the transaction function runs again after its attempt `attempt` (1 for the first) met a
  // conflicting write. A backend waits on its own scheduler; this one does not wait.
  virtual QCoro::Task<void> pauseBeforeRetry(int attempt);

 protected:
  QCoro::Task<void> runTransactionBody(std::function<QCoro::Task<void>(Transaction&)> body);
};

template <typename F>
auto Firestore::runTransaction(F fn) -> std::invoke_result_t<F&, Transaction&> {
  using R = typename detail::TaskValue<std::invoke_result_t<F&, Transaction&>>::type;
  if constexpr (std::is_void_v<R>) {
    std::function<QCoro::Task<void>(Transaction&)> body = [&fn](Transaction& tx) -> QCoro::Task<void> {
      co_await fn(tx);
    };
    co_await runTransactionBody(std::move(body));
  } else {
    std::optional<R> result;
    std::function<QCoro::Task<void>(Transaction&)> body = [&fn,
                                                           &result](Transaction& tx) -> QCoro::Task<void> {
      result.reset();
      result.emplace(co_await fn(tx));
    };
    co_await runTransactionBody(std::move(body));
    co_return std::move(*result);
  }
}

}  // namespace firestore
