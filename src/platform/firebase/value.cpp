/*
 * Builds, compares, reads and prints document values. A Value is a kind tag with one meaningful
 * payload, and each typed accessor checks the tag before touching that payload. A Map keeps its
 * entries in a vector behind a shared pointer; every change first goes through mutableData, which
 * detaches the entries from other copies, and from kIndexFrom keys on a hash index must match the
 * vector's positions. The require and optional readers look keys up through present and report a
 * mismatch through wrongKey, which names the key.
 */
#include "platform/firebase/value.h"

#include <cmath>

#include <QStringList>

namespace firestore {

namespace {

[[noreturn]] void wrongKind(const Value& v, const char* wanted) {
  throw TypeError(std::string("expected ") + wanted + ", found " + v.kindName());
}

// A null `v` means the key is absent and reads "nothing", while a stored null reads "null", so the
// message tells the two apart.
[[noreturn]] void wrongKey(const QString& key, const Value* v, const char* wanted) {
  const std::string found = v ? v->kindName() : "nothing";
  throw TypeError("key \"" + key.toStdString() + "\": expected " + wanted + ", found " + found);
}

// Folds a stored null into absence, which is why the optional readers return nullopt for both and
// the require readers refuse both.
const Value* present(const Map& m, const QString& key) {
  const Value* v = m.find(key);
  return (v && !v->isNull()) ? v : nullptr;
}

}  // namespace

Timestamp Timestamp::fromInstant(timekit::Instant t) {
  const std::int64_t us = timekit::microsSinceEpoch(t);
  std::int64_t s = us / 1'000'000;
  std::int64_t rem = us % 1'000'000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder; borrowing one
  // second keeps nanoseconds non-negative. For -1 µs, s = 0 and rem = -1 become s = -1 and rem =
  // 999'999, giving 999'999'000 ns.
  if (rem < 0) {
    rem += 1'000'000;
    --s;
  }
  return Timestamp{s, static_cast<std::int32_t>(rem * 1000)};
}

Timestamp Timestamp::fromDateTime(const QDateTime& dt) { return fromInstant(timekit::fromDateTime(dt)); }

timekit::Instant Timestamp::toInstant() const {
  // Nanoseconds are non-negative, so dropping the part below a microsecond moves the time earlier,
  // also before 1970. The product needs seconds of moderate size: at the year 9999 it is about
  // 2.5e17, within the 64-bit limit of about 9.2e18.
  return timekit::fromMicrosSinceEpoch(seconds * 1'000'000 + nanoseconds / 1000);
}

QDateTime Timestamp::toDateTime() const { return timekit::toDateTime(toInstant()); }

QDateTime Timestamp::toLocalDateTime() const { return toDateTime().toLocalTime(); }

Value::Value(bool b) : kind_(Kind::Bool), bool_(b) {}
Value::Value(int i) : kind_(Kind::Integer), int_(i) {}
Value::Value(std::int64_t i) : kind_(Kind::Integer), int_(i) {}
Value::Value(double d) : kind_(Kind::Double), double_(d) {}
Value::Value(Timestamp t) : kind_(Kind::Timestamp), timestamp_(t) {}
Value::Value(QString s) : kind_(Kind::String), string_(std::make_shared<const QString>(std::move(s))) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a standard conversion and outranks the one to QString.
Value::Value(const char* utf8) : Value(QString::fromUtf8(utf8)) {}
// The payload is const once built, so copies of a Value can share it with no copy-on-write step.
Value::Value(List list) : kind_(Kind::List), list_(std::make_shared<const List>(std::move(list))) {}
Value::Value(Map map) : kind_(Kind::Map), map_(std::make_shared<const Map>(std::move(map))) {}

Value Value::serverTimestamp() {
  Value v;
  v.kind_ = Kind::ServerTimestamp;
  return v;
}

bool Value::asBool() const {
  if (!isBool()) wrongKind(*this, "bool");
  return bool_;
}

std::int64_t Value::asInteger() const {
  if (!isInteger()) wrongKind(*this, "int");
  return int_;
}

double Value::asDouble() const {
  if (!isDouble()) wrongKind(*this, "double");
  return double_;
}

double Value::asNumber() const {
  // Whole numbers beyond 2^53 may round: 9'007'199'254'740'993 comes back as
  // 9'007'199'254'740'992.
  if (isInteger()) return static_cast<double>(int_);
  if (!isDouble()) wrongKind(*this, "number");
  return double_;
}

Timestamp Value::asTimestamp() const {
  if (!isTimestamp()) wrongKind(*this, "timestamp");
  return timestamp_;
}

// The reference points into the shared payload, so it stays valid only while some Value still
// holds that payload; the same goes for asList and asMap.
const QString& Value::asString() const {
  if (!isString()) wrongKind(*this, "string");
  return *string_;
}

const List& Value::asList() const {
  if (!isList()) wrongKind(*this, "list");
  return *list_;
}

const Map& Value::asMap() const {
  if (!isMap()) wrongKind(*this, "map");
  return *map_;
}

const char* Value::kindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Integer:
      return "int";
    case Kind::Double:
      return "double";
    case Kind::Timestamp:
      return "timestamp";
    case Kind::String:
      return "string";
    case Kind::List:
      return "list";
    case Kind::Map:
      return "map";
    case Kind::ServerTimestamp:
      return "serverTimestamp";
  }
  return "unknown";
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null:
    case Value::Kind::ServerTimestamp:
      return true;
    case Value::Kind::Bool:
      return a.bool_ == b.bool_;
    case Value::Kind::Integer:
      return a.int_ == b.int_;
    case Value::Kind::Double:
      // NaN differs from itself under ==, so two NaNs need their own test.
      return a.double_ == b.double_ || (std::isnan(a.double_) && std::isnan(b.double_));
    case Value::Kind::Timestamp:
      return a.timestamp_ == b.timestamp_;
    case Value::Kind::String:
      // Comparing pointers first makes copies of one value equal without walking the contents.
      // Equal kinds guarantee that both pointers are set; lists and maps below work alike.
      return a.string_ == b.string_ || *a.string_ == *b.string_;
    case Value::Kind::List:
      return a.list_ == b.list_ || *a.list_ == *b.list_;
    case Value::Kind::Map:
      return a.map_ == b.map_ || *a.map_ == *b.map_;
  }
  return false;
}

