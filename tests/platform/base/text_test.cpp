#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace {

struct TrimCase {
  QString input;
  QString expected;
};

TEST(TextTrim, RemovesUnicodeWhiteSpaceAndByteOrderMarkAtBothEnds) {
  const TrimCase cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  abc\t\n", "abc"},
      {QString::fromUtf8("\u00A0\u2003abc\u3000"), "abc"},
      {QString::fromUtf8("\uFEFFabc\uFEFF"), "abc"},
      {QString::fromUtf8("a \u00A0b"), QString::fromUtf8("a \u00A0b")},
      {QString::fromUtf8(" \u2028\u2029\u0085 "), ""},
      {QString::fromUtf8("\u200Babc"),
       QString::fromUtf8("\u200Babc")},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.input), c.expected) << c.input.toStdString();
}

TEST(TextOrder, ComparesUtf16CodeUnitsNotCollation) {
  EXPECT_LT(text::compareCodeUnits("B", "a"), 0);  // upper case before lower case
  EXPECT_LT(text::compareCodeUnits("ab", "abc"), 0);
  EXPECT_EQ(text::compareCodeUnits("x", "x"), 0);
  // A surrogate pair (U+1F600) sorts below U+FF5E by code units, above it by code points.
  EXPECT_LT(text::compareCodeUnits(QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF5E")), 0);
  EXPECT_EQ(text::utf16Length(QString::fromUtf8("\U0001F600")), 2);
}

}  // namespace
