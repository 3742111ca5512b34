/*
 * Turns Firestore documents into fichelas and their versions. Each record has a strict reader,
 * which throws firestore::TypeError when a key breaks its rules, and a tolerant one, which tries
 * the strict reader first and on that error builds a reduced record marked `unreadable`. One
 * damaged document thus still gives a list its row. Stored values become text through
 * storedValueText, and tags go through the shared tag rule.
 */
#include "features/fichelas/domain/fichela_records.h"

#include <cmath>

#include "features/fichelas/domain/fichela_tags.h"
#include "features/fichelas/domain/stored_value_text.h"
#include "platform/firebase/partial_read.h"
#include "platform/firebase/timestamp_range.h"

namespace fichelas {

namespace {

// A version number stored as any number: whole numbers as they are, others cut toward zero. A value that
// names no whole number (NaN, infinity) fails the parse; finite values beyond the range saturate.
std::optional<std::int64_t> optionalVersionNumber(const firestore::Map& data, const QString& key) {
  const firestore::Value* v = data.find(key);
  if (!v || v->isNull()) return std::nullopt;
  if (v->isInteger()) return v->asInteger();
  if (!v->isDouble())
    throw firestore::TypeError("key \"" + key.toStdString() + "\": expected number, found " + v->kindName());
  // Cuts 2.9 to 2 and -2.9 to -2; NaN and infinity come through unchanged and are caught next.
  const double d = std::trunc(v->asDouble());
  if (!std::isfinite(d))
    throw firestore::TypeError("key \"" + key.toStdString() + "\": " + (std::isnan(d) ? "NaN" : "infinity") +
                               " is not a version number");
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The cast below is defined only for values that fit. 2^63 itself does not, so this test
  // includes it; -2^63 does, so the next one leaves it out.
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

LabelFichela LabelFichela::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = doc.requireData();
  LabelFichela f;
  f.id = doc.id;
  (void)data.requireString(QStringLiteral("workspace_id"));
  f.nome = data.requireString(QStringLiteral("nome"));
  f.templateId = data.requireString(QStringLiteral("template_id"));
  f.versaoAtual = data.requireString(QStringLiteral("versao_atual"));
  f.numeroVersaoAtual = data.optionalInteger(QStringLiteral("numero_versao_atual")).value_or(1);
  f.tags = parseFichelaTagsFromFirestore(data.value(QStringLiteral("tags")));
  f.deletado = data.optionalBool(QStringLiteral("deletado")).value_or(false);
  data.checkAuditKeys();
  return f;
}

LabelFichela LabelFichela::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    // Starts from an empty record, since whatever fromFirestore had filled is lost when it throws.
    // The tags stay empty.
    LabelFichela f;
    f.id = doc.id;
    f.nome = firestore::textOrEmpty(doc.data, QStringLiteral("nome"));
    // Kept so that the row stands in its template's folder.
    f.templateId = firestore::textOrEmpty(doc.data, QStringLiteral("template_id"));
    f.versaoAtual = firestore::textOrEmpty(doc.data, QStringLiteral("versao_atual"));
    // Falls back to 0, not to the 1 that a readable fichela without this key gets.
    f.numeroVersaoAtual = firestore::integerOrNone(doc.data, QStringLiteral("numero_versao_atual")).value_or(0);
    f.deletado = firestore::isTrue(doc.data, QStringLiteral("deletado"));
    f.unreadable = true;
    return f;
  }
}

FichelaVersion FichelaVersion::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    FichelaVersion v;
    v.id = doc.id;
    v.numeroVersao = firestore::integerOrNone(doc.data, QStringLiteral("numero_versao")).value_or(0);
    v.unreadable = true;
    return v;
  }
}

FichelaVersion FichelaVersion::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = doc.requireData();
  FichelaVersion v;
  v.id = doc.id;
  v.templateVersionId = data.requireString(QStringLiteral("template_version_id"));
  // Without a map the values stay empty. A null value keeps its name with an empty text.
  if (const auto valores = data.optionalMap(QStringLiteral("valores")))
    for (const auto& [name, value] : *valores) v.valores.set(name, storedValueText(value));
  // A stored 3.7 reads as version 3; a missing or null number reads as version 1.
  v.numeroVersao = optionalVersionNumber(data, QStringLiteral("numero_versao")).value_or(1);
  (void)data.optionalString(QStringLiteral("criado_por"));
  if (const auto t = firestore::optionalTimestampInRange(data, QStringLiteral("criado_em")))
    v.criadoEm = t->toLocalDateTime();
  return v;
}

}  // namespace fichelas