Map::Map(std::initializer_list<Entry> entries) {
  reserve(static_cast<qsizetype>(entries.size()));
  // Going through set means a repeated key keeps its first position and takes the last value.
  for (const auto& e : entries) set(e.first, e.second);
}

// Gives entries() something to refer to when a map has no data yet, so an empty map allocates
// nothing.
const std::vector<Map::Entry>& Map::emptyEntries() {
  static const std::vector<Entry> empty;
  return empty;
}

// Call this before any change. It creates the data on first use and clones it when another Map
// shares it; writing to d_ directly would alter those copies too. Pointers obtained from find
// beforehand may still refer to the old, shared data.
Map::Data& Map::mutableData() {
  if (!d_)
    d_ = std::make_shared<Data>();
  else if (d_.use_count() > 1)
    d_ = std::make_shared<Data>(*d_);
  return *d_;
}

void Map::reserve(qsizetype n) {
  // Returning early also avoids detaching shared entries when there is nothing to gain.
  if (n <= size()) return;
  Data& d = mutableData();
  d.entries.reserve(static_cast<std::size_t>(n));
  // This only prepares buckets. The index stays empty, and an empty index is the sign that lookups
  // must scan the entries.
  if (static_cast<std::size_t>(n) >= kIndexFrom) d.index.reserve(static_cast<std::size_t>(n));
}

// The pointer leads into the entries vector, so a later set, remove or reserve on this map can
// invalidate it.
const Value* Map::find(const QString& key) const {
  if (!d_) return nullptr;
  // A non-empty index covers every entry, so a miss here is final and needs no scan.
  if (!d_->index.empty()) {
    const auto it = d_->index.find(key);
    return it == d_->index.end() ? nullptr : &d_->entries[it->second].second;
  }
  for (const auto& e : d_->entries)
    if (e.first == key) return &e.second;
  return nullptr;
}

Value Map::value(const QString& key) const {
  const Value* v = find(key);
  return v ? *v : Value();
}

void Map::set(const QString& key, Value v) {
  Data& d = mutableData();
  if (!d.index.empty()) {
    // The candidate position is the current size, exactly where a new entry is appended. If the
    // key exists, try_emplace leaves the index alone and yields the old position, whose value is
    // replaced.
    const auto [it, added] = d.index.try_emplace(key, d.entries.size());
    if (added)
      d.entries.emplace_back(key, std::move(v));
    else
      d.entries[it->second].second = std::move(v);
    return;
  }
  for (auto& e : d.entries) {
    if (e.first == key) {
      e.second = std::move(v);
      return;
    }
  }
  d.entries.emplace_back(key, std::move(v));
  // Adding the 16th key indexes all 16 entries at once, with room for 32; from then on set takes
  // the branch above.
  if (d.entries.size() >= kIndexFrom) {
    d.index.reserve(d.entries.size() * 2);
    for (std::size_t i = 0; i < d.entries.size(); ++i) d.index.emplace(d.entries[i].first, i);
  }
}

bool Map::remove(const QString& key) {
  // Looking first means a missing key does not clone shared entries.
  if (!find(key)) return false;
  Data& d = mutableData();
  for (auto it = d.entries.begin(); it != d.entries.end(); ++it) {
    if (it->first == key) {
      d.entries.erase(it);
      break;
    }
  }
  // Erasing shifts later entries down by one, so stored positions are stale and the index is
  // rebuilt. Going from 16 keys to 15 leaves it empty, which returns lookups to the scan.
  d.index.clear();
  if (d.entries.size() >= kIndexFrom)
    for (std::size_t i = 0; i < d.entries.size(); ++i) d.index.emplace(d.entries[i].first, i);
  return true;
}

