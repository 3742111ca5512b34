/*
 * Binds values to the parameters of a prepared statement, numbered from 1. Text and blobs from the
 * other overloads end in the last one, which decides who holds the bytes while SQLite uses them. A
 * refused bind throws through Connection::fail; otherwise the statement is returned, so binds can
 * be chained.
 */
#include "platform/firebase/sqlite/statement.h"

#include <variant>

namespace sqlite {

Statement& Statement::bind(int i, const Value& v) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(v))
    rc = sqlite3_bind_null(st_, i);
  else if (auto* n = std::get_if<std::int64_t>(&v))
    rc = sqlite3_bind_int64(st_, i, *n);
  else if (auto* d = std::get_if<double>(&v))
    rc = sqlite3_bind_double(st_, i, *d);
  else if (auto* t = std::get_if<Text>(&v))
    return bind(i, t->utf8, true);
  else
    return bind(i, std::get<QByteArray>(v), false);
  if (rc != SQLITE_OK) c_.fail(rc, QStringLiteral("binding a value"));
  return *this;
}

Statement& Statement::bind(int i, const std::optional<QString>& s) {
  if (s) return bind(i, *s);
  const int rc = sqlite3_bind_null(st_, i);
  if (rc != SQLITE_OK) c_.fail(rc, QStringLiteral("binding a value"));
  return *this;
}

Statement& Statement::bind(int i, const QByteArray& bytes, bool text) {
  const char* data = bytes.constData();
  sqlite3_destructor_type keep = SQLITE_TRANSIENT;
  // Parameter 3 uses kept_[2]; parameter 9 has no slot, so SQLITE_TRANSIENT makes SQLite take its
  // own copy.
  if (i >= 1 && i <= static_cast<int>(kept_.size())) {
    kept_[static_cast<std::size_t>(i - 1)] = bytes;
    // Points into the kept array, because the caller's may be a temporary that is gone before
    // step().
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
  if (rc != SQLITE_OK) c_.fail(rc, QStringLiteral("binding a value"));
  return *this;
}

}  // namespace sqlite
