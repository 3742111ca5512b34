/*
 * Stored tags are first turned into texts, then pass through the same normalisation as any other
 * list of texts.
 */
#include "features/fichelas/domain/fichela_tags.h"

#include "features/fichelas/domain/stored_value_text.h"
#include "platform/text/text.h"

namespace fichelas {

QStringList normalizeFichelaTags(const QStringList& texts) {
  QStringList out;
  for (const QString& raw : texts) {
    // Counts the tags kept, so blank, overlong and repeated texts take none of the 20 places.
    if (out.size() >= kFichelaMaxTags) break;
    const QString tag = text::toLower(text::trim(raw));
    const qsizetype length = text::utf16Length(tag);
    if (length < 1 || length > kFichelaTagMaxLength) continue;
    if (out.contains(tag)) continue;
    out.append(tag);
  }
  return out;
}

QStringList parseFichelaTagsFromFirestore(const firestore::Value& stored) {
  if (!stored.isList()) return {};
  QStringList texts;
  for (const auto& element : stored.asList()) texts.append(storedValueText(element));
  return normalizeFichelaTags(texts);
}

}  // namespace fichelas
