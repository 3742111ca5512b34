/*
 * Turns the store's value-like references, queries and transactions into calls on the primitives a
 * backend implements. Paths, ids, keys and values are checked first, and a refusal is thrown as
 * "invalid-argument" before the backend is called. Writes take one form, a list of Write entries:
 * a reference commits a list of one, while a transaction buffers its entries until
 * runTransactionBody commits them. References and queries share only a bare Firestore pointer, so
 * the store must outlive them. Coroutines copy what they need out of the object before they
 * suspend, because that object may be a temporary.
 */
#include "platform/firebase/firestore.h"

#include <QRandomGenerator>

namespace firestore {

// The base class is built first, so what() gets its copy of the message before the member
// initialiser moves the string away.
FirestoreException::FirestoreException(QString code, QString message)
    : std::runtime_error(message.toStdString()), code_(std::move(code)), message_(std::move(message)) {}

ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& o) noexcept {
  // Without this test a self-move would stop the live query and leave the registration empty.
  if (this != &o) {
    // The listener held so far is stopped before the new one is taken over. The exchange then
    // empties the source, so its destructor cannot stop the listener that has moved here.
    remove();
    remover_ = std::exchange(o.remover_, nullptr);
  }
  return *this;
}

void ListenerRegistration::remove() {
  // The remover is taken out of the field before it runs, so a second call, or a call made from
  // inside the remover itself, finds nothing to do.
  if (auto r = std::exchange(remover_, nullptr)) r();
}

namespace paths {

namespace {
[[noreturn]] void invalid(const QString& message) {
  throw FirestoreException(code::kInvalidArgument, message);
}

// Empty segments are kept by the split and then refused by checkId, so "/a", "a/" and "a//b" all
// fail. The whole-path test comes first to give an empty path its own message.
QStringList split(const QString& path, const char* what) {
  if (path.isEmpty()) invalid(QStringLiteral("A %1 path must not be empty.").arg(QLatin1String(what)));
  QStringList segments = path.split(QLatin1Char('/'));
  for (const auto& s : segments) checkId(s, what);
  return segments;
}
}  // namespace

// The "/" test matters to callers that append a single id: doc("a/b") on collection "c" would
// otherwise give "c/a/b", whose three segments make it a collection path. `what` is only the word
// put into the message.
void checkId(const QString& id, const char* what) {
  if (id.isEmpty()) invalid(QStringLiteral("A %1 id must not be empty.").arg(QLatin1String(what)));
  if (id.contains(QLatin1Char('/')))
    invalid(QStringLiteral("A %1 id must not contain \"/\": \"%2\".").arg(QLatin1String(what), id));
  if (id.contains(QChar(0)))
    invalid(QStringLiteral("A %1 id must not contain the NUL character.").arg(QLatin1String(what)));
  if (!id.isValidUtf16())
    invalid(QStringLiteral("A %1 id must be valid text (it holds a lone UTF-16 surrogate).")
                .arg(QLatin1String(what)));
  if (id == QLatin1String(".") || id == QLatin1String(".."))
    invalid(QStringLiteral("\"%2\" is not a valid %1 id.").arg(QLatin1String(what), id));
}

QStringList checkCollectionPath(const QString& path) {
  QStringList segments = split(path, "collection");
  // Collections and documents alternate along a path, so parity tells them apart:
  // "templates/abc/versions" has three segments and passes, "templates/abc" has two and is
  // refused.
  if (segments.size() % 2 != 1)
    invalid(QStringLiteral("\"%1\" is a document path, not a collection path.").arg(path));
  return segments;
}

QStringList checkDocumentPath(const QString& path) {
  QStringList segments = split(path, "document");
  if (segments.size() % 2 != 0)
    invalid(QStringLiteral("\"%1\" is a collection path, not a document path.").arg(path));
  return segments;
}

// A path of one segment gives an empty string, which CollectionReference::parent reads as "top
// level".
QString parentOf(const QString& path) {
  const auto i = path.lastIndexOf(QLatin1Char('/'));
  return i < 0 ? QString() : path.left(i);
}

QString lastSegment(const QString& path) {
  const auto i = path.lastIndexOf(QLatin1Char('/'));
  return i < 0 ? path : path.mid(i + 1);
}

QString newId() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString id;
  id.reserve(20);
  auto* rng = QRandomGenerator::system();
  // bounded(62) yields 0 to 61, the indexes of the 62 letters and digits, so the array's
  // terminating NUL is never picked.
  for (int i = 0; i < 20; ++i) id.append(QLatin1Char(alphabet[rng->bounded(62)]));
  return id;
}

}  // namespace paths

