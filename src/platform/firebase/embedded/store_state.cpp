#include "platform/firebase/embedded/store_state.h"

#include <sqlite3.h>

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>

#include "platform/files/private_files.h"
#include "platform/firebase/embedded/document_codec.h"

namespace firestore {

namespace embedded {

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

QCoro::Task<void> watchCheck(std::weak_ptr<EmbeddedFirestore::State> weak, QFuture<CheckResult> future) {
  const CheckResult result = co_await future;
  if (auto self = weak.lock(); self && self->checking) self->checkFinished(result);
}

}  // namespace embedded

using namespace embedded;
using State = EmbeddedFirestore::State;

State::State(EmbeddedOptions o)
    : options(std::move(o)),
      clock(options.clock ? *options.clock : timekit::SystemClock::instance()),
      scheduler(options.scheduler ? *options.scheduler : timekit::QtScheduler::instance()) {}

State::WriteTxn State::beginWrite(bool held) {
  if (held) {
    exec("DELETE FROM fs_changes WHERE 0");  // a write that changes nothing takes the write lock
    return WriteTxn(db, WriteTxn::Adopt{});
  }
  return WriteTxn(db);
}

// Damage met by any statement counts as found, as the check's would: nothing more is written to the file.
FirestoreException State::error(int rc, const QString& doing) const {
  FirestoreException e = sqlError(db.handle(), rc, file(), doing);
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

// Opens the read transaction a store transaction's reads and commit share.
void State::holdRead(const void* owner) {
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
void State::releaseHeld() {
  if (!heldBy) return;
  heldBy = nullptr;
  if (db.inTransaction()) db.execQuietly("ROLLBACK");
}

void State::checkOpen() const {
  if (closed) throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
  if (damage) throw *damage;
}

// Called before anything is written to the file.
void State::requireChecked() const {
  if (damage) throw *damage;
  if (checking) throw CheckPending{};
}

// Waits until the check has finished.
QCoro::Task<void> State::waitForCheck() {
  if (checking) co_await watchCheck(weak_from_this(), *checking);
}

// Takes the check's result: on damage every live query ends with it and every later operation fails.
void State::checkFinished(const CheckResult& result) {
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

// Opens the connection; true when the file already held something, which must then be checked.
bool State::openConnection() {
  if (file().isEmpty())
    throw FirestoreException(code::kInvalidArgument, QStringLiteral("No database file was given."));
  const QFileInfo info(file());
  const bool existing = info.exists() && info.size() > 0;
  // SQLite opens no longer path (its log's name adds four bytes); nothing is made for one.
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs && QFile::encodeName(info.absoluteFilePath()).size() + 4 > vfs->mxPathname)
    throw FirestoreException(code::kUnavailable,
                             QStringLiteral("The database file %1 cannot be used: its path is longer than "
                                            "the %2 bytes SQLite opens.")
                                 .arg(file())
                                 .arg(vfs->mxPathname - 4));
  QString why;
  if (!privatefiles::ensurePrivateFolder(info.absolutePath(), &why) ||
      !privatefiles::ensurePrivateFile(file(), &why))
    throw FirestoreException(
        code::kUnavailable, QStringLiteral("The database file %1 cannot be created: %2.").arg(file(), why));
  const QByteArray name = QFile::encodeName(file());
  const int rc = db.open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (rc != SQLITE_OK) {
    FirestoreException e = sqlError(db.handle(), rc, file(), QStringLiteral("opening it"));
    db.close();
    throw e;
  }
  // SQLite opens a file it may not write for reading only, without a word; every save would then fail.
  if (sqlite3_db_readonly(db.handle(), "main") == 1) {
    db.close();
    throw sqlError(nullptr, SQLITE_READONLY, file(), QStringLiteral("opening it"));
  }
  return existing;
}

// Once the file is known to be the store's own: SQLite gives its side files the mode of the database file,
// and ones left looser by an older version are narrowed, as are the file and its folder.
void State::narrowOwnFiles() {
  for (const char* suffix : {"", "-wal", "-shm"})
    privatefiles::narrowIfPresent(file() + QLatin1String(suffix));
  privatefiles::narrowIfPresent(QFileInfo(file()).absolutePath());
}

void State::throwIfDamaged(const CheckResult& check) const {
  if (check.damaged) throw damaged(file(), check.detail);
  if (check.rc == SQLITE_OK) return;
  if (sqlite::isBusy(check.rc))
    throw FirestoreException(
        code::kUnavailable,
        QStringLiteral("The database file %1 stayed locked by another program. Try again.").arg(file()));
  throw sqlError(nullptr, check.rc, file(), QStringLiteral("checking it"));
}

Map State::decode(const std::optional<QByteArray>& blob, const QString& path) {
  if (!blob)
    throw FirestoreException(code::kDataLoss,
                             QStringLiteral("The stored document %1 cannot be read: its data is not a "
                                            "stored document.")
                                 .arg(path));
  return embedded::decodeDocument(*blob, path);
}

std::optional<State::StoredDoc> State::readStored(const QString& path) {
  Stmt st(db, "SELECT data, version FROM fs_documents WHERE path = ?1");
  st.bind(1, path);
  if (!st.step()) return std::nullopt;
  return StoredDoc{decode(st.blobOnly(0), path), st.integer(1)};
}

DocumentSnapshot State::readDocument(const QString& path, std::int64_t* version) {
  std::optional<StoredDoc> row = readStored(path);
  if (version) *version = row ? row->version : 0;
  DocumentSnapshot snap;
  snap.id = paths::lastSegment(path);
  snap.path = path;
  snap.exists = row.has_value();
  if (row) snap.data = std::move(row->data);
  return snap;
}

void State::close() {
  releaseHeld();
  closed = true;
  // A build still running stops without writing; nothing is written to the file once the store is closed.
  for (auto& [key, b] : building) b.cancelled->store(true);
  for (auto& [key, b] : building) b.done.waitForFinished();
  building.clear();
  waitingForIndex.clear();
  listeners.clear();
  if (pollTimer) scheduler.cancel(*pollTimer);
  pollTimer.reset();
  writeWatch.reset();
  context.reset();
}

}  // namespace firestore
