/*
 * Turns document values into keys that can be compared in place of the values, in two forms. An
 * order key pairs a rank with an SQL value and sorts by SQLite's order of types; an equality key
 * is a run of tagged bytes that is the same for equal values and promises no order. indexedQuery
 * derives a shape and its equality bytes from a query, and indexEntry derives the bytes of a
 * document for that shape, so both must go through the filter fields in the same order.
 */
#include "platform/firebase/embedded/index_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/firebase/embedded/document_codec.h"

namespace firestore::embedded {

namespace {

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Bytes as unsigned, then the shorter first: the order of the stored keys.
int compareBytes(const QByteArray& a, const QByteArray& b) { return sign(a.compare(b)); }

// Exact comparison of a whole number with a floating-point one (NaN never reaches here).
int compareIntDouble(std::int64_t i, double r) {
  // Both bounds are checked before the cast, which is undefined for a value outside the 64-bit
  // range. Converting i to double instead would round: 9007199254740993 would equal
  // 9007199254740992.0, while here it compares greater.
  if (r < -9223372036854775808.0) return 1;
  if (r >= 9223372036854775808.0) return -1;
  const auto y = static_cast<std::int64_t>(r);  // truncated; exact when |r| >= 2^53
  if (i < y) return -1;
  if (i > y) return 1;
  const auto back = static_cast<double>(y);  // exact: |y| < 2^53 or r was whole
  // Only the fraction is left to decide. For i = -2 and r = -2.5, y is -2 and r lies below it, so
  // the result is 1.
  return r > back ? -1 : r < back ? 1 : 0;
}

// SQLite's order of storage classes: NULL, numbers of either kind, text, blobs. It relies on the
// order of the alternatives in SqlValue, so reordering those changes the sorting.
int typeClass(const SqlValue& v) {
  switch (v.index()) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 3;
  }
}

// Twelve bytes that sort like the timestamp: big-endian seconds with the sign bit flipped, then nanoseconds.
QByteArray timestampKey(const Timestamp& t) {
  QByteArray out(12, Qt::Uninitialized);
  // Flipping the sign bit puts negative seconds first in unsigned byte order: -1 becomes 7f ff ..
  // ff and 0 becomes 80 00 .. 00.
  const auto s = static_cast<std::uint64_t>(t.seconds) ^ (std::uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((s >> (56 - 8 * i)) & 0xff);
  const auto n = static_cast<std::uint32_t>(t.nanoseconds);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
  return out;
}

// Seven bits a byte, lowest first, the high bit set while more follow: 300 gives ac 02.
void appendVarint(QByteArray& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.append(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.append(static_cast<char>(n));
}

void appendFixed(QByteArray& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.append(static_cast<char>((n >> (56 - 8 * i)) & 0xff));
}

// The length in front keeps neighbouring texts apart when keys are joined: "a", "bc" and "ab", "c"
// give different bytes. It counts UTF-8 bytes, not characters.
void appendText(QByteArray& out, const QString& s) {
  const QByteArray u = s.toUtf8();
  appendVarint(out, static_cast<std::uint64_t>(u.size()));
  out.append(u);
}

}  // namespace

int compareSql(const SqlValue& a, const SqlValue& b) {
  const int ca = typeClass(a);
  const int cb = typeClass(b);
  if (ca != cb) return ca < cb ? -1 : 1;
  switch (ca) {
    case 0:
      return 0;
    case 1: {
      if (const auto* x = std::get_if<std::int64_t>(&a)) {
        if (const auto* y = std::get_if<std::int64_t>(&b)) return *x < *y ? -1 : *x > *y ? 1 : 0;
        return compareIntDouble(*x, std::get<double>(b));
      }
      const double x = std::get<double>(a);
      // The operands are swapped for the helper, so its result is negated.
      if (const auto* y = std::get_if<std::int64_t>(&b)) return -compareIntDouble(*y, x);
      const double y = std::get<double>(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2:
      return compareBytes(std::get<SqlText>(a).utf8, std::get<SqlText>(b).utf8);
    default:
      return compareBytes(std::get<QByteArray>(a), std::get<QByteArray>(b));
  }
}

OrderKey orderKey(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return {0, std::int64_t{0}};
    case Value::Kind::Bool:
      return {1, std::int64_t{v.asBool() ? 1 : 0}};
    case Value::Kind::Integer:
      // Integers and doubles share a rank, so 2, 2.5 and 3 sort by value whichever kind holds
      // them.
      return {3, v.asInteger()};
    case Value::Kind::Double:
      if (std::isnan(v.asDouble())) return {2, std::int64_t{0}};  // NaN sorts before every number
      return {3, v.asDouble() == 0 ? 0.0 : v.asDouble()};         // -0.0 is 0.0
    case Value::Kind::Timestamp:
      return {4, timestampKey(v.asTimestamp())};
    case Value::Kind::String:
      return {5, SqlText{v.asString().toUtf8()}};
    case Value::Kind::List:
      return {8, encodeValue(v)};
    case Value::Kind::Map:
      return {9, encodeValue(v)};
    case Value::Kind::ServerTimestamp:
      break;
  }
  throw FirestoreException(code::kInvalidArgument, QStringLiteral("A server timestamp cannot be compared."));
}

int compareOrderKeys(const OrderKey& a, const OrderKey& b) {
  // Values are compared only within one rank; NaN has a rank of its own, so it never reaches the
  // numeric comparison.
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  return compareSql(a.val, b.val);
}

// Each key starts with a tag and has a fixed or stated length, so the keys of several filters can
// be appended to one another without separators.
void appendEqualityKey(QByteArray& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out.append('\0');
      return;
    case Value::Kind::Bool:
      out.append('\1');
      out.append(v.asBool() ? '\1' : '\0');
      return;
    case Value::Kind::Integer:
      out.append('\3');
      appendFixed(out, static_cast<std::uint64_t>(v.asInteger()));
      return;
    case Value::Kind::Double: {
      const double d = v.asDouble();
      if (std::isnan(d)) {
        out.append('\2');
        return;
      }
      // The range test guards the cast. 2.0 gets the key of the integer 2 and -0.0 that of 0,
      // while infinity and 1e300, though equal to their floor, fall through to the bit pattern
      // below.
      if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        out.append('\3');  // a whole number in either kind has one key
        appendFixed(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
        return;
      }
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      out.append('\4');
      appendFixed(out, bits);
      return;
    }
    case Value::Kind::Timestamp:
      out.append('\5');
      out.append(timestampKey(v.asTimestamp()));
      return;
    case Value::Kind::String:
      out.append('\6');
      appendText(out, v.asString());
      return;
    case Value::Kind::List:
      out.append('\7');
      appendVarint(out, static_cast<std::uint64_t>(v.asList().size()));
      // Elements use the same rules as top-level values, so a list of 1 and a list of 1.0 have one
      // key.
      for (const Value& e : v.asList()) appendEqualityKey(out, e);
      return;
    case Value::Kind::Map: {
      const Map& m = v.asMap();
      std::vector<std::pair<QByteArray, const Value*>> entries;
      entries.reserve(static_cast<std::size_t>(m.size()));
      for (const auto& [k, e] : m) entries.emplace_back(k.toUtf8(), &e);
      // Sorted by UTF-8 bytes, so maps with equal contents give equal keys whatever order they are
      // iterated in.
      std::sort(entries.begin(), entries.end(),
                [](const auto& a, const auto& b) { return compareBytes(a.first, b.first) < 0; });
      out.append('\10');
      appendVarint(out, entries.size());
      for (const auto& [k, e] : entries) {
        appendVarint(out, static_cast<std::uint64_t>(k.size()));
        out.append(k);
        appendEqualityKey(out, *e);
      }
      return;
    }
    case Value::Kind::ServerTimestamp:
      break;
  }
  throw FirestoreException(code::kInvalidArgument, QStringLiteral("A server timestamp cannot be compared."));
}

// Filters are sorted by field, so b == 2, a == 1 and a == 1, b == 2 give one shape and the same
// bytes. Repeated fields stay in the list: a == 1 with a == 2 gives the values 1, 2, which no
// document's entry equals, since it repeats its single value.
IndexedQuery indexedQuery(const QuerySpec& querySpec) {
  std::vector<std::size_t> order(querySpec.filters.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return compareBytes(querySpec.filters[a].field.toUtf8(), querySpec.filters[b].field.toUtf8()) < 0;
  });
  IndexedQuery q;
  q.shape.group = paths::lastSegment(querySpec.collectionPath);
  for (std::size_t i : order) {
    q.shape.filters << querySpec.filters[i].field;
    appendEqualityKey(q.eq, querySpec.filters[i].value);
  }
  if (querySpec.orderBy) q.shape.orderBy = querySpec.orderBy->field;
  return q;
}

// A document that lacks a filter field or the ordering field has no entry, so the index does not
// list it. Without an ordering field, entry.order keeps its default.
std::optional<IndexEntry> indexEntry(const IndexShape& shape, const Map& data) {
  IndexEntry entry;
  for (const QString& key : shape.filters) {
    const Value* v = data.find(key);
    if (!v) return std::nullopt;
    appendEqualityKey(entry.eq, *v);
  }
  if (!shape.orderBy.isEmpty()) {
    const Value* v = data.find(shape.orderBy);
    if (!v) return std::nullopt;
    entry.order = orderKey(*v);
  }
  return entry;
}

QByteArray encodeFilterKeys(const QStringList& keys) {
  List list;
  for (const QString& k : keys) list.emplace_back(k);
  return encodeValue(Value(std::move(list)));
}

QStringList decodeFilterKeys(const QByteArray& bytes) {
  // Stored as a list of texts inside a one-key document, so the document reader can check it.
  QByteArray doc("\xa1\x61k", 3);
  // The prefix supplies the key "k" and the stored list becomes its value, which requireList takes
  // out again below.
  doc += bytes;
  QStringList keys;
  const Map decoded = decodeDocument(doc);
  for (const Value& v : decoded.requireList(QStringLiteral("k"))) keys << v.asString();
  return keys;
}

}  // namespace firestore::embedded