QStringList Map::keys() const {
  QStringList out;
  out.reserve(size());
  for (const auto& e : entries()) out << e.first;
  return out;
}

// The failure path calls find again because present has turned a stored null into nullptr, and
// wrongKey needs to tell null from absent.
#define MARVILO_REQUIRE(method, test, wanted, get)          \
  {                                                         \
    const Value* v = present(*this, key);                   \
    if (!v || !v->test()) wrongKey(key, find(key), wanted); \
    return v->get();                                        \
  }

// The text, list and map readers return references into this map's entries, so copy the result if
// the map may change.
const QString& Map::requireString(const QString& key) const
    MARVILO_REQUIRE(requireString, isString, "string",
                    asString) std::int64_t Map::requireInteger(const QString& key) const
    MARVILO_REQUIRE(requireInteger, isInteger, "int",
                    asInteger) bool Map::requireBool(const QString& key) const
    MARVILO_REQUIRE(requireBool, isBool, "bool",
                    asBool) Timestamp Map::requireTimestamp(const QString& key) const
    MARVILO_REQUIRE(requireTimestamp, isTimestamp, "timestamp",
                    asTimestamp) const List& Map::requireList(const QString& key) const
    MARVILO_REQUIRE(requireList, isList, "list", asList) const Map& Map::requireMap(const QString& key) const
    MARVILO_REQUIRE(requireMap, isMap, "map", asMap)
#undef MARVILO_REQUIRE

#define MARVILO_OPTIONAL(type, test, wanted, get) \
  {                                               \
    const Value* v = present(*this, key);         \
    if (!v) return std::nullopt;                  \
    if (!v->test()) wrongKey(key, v, wanted);     \
    return type(v->get());                        \
  }

        std::optional<QString> Map::optionalString(const QString& key) const
    MARVILO_OPTIONAL(QString, isString, "string",
                     asString) std::optional<std::int64_t> Map::optionalInteger(const QString& key) const
    MARVILO_OPTIONAL(std::int64_t, isInteger, "int",
                     asInteger) std::optional<double> Map::optionalNumber(const QString& key) const
    MARVILO_OPTIONAL(double, isNumber, "number",
                     asNumber) std::optional<bool> Map::optionalBool(const QString& key) const
    MARVILO_OPTIONAL(bool, isBool, "bool",
                     asBool) std::optional<Timestamp> Map::optionalTimestamp(const QString& key) const
    MARVILO_OPTIONAL(Timestamp, isTimestamp, "timestamp",
                     asTimestamp) std::optional<List> Map::optionalList(const QString& key) const
    MARVILO_OPTIONAL(List, isList, "list",
                     asList) std::optional<Map> Map::optionalMap(const QString& key) const
    MARVILO_OPTIONAL(Map, isMap, "map", asMap)
#undef MARVILO_OPTIONAL

        void Map::checkAuditKeys() const {
  (void)optionalTimestamp(QStringLiteral("criado_em"));
  (void)optionalString(QStringLiteral("criado_por"));
  (void)optionalTimestamp(QStringLiteral("deletado_em"));
  (void)optionalString(QStringLiteral("deletado_por"));
}

QString debugString(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return QStringLiteral("null");
    case Value::Kind::ServerTimestamp:
      return QStringLiteral("<serverTimestamp>");
    case Value::Kind::Bool:
      return v.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Kind::Integer:
      return QString::number(v.asInteger());
    case Value::Kind::Double:
      // Seventeen significant digits tell any two different doubles apart; the suffix keeps 8.0
      // from printing like the integer 8.
      return QString::number(v.asDouble(), 'g', 17) +
             (std::floor(v.asDouble()) == v.asDouble() ? QStringLiteral(".0") : QString());
    case Value::Kind::Timestamp: {
      const auto t = v.asTimestamp();
      return QStringLiteral("Timestamp(%1, %2)").arg(t.seconds).arg(t.nanoseconds);
    }
    case Value::Kind::String: {
      QString s = v.asString();
      // Backslashes must be escaped first; in the other order, the ones added before quotes would
      // be doubled.
      s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
      return QLatin1Char('"') + s + QLatin1Char('"');
    }
    case Value::Kind::List: {
      QStringList parts;
      for (const auto& e : v.asList()) parts << debugString(e);
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Value::Kind::Map: {
      QStringList parts;
      // Keys pass through debugString as text values, so they get the same quoting and escaping.
      for (const auto& [k, e] : v.asMap())
        parts << debugString(Value(k)) + QStringLiteral(": ") + debugString(e);
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
  }
  return {};
}

}  // namespace firestore