namespace {

[[noreturn]] void invalidData(const QString& message) {
  throw FirestoreException(code::kInvalidArgument, message);
}

void checkText(const QString& text, const QString& key) {
  if (!text.isValidUtf16())
    invalidData(QStringLiteral("The text under key \"%1\" is not valid (it holds a lone UTF-16 surrogate).")
                    .arg(key));
}

// `level` is the nesting level of the container holding `v`: 0 for the document itself.
void checkValue(const Value& v, int level, bool insideList, const QString& key) {
  // The flag is handed down through maps too, so a server timestamp in a map that is itself a list
  // element is refused as well.
  if (v.isServerTimestamp() && insideList)
    invalidData(QStringLiteral("A server timestamp is not supported inside a list (key \"%1\").").arg(key));
  if (v.isString()) checkText(v.asString(), key);
  if (!v.isList() && !v.isMap()) return;
  // Only containers count towards the depth. A map under a top-level key arrives with level 0 and
  // is at level 1; one arriving with level 19 is at level 20 and passes, and the next one inside
  // it is refused. Throwing here also bounds the recursion.
  if (level + 1 > kMaxNestingDepth)
    invalidData(QStringLiteral("Maps and lists are nested deeper than %1 levels (key \"%2\").")
                    .arg(kMaxNestingDepth)
                    .arg(key));
  // List elements have no key of their own, so they keep the list's key for the error messages.
  if (v.isList())
    for (const auto& e : v.asList()) checkValue(e, level + 1, true, key);
  else
    for (const auto& [k, e] : v.asMap()) {
      if (k.isEmpty()) invalidData(QStringLiteral("A key must not be empty."));
      if (!k.isValidUtf16())
        invalidData(QStringLiteral("A key is not valid text (it holds a lone UTF-16 surrogate)."));
      checkValue(e, level + 1, insideList, k);
    }
}

// Gives the UTF-8 length plus one. "é" is one unit below 0x800 and counts 2 + 1 = 3; a character
// outside the basic plane is two surrogates of 2 each, so 4 + 1 = 5.
std::int64_t textSize(const QString& s) {
  // UTF-8 length without building the bytes: 1, 2 or 3 bytes per unit, 4 per surrogate pair.
  std::int64_t n = 0;
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    n += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
  }
  return n + 1;
}

// Containers add nothing for themselves: ["a", true] is (1 + 1) + 1 = 3, and an empty map is 0.
// The recursion has no depth test of its own, so the value must already be within the nesting
// limit.
std::int64_t valueSize(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
      return 1;
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::Timestamp:
    case Value::Kind::ServerTimestamp:
      return 8;
    case Value::Kind::String:
      return textSize(v.asString());
    case Value::Kind::List: {
      std::int64_t n = 0;
      for (const auto& e : v.asList()) n += valueSize(e);
      return n;
    }
    case Value::Kind::Map: {
      std::int64_t n = 0;
      for (const auto& [k, e] : v.asMap()) n += textSize(k) + valueSize(e);
      return n;
    }
  }
  return 0;
}

}  // namespace

// For path "users/ab" and data {"n": 1}: 48 fixed, 8 + 1 for the path, 1 + 1 for the key and 8 for
// the number, 67 in all. The result is only a count; comparing it with kMaxDocumentSize is left to
// the caller.
std::int64_t documentSize(const QString& path, const Map& data) {
  // Each segment of the path counts its bytes plus one; over the whole path that is the path's own size,
  // the separators standing for those ones.
  return 16 + 32 + textSize(path) + valueSize(Value(data));
}

// Starting at -1 puts the document's own map at level 0, so it uses up none of the allowed
// nesting.
void checkWriteData(const Map& data) { checkValue(Value(data), -1, false, QString()); }

namespace {
void checkData(const Map& data) { checkWriteData(data); }
}  // namespace

// id_ is derived from the member path_, not from the moved-from parameter, which relies on path_
// being declared before id_. The path is not checked here, so callers must pass a valid document
// path.
DocumentReference::DocumentReference(Firestore* fs, QString path)
    : firestore_(fs), path_(std::move(path)), id_(paths::lastSegment(path_)) {}

