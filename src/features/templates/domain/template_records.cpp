#include "features/templates/domain/template_records.h"

namespace {

const firestore::Map& existingData(const firestore::DocumentSnapshot& doc) {
  if (!doc.exists) throw firestore::TypeError("document " + doc.path.toStdString() + " does not exist");
  return doc.data;
}

// Keys a record does not keep but whose type is still checked.
void checkAuditKeys(const firestore::Map& data) {
  (void)data.optionalTimestamp(QStringLiteral("criado_em"));
  (void)data.optionalString(QStringLiteral("criado_por"));
  (void)data.optionalTimestamp(QStringLiteral("deletado_em"));
  (void)data.optionalString(QStringLiteral("deletado_por"));
}

}  // namespace

TemplateVersion TemplateVersion::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = existingData(doc);
  TemplateVersion v;
  v.id = doc.id;
  v.zplRaw = data.requireString(QStringLiteral("zpl_raw"));
  v.numeroVersao = data.requireInteger(QStringLiteral("numero_versao"));
  (void)data.requireString(QStringLiteral("criado_por"));
  if (const auto list = data.optionalList(QStringLiteral("variaveis"))) {
    v.variaveis.reserve(static_cast<qsizetype>(list->size()));
    for (const firestore::Value& element : *list) v.variaveis.append(TemplateVariable::fromMap(element.asMap()));
  }
  v.dimensions = LabelDimensions::fromMap(data);
  if (const auto t = data.optionalTimestamp(QStringLiteral("criado_em"))) v.criadoEm = t->toLocalDateTime();
  return v;
}

LabelTemplate LabelTemplate::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = existingData(doc);
  LabelTemplate t;
  t.id = doc.id;
  t.workspaceId = data.requireString(QStringLiteral("workspace_id"));
  t.nome = data.requireString(QStringLiteral("nome"));
  t.versaoAtual = data.requireString(QStringLiteral("versao_atual"));
  t.numeroVersaoAtual = data.optionalInteger(QStringLiteral("numero_versao_atual")).value_or(1);
  t.deletado = data.optionalBool(QStringLiteral("deletado")).value_or(false);
  checkAuditKeys(data);
  return t;
}
