/*
 * Trims, lower-cases and compares strings without regard to locale. The three trims move indexes
 * inward while isTrimmable holds and return the input itself when there is nothing to cut.
 */
#include "platform/text/text.h"

namespace text {

bool isTrimmable(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

QString trim(const QString& s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && isTrimmable(s.at(begin))) ++begin;
  while (end > begin && isTrimmable(s.at(end - 1))) --end;
  if (begin == 0 && end == s.size()) return s;
  return s.mid(begin, end - begin);
}

QString trimLeft(const QString& s) {
  qsizetype begin = 0;
  while (begin < s.size() && isTrimmable(s.at(begin))) ++begin;
  return begin == 0 ? s : s.mid(begin);
}

QString trimRight(const QString& s) {
  qsizetype end = s.size();
  while (end > 0 && isTrimmable(s.at(end - 1))) --end;
  return end == s.size() ? s : s.left(end);
}

QString toLower(const QString& s) { return s.toLower(); }

int compareCodeUnits(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  const QChar* pa = a.constData();
  const QChar* pb = b.constData();
  // The first differing unit decides: U+1F600 starts with the surrogate 0xD83D and so sorts before
  // U+FF01, although its code point is higher.
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t ca = pa[i].unicode();
    const char16_t cb = pb[i].unicode();
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // After an equal prefix the shorter string comes first: "ab" against "abc" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace text