CollectionReference DocumentReference::parent() const {
  return CollectionReference(firestore_, paths::parentOf(path_));
}

// Only the new id needs checking: an even document path plus one segment is an odd collection
// path.
CollectionReference DocumentReference::collection(const QString& collectionId) const {
  paths::checkId(collectionId, "collection");
  return CollectionReference(firestore_, path_ + QLatin1Char('/') + collectionId);
}

QCoro::Task<DocumentSnapshot> DocumentReference::get() const {
  Firestore* fs = firestore_;
  // getDocument takes the path by reference, so the copy in this coroutine's frame keeps it alive
  // until the read ends, even if the reference object is gone by then.
  const QString path = path_;
  co_return co_await fs->getDocument(path);
}

QCoro::Task<void> DocumentReference::set(Map data, SetOptions options) const {
  Firestore* fs = firestore_;
  std::vector<Write> writes;
  writes.push_back(Write{options.merge ? Write::Kind::Merge : Write::Kind::Set, path_, std::move(data)});
  // `data` has been moved into the write, so the check reads it from there. As this is a
  // coroutine, a refusal reaches the caller through the returned task.
  checkData(writes.front().data);
  co_await fs->commit(std::move(writes));
}

QCoro::Task<void> DocumentReference::update(Map data) const {
  Firestore* fs = firestore_;
  std::vector<Write> writes;
  writes.push_back(Write{Write::Kind::Update, path_, std::move(data)});
  checkData(writes.front().data);
  co_await fs->commit(std::move(writes));
}

QCoro::Task<void> DocumentReference::remove() const {
  Firestore* fs = firestore_;
  std::vector<Write> writes;
  writes.push_back(Write{Write::Kind::Delete, path_, {}});
  co_await fs->commit(std::move(writes));
}

// Returns a changed copy and leaves this query as it was, as the other builders do. Filters
// accumulate, so a second call adds a condition and does not replace the first.
Query Query::where(const QString& field, Value value) const {
  if (field.isEmpty())
    throw FirestoreException(code::kInvalidArgument, QStringLiteral("A filter needs a key."));
  // Needs its own test, since checkWriteData accepts a server timestamp directly under a key and
  // refuses it only inside a list.
  if (value.isServerTimestamp())
    throw FirestoreException(code::kInvalidArgument,
                             QStringLiteral("A server timestamp cannot be a filter value."));
  if (!field.isValidUtf16())
    throw FirestoreException(
        code::kInvalidArgument,
        QStringLiteral("A filter key is not valid text (it holds a lone UTF-16 surrogate)."));
  checkWriteData(Map{{field, value}});  // the same limits as a stored value
  Query q = *this;
  q.spec_.filters.push_back(EqualityFilter{field, std::move(value)});
  return q;
}

Query Query::orderBy(const QString& field, Direction direction) const {
  if (field.isEmpty())
    throw FirestoreException(code::kInvalidArgument, QStringLiteral("An ordering needs a key."));
  if (!field.isValidUtf16())
    throw FirestoreException(
        code::kInvalidArgument,
        QStringLiteral("An ordering key is not valid text (it holds a lone UTF-16 surrogate)."));
  // A second ordering is refused, whereas limit and earlyPage simply replace the earlier number:
  // limit(10).limit(3) keeps 3.
  if (spec_.orderBy)
    throw FirestoreException(code::kInvalidArgument, QStringLiteral("A query orders by one key only."));
  Query q = *this;
  q.spec_.orderBy = OrderBy{field, direction};
  return q;
}

Query Query::limit(int n) const {
  if (n < 1)
    throw FirestoreException(code::kInvalidArgument,
                             QStringLiteral("A query limit must be a positive number."));
  Query q = *this;
  q.spec_.limit = n;
  return q;
}

Query Query::earlyPage(int n) const {
  if (n < 1)
    throw FirestoreException(code::kInvalidArgument,
                             QStringLiteral("An early page must hold a positive number of documents."));
  Query q = *this;
  q.spec_.earlyPage = n;
  return q;
}

QCoro::Task<QuerySnapshot> Query::get() const {
  Firestore* fs = firestore_;
  QuerySpec querySpec = spec_;
  co_return co_await fs->runQuery(std::move(querySpec));
}

