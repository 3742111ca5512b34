#include "features/fichelas/domain/fichela_search.h"

#include "platform/text/text.h"

namespace fichelas {

namespace {

// Lower case of a Latin-1 character, which is again one Latin-1 character.
inline char16_t lowerLatin1(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

bool isLatin1(QStringView s) {
  for (const QChar c : s)
    if (c.unicode() > 0xFF) return false;
  return true;
}

// Whether the lower case of `haystack` contains `needle` (already lower case, not empty). Names are
// nearly always Latin-1, whose lower case maps one character to one: that case is matched in place,
// without building the lower-cased copy; anything else goes through the full Unicode lower case.
bool lowerContains(const QString& haystack, const QString& needle) {
  if (!isLatin1(haystack)) return text::toLower(haystack).contains(needle);
  const qsizetype n = haystack.size();
  const qsizetype m = needle.size();
  if (m > n) return false;
  const char16_t* h = reinterpret_cast<const char16_t*>(haystack.constData());
  const char16_t* q = reinterpret_cast<const char16_t*>(needle.constData());
  const char16_t first = q[0];
  for (qsizetype i = 0; i + m <= n; ++i) {
    if (lowerLatin1(h[i]) != first) continue;
    qsizetype j = 1;
    while (j < m && lowerLatin1(h[i + j]) == q[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

}  // namespace

FichelaSearch::FichelaSearch(const QString& query)
    : matchesAll_(query.isEmpty()), lowered_(text::toLower(query)) {}

bool FichelaSearch::matches(const QString& nome, const QStringList& tags,
                            const std::optional<QString>& templateName) const {
  if (matchesAll_) return true;
  if (lowerContains(nome, lowered_)) return true;
  if (templateName && lowerContains(*templateName, lowered_)) return true;
  for (const QString& tag : tags)
    if (tag.contains(lowered_)) return true;
  return false;
}

bool fichelaMatchesSearch(const QString& nome, const QString& query, const QStringList& tags,
                          const std::optional<QString>& templateName) {
  if (query.isEmpty()) return true;
  return FichelaSearch(query).matches(nome, tags, templateName);
}

}  // namespace fichelas
