#pragma once

// One use of a connection's prepared statement: bound, stepped through, and reset with its bindings cleared
// when it goes out of scope, so the prepared statement is ready for its next use.
#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include "platform/firebase/sqlite/connection.h"
#include "platform/firebase/sqlite/value.h"

namespace sqlite {

class Statement {
 public:
  // A statement built at run time.
  Statement(Connection& c, const std::string& sql) : c_(c), st_(c.prepared(sql)) {}
  // A statement written in the code.
  template <std::size_t N>
  Statement(Connection& c, const char (&sql)[N]) : c_(c), st_(c.prepared(sql)) {}
  ~Statement() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, const Value& v);
  Statement& bind(int i, const QString& s) { return bind(i, s.toUtf8(), true); }
  // NULL for nothing.
  Statement& bind(int i, const std::optional<QString>& s);
  Statement& bind(int i, std::int64_t n) {
    const int rc = sqlite3_bind_int64(st_, i, n);
    if (rc != SQLITE_OK) c_.fail(rc, QStringLiteral("binding a value"));
    return *this;
  }
  Statement& bind(int i, const QByteArray& b) { return bind(i, b, false); }

  // True for a row, false when done. Throws Busy for a locked file.
  bool step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.fail(rc, QStringLiteral("running a statement"));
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
  std::optional<QString> optionalText(int col) const {
    if (isNull(col)) return std::nullopt;
    return text(col);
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
  // Text (UTF-8) or a blob. The bytes are kept here until the statement is reset, so SQLite need not copy
  // them.
  Statement& bind(int i, const QByteArray& bytes, bool text);

  Connection& c_;
  sqlite3_stmt* st_ = nullptr;
  std::array<QByteArray, 8> kept_;  // parameters 1 to 8; destroyed after the reset in ~Statement
};

// Runs a statement written in the code, through the connection's prepared statements.
template <std::size_t N>
void exec(Connection& c, const char (&sql)[N]) {
  Statement(c, sql).run();
}

}  // namespace sqlite