// The returned registration owns the listener, so a caller that drops it stops the live query at
// once.
ListenerRegistration Query::addSnapshotListener(SnapshotCallback onNext, ErrorCallback onError) const {
  return firestore_->listen(spec_, std::move(onNext), std::move(onError));
}

// The spec starts with the path alone: no filters, ordering, limit or early page. The path is
// taken as already checked.
CollectionReference::CollectionReference(Firestore* fs, QString path)
    : Query(fs, QuerySpec{std::move(path), {}, {}, {}}) {}

std::optional<DocumentReference> CollectionReference::parent() const {
  const QString p = paths::parentOf(spec_.collectionPath);
  if (p.isEmpty()) return std::nullopt;
  return DocumentReference(firestore_, p);
}

// The generated id holds only letters and digits, so it needs no checkId.
DocumentReference CollectionReference::doc() const {
  return DocumentReference(firestore_, spec_.collectionPath + QLatin1Char('/') + paths::newId());
}

DocumentReference CollectionReference::doc(const QString& id) const {
  paths::checkId(id, "document");
  return DocumentReference(firestore_, spec_.collectionPath + QLatin1Char('/') + id);
}

// The write is a plain Set under a random id, with no lookup of whether that id is in use. The
// reference is handed out only after the commit has succeeded.
QCoro::Task<DocumentReference> CollectionReference::add(Map data) const {
  const DocumentReference ref = doc();
  co_await ref.set(std::move(data));
  co_return ref;
}

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference& ref) {
  if (!writes_.empty())
    throw FirestoreException(code::kInvalidArgument,
                             QStringLiteral("A transaction must make all its reads before its writes."));
  QString path =
      ref.path();  // NOLINT(performance-unnecessary-copy-initialization): kept across the suspension
  co_return co_await read(path);
}

// The check comes before the push, so refused data leaves the buffer as it was. Nothing reaches
// the backend here, and the exception is thrown straight from the call.
Transaction& Transaction::set(const DocumentReference& ref, Map data, SetOptions options) {
  checkData(data);
  writes_.push_back(
      Write{options.merge ? Write::Kind::Merge : Write::Kind::Set, ref.path(), std::move(data)});
  return *this;
}

Transaction& Transaction::update(const DocumentReference& ref, Map data) {
  checkData(data);
  writes_.push_back(Write{Write::Kind::Update, ref.path(), std::move(data)});
  return *this;
}

Transaction& Transaction::remove(const DocumentReference& ref) {
  writes_.push_back(Write{Write::Kind::Delete, ref.path(), {}});
  return *this;
}

CollectionReference Firestore::collection(const QString& path) {
  paths::checkCollectionPath(path);
  return CollectionReference(this, path);
}

DocumentReference Firestore::doc(const QString& path) {
  paths::checkDocumentPath(path);
  return DocumentReference(this, path);
}

// Each attempt begins a new transaction, so reads and buffered writes start afresh. `body` may run
// up to five times, so whatever it does outside the transaction can be repeated.
QCoro::Task<void> Firestore::runTransactionBody(std::function<QCoro::Task<void>(Transaction&)> body) {
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<Transaction> tx = co_await beginTransaction();
    std::exception_ptr failure;
    try {
      co_await body(*tx);
    } catch (...) {
      failure = std::current_exception();
    }
    // Only the commit's outcome can lead to a retry: even an "aborted" thrown by the function
    // itself ends the loop here.
    if (failure) {
      // The function's own error ends the transaction; its writes are dropped and it is not run again.
      tx->rollback();
      std::rethrow_exception(failure);
    }
    try {
      co_await tx->commit();
      co_return;
    } catch (const FirestoreException& e) {
      tx->rollback();
      // Codes other than "aborted" leave at once unchanged. With a limit of 5, aborted attempts 1
      // to 4 go on to the pause, and the fifth throws "aborted" again with the attempt count and
      // the last message.
      if (e.code() != QLatin1String(code::kAborted)) throw;
      if (attempt >= kMaxTransactionAttempts)
        throw FirestoreException(
            code::kAborted,
            QStringLiteral("The transaction failed after %1 attempts: %2").arg(attempt).arg(e.message()));
    }
    co_await pauseBeforeRetry(attempt);  // outside the handler: a coroutine cannot wait inside one
  }
}

QCoro::Task<void> Firestore::pauseBeforeRetry(int) { co_return; }

}  // namespace firestore
