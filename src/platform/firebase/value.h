#pragma once

// The value type of stored documents, shaped after Cloud Firestore's: text, whole and floating-point numbers
// kept distinct (8 and 8.0 differ), bool, list, map (keys keep their insertion order), timestamp, null, and
// the server-timestamp placeholder that only a write may carry. Values are immutable; copies share storage.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>

#include "platform/time/clock.h"

namespace firestore {

// A point in time with nanoseconds, as the store keeps it.
struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;  // 0..999'999'999

  static Timestamp fromInstant(timekit::Instant t);
  static Timestamp fromDateTime(const QDateTime& dt);
  timekit::Instant toInstant() const;  // nanoseconds truncated to microseconds
  QDateTime toDateTime() const;        // UTC, milliseconds
  QDateTime toLocalDateTime() const;   // the machine's local time, milliseconds

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// The error a record parser raises when a document lacks a required key or holds a value of another type.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Value;
class Map;
using List = std::vector<Value>;

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Double, Timestamp, String, List, Map, ServerTimestamp };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b);
  Value(int i);
  Value(std::int64_t i);
  Value(double d);
  Value(Timestamp t);
  Value(QString s);
  Value(const char* utf8);
  Value(List list);
  Value(Map map);

  // The placeholder that the store replaces by its own time when it commits the write.
  static Value serverTimestamp();

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isInteger() const { return kind_ == Kind::Integer; }
  bool isDouble() const { return kind_ == Kind::Double; }
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isTimestamp() const { return kind_ == Kind::Timestamp; }
  bool isString() const { return kind_ == Kind::String; }
  bool isList() const { return kind_ == Kind::List; }
  bool isMap() const { return kind_ == Kind::Map; }
  bool isServerTimestamp() const { return kind_ == Kind::ServerTimestamp; }

  // Typed access; each throws TypeError for a value of another kind.
  bool asBool() const;
  std::int64_t asInteger() const;
  double asDouble() const;  // a double only; see asNumber for either kind
  double asNumber() const;  // a whole or floating-point number, as a double
  Timestamp asTimestamp() const;
  const QString& asString() const;
  const List& asList() const;
  const Map& asMap() const;

  // A short name of the kind, for messages: "null", "bool", "int", "double", "timestamp", "string", "list",
  // "map", "serverTimestamp".
  static const char* kindName(Kind k);
  const char* kindName() const { return kindName(kind_); }

  // Strict equality: same kind and same value (8 != 8.0; maps compare keys in order). NaN equals NaN here,
  // so a document compares equal to itself.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::int64_t int_ = 0;
  double double_ = 0;
  Timestamp timestamp_{};
  // Text, list and map live behind a shared pointer so copies are cheap and the type can nest.
  std::shared_ptr<const QString> string_;
  std::shared_ptr<const List> list_;
  std::shared_ptr<const Map> map_;
};

// A map of keys to values that keeps the keys' insertion order. Setting an existing key replaces its value
// in place. Copies share their entries until one of them changes (copying a document is cheap); a map with
// many keys also keeps a hash of its keys, so finding or setting a key costs the same however large it is.
class Map {
 public:
  using Entry = std::pair<QString, Value>;

  Map() = default;
  Map(std::initializer_list<Entry> entries);

  bool contains(const QString& key) const { return find(key) != nullptr; }
  // The value under `key`, or nullptr.
  const Value* find(const QString& key) const;
  // The value under `key`, or null when absent.
  Value value(const QString& key) const;
  void set(const QString& key, Value v);
  bool remove(const QString& key);
  // Makes room for `n` entries (a decoder that knows the count).
  void reserve(qsizetype n);

  qsizetype size() const { return d_ ? static_cast<qsizetype>(d_->entries.size()) : 0; }
  bool isEmpty() const { return size() == 0; }
  const std::vector<Entry>& entries() const { return d_ ? d_->entries : emptyEntries(); }
  std::vector<Entry>::const_iterator begin() const { return entries().begin(); }
  std::vector<Entry>::const_iterator end() const { return entries().end(); }
  QStringList keys() const;

  // Reading helpers for record parsers. `require*` throw TypeError when the key is absent or null or holds
  // another kind; `optional*` give nullopt for an absent or null key and throw TypeError for another kind.
  const QString& requireString(const QString& key) const;
  std::int64_t requireInteger(const QString& key) const;
  bool requireBool(const QString& key) const;
  Timestamp requireTimestamp(const QString& key) const;
  const List& requireList(const QString& key) const;
  const Map& requireMap(const QString& key) const;
  std::optional<QString> optionalString(const QString& key) const;
  std::optional<std::int64_t> optionalInteger(const QString& key) const;
  std::optional<double> optionalNumber(const QString& key) const;  // whole or floating-point, as double
  std::optional<bool> optionalBool(const QString& key) const;
  std::optional<Timestamp> optionalTimestamp(const QString& key) const;
  std::optional<List> optionalList(const QString& key) const;
  std::optional<Map> optionalMap(const QString& key) const;

  // Checks the kinds of the audit keys that soft-deleted records carry but do not keep: "criado_em" and
  // "deletado_em" timestamps, "criado_por" and "deletado_por" texts, each optional.
  void checkAuditKeys() const;

  friend bool operator==(const Map& a, const Map& b) { return a.d_ == b.d_ || a.entries() == b.entries(); }

 private:
  // Below this many keys a linear search is faster than hashing.
  static constexpr std::size_t kIndexFrom = 16;
  struct Data {
    std::vector<Entry> entries;
    std::unordered_map<QString, std::size_t> index;  // key -> position; filled from kIndexFrom keys on
  };
  static const std::vector<Entry>& emptyEntries();
  // The entries, unshared, ready to change.
  Data& mutableData();
  std::shared_ptr<Data> d_;
};

// Debug text of a value (JSON-like), for messages and test output.
QString debugString(const Value& v);

}  // namespace firestore
