/*
 * Decides which of two values sorts first: their kinds are ranked, and content is compared when
 * the ranks are equal. compareValues calls itself for list elements and map values, while text
 * values, map keys and document ids share one text comparison. Nothing is kept between calls.
 * ListenResult sorts and merges its documents by these results, so a rule changed here moves
 * documents in live queries.
 */
#include "platform/firebase/cloud/value_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace firestore::cloud {

namespace {

// Whole and floating-point numbers share a rank, so that 8 and 8.0 go on to be compared by value.
int typeRank(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null:
      return 0;
    case Value::Kind::Bool:
      return 1;
    case Value::Kind::Integer:
    case Value::Kind::Double:
      return 2;
    case Value::Kind::Timestamp:
      return 3;
    case Value::Kind::String:
      return 4;
    case Value::Kind::List:
      return 8;
    case Value::Kind::Map:
      return 9;
    case Value::Kind::ServerTimestamp:
      break;
  }
  return 3;  // a pending server timestamp sorts with the timestamps
}

template <typename T>
int sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A whole number against a floating-point one, exactly (no rounding of large whole numbers).
int compareIntDouble(std::int64_t i, double d) {
  if (std::isnan(d)) return 1;
  // Both limits keep the cast below within 64 bits: -2^63 is itself a valid whole number and
  // passes, while 2^63 is one too large and is caught by `>=`.
  if (d < -9223372036854775808.0) return 1;
  if (d >= 9223372036854775808.0) return -1;
  const double whole = std::floor(d);
  const auto w = static_cast<std::int64_t>(whole);
  if (i != w) return sign(i, w);
  // For -3 against -2.5 the floor is -3, so the whole parts match and the fraction left over puts
  // -3 first.
  return whole < d ? -1 : 0;
}

int compareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger()) return sign(a.asInteger(), b.asInteger());
  if (a.isInteger()) return compareIntDouble(a.asInteger(), b.asDouble());
  if (b.isInteger()) return -compareIntDouble(b.asInteger(), a.asDouble());
  const double x = a.asDouble();
  const double y = b.asDouble();
  if (std::isnan(x)) return std::isnan(y) ? 0 : -1;
  if (std::isnan(y)) return 1;
  return sign(x, y);  // -0.0 equals 0.0
}

int compareText(const QString& a, const QString& b) {
  // UTF-16 order differs from code point order only for surrogates against U+E000..U+FFFF.
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode();
    const char16_t y = b[i].unicode();
    if (x == y) continue;
    const bool xs = QChar::isSurrogate(x);
    const bool ys = QChar::isSurrogate(y);
    // As a number 0xD83D, the first half of a code point above U+FFFF, is less than 0xFF01, yet it
    // has to sort after it; so a surrogate beats a unit that is not one.
    if (xs != ys) return xs ? 1 : -1;
    return x < y ? -1 : 1;
  }
  return sign(a.size(), b.size());
}

}  // namespace

int compareIds(const QString& a, const QString& b) { return compareText(a, b); }

int compareValues(const Value& a, const Value& b) {
  const int ra = typeRank(a.kind());
  const int rb = typeRank(b.kind());
  if (ra != rb) return sign(ra, rb);
  switch (a.kind()) {
    case Value::Kind::Null:
    case Value::Kind::ServerTimestamp:
      return 0;
    case Value::Kind::Bool:
      return sign(a.asBool(), b.asBool());
    case Value::Kind::Integer:
    case Value::Kind::Double:
      return compareNumbers(a, b);
    case Value::Kind::Timestamp:
      return b.isTimestamp() ? sign(a.asTimestamp(), b.asTimestamp()) : -1;
    case Value::Kind::String:
      return compareText(a.asString(), b.asString());
    case Value::Kind::List: {
      const List& x = a.asList();
      const List& y = b.asList();
      for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        if (const int c = compareValues(x[i], y[i])) return c;
      return sign(x.size(), y.size());
    }
    case Value::Kind::Map: {
      // Sorts pointers, so no value is copied and the maps' own order has no effect. {b:1, a:2}
      // against {a:2, c:0}: a and its value match, then b sorts before c.
      auto sorted = [](const Map& m) {
        std::vector<const Map::Entry*> entries;
        for (const auto& e : m) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](const Map::Entry* p, const Map::Entry* q) {
          return compareText(p->first, q->first) < 0;
        });
        return entries;
      };
      const auto x = sorted(a.asMap());
      const auto y = sorted(b.asMap());
      for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (const int c = compareText(x[i]->first, y[i]->first)) return c;
        if (const int c = compareValues(x[i]->second, y[i]->second)) return c;
      }
      return sign(x.size(), y.size());
    }
  }
  return 0;
}

}  // namespace firestore::cloud
