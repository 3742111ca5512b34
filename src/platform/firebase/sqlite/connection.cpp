/*
 * Owns one SQLite handle, keeps its prepared statements and turns result codes into exceptions.
 * Both caches, one keyed by SQL text and one by literal address, fill through prepare() and are
 * emptied by close(), so a pointer from prepared() must not be used after close() or another
 * open(). Failures in prepare() and execScript() go through fail(), whereas open() returns its
 * code and execQuietly() drops it.
 */
#include "platform/firebase/sqlite/connection.h"

#include <sqlite3.h>

#include <stdexcept>

namespace sqlite {

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff gives 5, SQLITE_BUSY.
bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

Connection::Connection(Failure onFailure) : onFailure_(std::move(onFailure)) {}

Connection::~Connection() { close(); }

int Connection::open(const QByteArray& file, int flags) {
  close();
  const int rc = sqlite3_open_v2(file.constData(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 0);  // never wait inside SQLite: a busy file is retried on a timer instead
  return rc;
}

void Connection::waitWhenBusy(std::chrono::milliseconds timeout) {
  if (db_) sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

void Connection::keepLogOnClose() {
  if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Connection::close() {
  // Finalized before the handle closes, since sqlite3_close_v2 keeps a connection alive while it
  // still has statements.
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  for (auto& [sql, st] : literalStatements_) sqlite3_finalize(st);
  statements_.clear();
  literalStatements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Autocommit is off from BEGIN until COMMIT or ROLLBACK, and comes back on when SQLite rolls back
// by itself after an error.
bool Connection::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

int Connection::changes() const { return sqlite3_changes(db_); }

std::optional<std::uint32_t> Connection::fileVersion() const {
  unsigned int v = 0;
  if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &v) != SQLITE_OK)
    return std::nullopt;
  return v;
}

void Connection::fail(int rc, const QString& doing) const {
  if (isBusy(rc)) throw Busy{};
  if (onFailure_) onFailure_(db_, rc, doing);
  // An owner's Failure always throws; this only keeps a broken one from going on as if nothing failed.
  throw std::runtime_error(std::string("SQLite failed: ") + sqlite3_errstr(rc));
}

sqlite3_stmt* Connection::prepared(const std::string& sql) {
  auto it = statements_.find(sql);
  // prepare() runs before emplace, so a throw leaves no null entry in the cache.
  if (it == statements_.end()) it = statements_.emplace(sql, prepare(sql.c_str())).first;
  return it->second;
}

sqlite3_stmt* Connection::prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) fail(rc, QStringLiteral("preparing a statement"));
  return st;
}

void Connection::execScript(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, QStringLiteral("running a statement"));
}

void Connection::execQuietly(const char* sql) {
  if (db_) sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

}  // namespace sqlite
