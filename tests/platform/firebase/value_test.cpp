/*
 * Checks the rules that code built on Firestore values relies on: when two values are equal, in
 * what order a map keeps its keys, and which reads convert or throw. Equality is strict and goes
 * through nested lists and maps, so a whole number never equals a floating one and the order of
 * keys counts. Typed readers throw TypeError instead of converting silently. Timestamps are
 * checked against instants on both sides of the epoch. The tests share no state and need no store.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/firebase/snapshot.h"
#include "platform/firebase/value.h"

using firestore::List;
using firestore::Map;
using firestore::Timestamp;
using firestore::TypeError;
using firestore::Value;

namespace {

// Reading as a number accepts both kinds, but asInteger() refuses even 8.0, which has no fraction.
// Two NaN values count as equal here, unlike with the language's own ==, so a value holding NaN
// still equals its copy.
TEST(FirestoreValue, WholeAndFloatingNumbersStayDistinct) {
  EXPECT_FALSE(Value(8) == Value(8.0));
  EXPECT_TRUE(Value(std::int64_t{8}) == Value(8));
  EXPECT_EQ(Value(8).kind(), Value::Kind::Integer);
  EXPECT_EQ(Value(8.0).kind(), Value::Kind::Double);
  EXPECT_DOUBLE_EQ(Value(4).asNumber(), 4.0);
  EXPECT_THROW((void)Value(8.0).asInteger(), TypeError);
  EXPECT_TRUE(Value(std::nan("")) == Value(std::nan("")));
}

// Setting an existing key keeps its place, so "a" stays second, while a new key goes to the end.
// value() gives null for a missing key.
TEST(FirestoreValue, MapKeepsInsertionOrderAndReplacesInPlace) {
  Map m{{"b", 1}, {"a", "x"}, {"c", true}};
  m.set("a", 2.5);
  m.set("d", nullptr);
  EXPECT_EQ(m.keys(), (QStringList{"b", "a", "c", "d"}));
  EXPECT_TRUE(m.value("a") == Value(2.5));
  EXPECT_TRUE(m.value("missing").isNull());
  EXPECT_TRUE(m.remove("b"));
  EXPECT_EQ(m.keys(), (QStringList{"a", "c", "d"}));
  // Order is part of equality.
  EXPECT_FALSE((Map{{"a", 1}, {"b", 2}}) == (Map{{"b", 2}, {"a", 1}}));
}

TEST(FirestoreValue, LargeMapsFindSetAndRemoveByKeyInInsertionOrder) {
  // Small maps search their keys, large ones hash them: both must behave alike, across the change too.
  for (int n : {3, 15, 16, 17, 1000}) {
    Map m;
    // Keys go in with falling numbers, so that insertion order differs from sorted order: n = 3
    // gives k3=0, k2=1, k1=2, and k(n-i) holds i.
    for (int i = 0; i < n; ++i) m.set(QStringLiteral("k%1").arg(n - i), i);
    m.set(QStringLiteral("k%1").arg(n), -1);  // replaced in place
    ASSERT_EQ(m.size(), n);
    EXPECT_EQ(m.keys().first(), QStringLiteral("k%1").arg(n)) << n;
    EXPECT_EQ(m.value(QStringLiteral("k%1").arg(n)), Value(-1)) << n;
    EXPECT_TRUE(m.remove(QStringLiteral("k%1").arg(n)));
    EXPECT_FALSE(m.remove(QStringLiteral("k%1").arg(n)));
    EXPECT_EQ(m.find(QStringLiteral("k%1").arg(n)), nullptr);
    // The removed key was the first, so every remaining entry has moved up one place and must
    // still be found under its own key.
    for (int i = 1; i < n; ++i)
      ASSERT_EQ(m.value(QStringLiteral("k%1").arg(n - i)), Value(i)) << n << " " << i;
    m.set(QStringLiteral("new"), 7);
    EXPECT_EQ(m.keys().last(), "new");
    EXPECT_EQ(m.value("new"), Value(7));
  }
}

// The extra keys bring the map to 21 entries. Changing or removing a key in the copy must not show
// in the original.
TEST(FirestoreValue, CopiesOfAMapAreIndependent) {
  Map a{{"x", 1}};
  for (int i = 0; i < 20; ++i) a.set(QStringLiteral("k%1").arg(i), i);
  Map b = a;
  b.set("x", 2);
  b.remove("k3");
  EXPECT_EQ(a.value("x"), Value(1));
  EXPECT_TRUE(a.contains("k3"));
  EXPECT_EQ(b.value("x"), Value(2));
  EXPECT_FALSE(b.contains("k3"));
  EXPECT_FALSE(a == b);
  Map c = a;
  EXPECT_TRUE(a == c);
}

// `c` differs from `a` only in the innermost 3 against 3.0, so the strict number rule has to hold
// at each depth.
TEST(FirestoreValue, NestedValuesCompareByContent) {
  const Value a(Map{{"list", List{1, "two", Map{{"k", 3.0}}}}});
  const Value b(Map{{"list", List{1, "two", Map{{"k", 3.0}}}}});
  const Value c(Map{{"list", List{1, "two", Map{{"k", 3}}}}});
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
}

// The optional readers treat a missing key and a null alike, as nullopt, but a value of the wrong
// kind still throws. Only optionalNumber() takes both number kinds.
TEST(FirestoreMap, RequiredAndOptionalReadersReportTypeErrors) {
  const Map m{{"nome", "A"}, {"n", 2}, {"d", 2.0}, {"nul", nullptr}, {"ok", false}};
  EXPECT_EQ(m.requireString("nome"), "A");
  EXPECT_EQ(m.requireInteger("n"), 2);
  EXPECT_THROW((void)m.requireInteger("d"), TypeError);  // 2.0 is not a whole number
  EXPECT_THROW((void)m.requireString("missing"), TypeError);
  EXPECT_THROW((void)m.requireString("nul"), TypeError);
  EXPECT_THROW((void)m.requireString("n"), TypeError);
  EXPECT_EQ(m.optionalString("missing"), std::nullopt);
  EXPECT_EQ(m.optionalString("nul"), std::nullopt);
  EXPECT_THROW((void)m.optionalString("n"), TypeError);
  EXPECT_EQ(m.optionalNumber("n"), 2.0);
  EXPECT_EQ(m.optionalNumber("d"), 2.0);
  EXPECT_EQ(m.optionalBool("ok"), false);
  try {
    (void)m.requireInteger("d");
  } catch (const TypeError& e) {
    // The message names the key, the kind asked for and the kind found, so a bad document can be
    // traced from the text alone.
    EXPECT_STREQ(e.what(), "key \"d\": expected int, found double");
  }
}

// Seconds round down, so that nanoseconds stay positive: -1 microsecond becomes -1 s plus
// 999,999,000 ns. Conversion to a date-time keeps milliseconds, so .123456 ends as .123.
TEST(FirestoreTimestamp, ConvertsWithMicrosecondsAndBeforeTheEpoch) {
  const auto t = timekit::fromMicrosSinceEpoch(1'700'000'000'123'456);
  const Timestamp ts = Timestamp::fromInstant(t);
  EXPECT_EQ(ts.seconds, 1'700'000'000);
  EXPECT_EQ(ts.nanoseconds, 123'456'000);
  EXPECT_EQ(ts.toInstant(), t);
  const Timestamp before = Timestamp::fromInstant(timekit::fromMicrosSinceEpoch(-1));
  EXPECT_EQ(before.seconds, -1);
  EXPECT_EQ(before.nanoseconds, 999'999'000);
  EXPECT_EQ(ts.toDateTime().toMSecsSinceEpoch(), 1'700'000'000'123);
}

}  // namespace
