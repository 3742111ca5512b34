#pragma once

// One SQLite connection (RAII) with its prepared statements. Values reach SQL only through Statement's
// bind(); every failure is turned into the owner's own exception by the `Failure` it gives, except a locked
// file, which is always `Busy`: the owner rolls its unit of work back and runs it again later, on its own
// timers, since the connection never waits inside SQLite unless told to (waitWhenBusy, for a connection of
// its own on a worker thread, where a wait blocks nobody).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// Another connection holds the lock a statement needs.
struct Busy {};

// SQLITE_BUSY and SQLITE_LOCKED, with or without an extended code.
bool isBusy(int rc);

class Connection {
 public:
  // Throws the owner's exception for SQLite's code `rc` met while `doing` something; `db` may be null.
  using Failure = std::function<void(sqlite3* db, int rc, const QString& doing)>;

  explicit Connection(Failure onFailure);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `file` (a name encoded for the file system) with SQLite's `flags` (SQLITE_OPEN_READONLY for a
  // reader that must never write), extended result codes on and no busy wait. Returns SQLite's code; after a
  // failure the handle stays until close() for its message.
  int open(const QByteArray& file, int flags);
  void close();

  // Waits up to `timeout` for another connection's lock before a statement meets a busy file (then Busy as
  // ever).
  void waitWhenBusy(std::chrono::milliseconds timeout);
  // Closing leaves the write-ahead log as it is instead of moving it into the file: for a connection that
  // reads a file that may be damaged.
  void keepLogOnClose();

  // The handle, for what the layer does not wrap (the backup API, SQLite's message of a failure).
  sqlite3* handle() const { return db_; }
  bool isOpen() const { return db_ != nullptr; }
  // An explicit transaction is open.
  bool inTransaction() const;
  // Rows the last INSERT, UPDATE or DELETE changed.
  int changes() const;
  // The file's data version as this connection's pager last saw it: it changes whenever any connection,
  // this one included, commits to the file, and is brought up to date when a transaction starts. Nothing
  // when SQLite cannot tell.
  std::optional<std::uint32_t> fileVersion() const;

  // Throws Busy for a locked file, else the owner's exception; never returns.
  [[noreturn]] void fail(int rc, const QString& doing) const;

  // The prepared statement of `sql`, made at its first use and kept until close().
  sqlite3_stmt* prepared(const std::string& sql);
  // The same for a statement written in the code (a string literal, which lives as long as the program): kept
  // by the address of its text, so no copy and no hashing of the text on every use.
  template <std::size_t N>
  sqlite3_stmt* prepared(const char (&sql)[N]) {
    auto it = literalStatements_.find(sql);
    if (it == literalStatements_.end()) it = literalStatements_.emplace(sql, prepare(sql)).first;
    return it->second;
  }

  // Runs `sql`, which may hold several statements, without keeping them prepared.
  void execScript(const char* sql);
  // Runs `sql` and ignores its outcome: a rollback or commit on the way out, where nothing more can be done.
  void execQuietly(const char* sql);

 private:
  sqlite3_stmt* prepare(const char* sql);

  sqlite3* db_ = nullptr;
  Failure onFailure_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::unordered_map<const char*, sqlite3_stmt*> literalStatements_;
};

}  // namespace sqlite
