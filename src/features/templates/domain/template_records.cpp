/*
 * Turns Firestore documents into template and version records. Each record type has a strict
 * reader, which throws on data it cannot accept, and a tolerant one that tries the strict reader
 * first. When that throws firestore::TypeError, the tolerant reader starts a new record from the
 * few keys it can still use and marks it unreadable, so one bad document need not break a list.
 */
#include "features/templates/domain/template_records.h"

#include "platform/firebase/partial_read.h"
#include "platform/firebase/timestamp_range.h"

namespace templates {

TemplateVersion TemplateVersion::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = doc.requireData();
  TemplateVersion v;
  v.id = doc.id;
  v.zplRaw = data.requireString(QStringLiteral("zpl_raw"));
  v.numeroVersao = data.requireInteger(QStringLiteral("numero_versao"));
  (void)data.requireString(QStringLiteral("criado_por"));
  // A missing list leaves the variables empty, but a single malformed element throws and fails the
  // whole version.
  if (const auto list = data.optionalList(QStringLiteral("variaveis"))) {
    v.variaveis.reserve(static_cast<qsizetype>(list->size()));
    for (const firestore::Value& element : *list)
      v.variaveis.append(TemplateVariable::fromMap(element.asMap()));
  }
  // The size keys lie at the top level of the version document, so the whole map is passed on.
  v.dimensions = LabelDimensions::fromMap(data);
  if (const auto t = firestore::optionalTimestampInRange(data, QStringLiteral("criado_em")))
    v.criadoEm = t->toLocalDateTime();
  return v;
}

TemplateVersion TemplateVersion::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    TemplateVersion v;
    v.id = doc.id;
    // 0 marks a number that cannot be read; without it the record would keep the member default 1
    // and pass for a first version.
    v.numeroVersao = firestore::integerOrNone(doc.data, QStringLiteral("numero_versao")).value_or(0);
    v.unreadable = true;
    return v;
  }
}

LabelTemplate LabelTemplate::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = doc.requireData();
  LabelTemplate t;
  t.id = doc.id;
  t.workspaceId = data.requireString(QStringLiteral("workspace_id"));
  t.nome = data.requireString(QStringLiteral("nome"));
  t.versaoAtual = data.requireString(QStringLiteral("versao_atual"));
  // A missing number counts as 1 here, whereas the tolerant reader below falls back to 0.
  t.numeroVersaoAtual = data.optionalInteger(QStringLiteral("numero_versao_atual")).value_or(1);
  t.deletado = data.optionalBool(QStringLiteral("deletado")).value_or(false);
  data.checkAuditKeys();
  return t;
}

LabelTemplate LabelTemplate::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    LabelTemplate t;
    t.id = doc.id;
    t.workspaceId = firestore::textOrEmpty(doc.data, QStringLiteral("workspace_id"));
    t.nome = firestore::textOrEmpty(doc.data, QStringLiteral("nome"));
    t.versaoAtual = firestore::textOrEmpty(doc.data, QStringLiteral("versao_atual"));
    t.numeroVersaoAtual = firestore::integerOrNone(doc.data, QStringLiteral("numero_versao_atual")).value_or(0);
    // Carried over so that a deleted template is still marked deleted when another of its keys is
    // malformed.
    t.deletado = firestore::isTrue(doc.data, QStringLiteral("deletado"));
    t.unreadable = true;
    return t;
  }
}

}  // namespace templates
