/*
 * Creates, copies and stores the variables of a template. Creation derives the placeholder from
 * the name, while reading takes the stored placeholder as it stands, without comparing it with the
 * name. The type is stored as text and goes through VariableType in both directions.
 */
#include "features/templates/domain/template_variable.h"

namespace templates {

TemplateVariable TemplateVariable::create(const QString& nome, VariableType type,
                                          const QString& previewValue) {
  return TemplateVariable{nome, type, QStringLiteral("{{") + nome + QStringLiteral("}}"), previewValue};
}

TemplateVariable TemplateVariable::copyWith(std::optional<VariableType> newType,
                                            std::optional<QString> newPreviewValue) const {
  TemplateVariable copy = *this;
  // An absent argument keeps the current value; an empty string is a value too, and clears the
  // preview.
  if (newType) copy.type = *newType;
  if (newPreviewValue) copy.previewValue = *newPreviewValue;
  return copy;
}

firestore::Map TemplateVariable::toMap() const {
  return firestore::Map{{QStringLiteral("nome"), nome},
                        {QStringLiteral("tipo"), type.storedValue()},
                        {QStringLiteral("placeholder"), placeholder},
                        {QStringLiteral("valor_preview"), previewValue}};
}

TemplateVariable TemplateVariable::fromMap(const firestore::Map& map) {
  TemplateVariable v;
  v.nome = map.requireString(QStringLiteral("nome"));
  // The key must be present and hold text, but an unknown text does not throw: it becomes texto.
  v.type = VariableType::fromString(map.requireString(QStringLiteral("tipo")));
  v.placeholder = map.requireString(QStringLiteral("placeholder"));
  // Only a sample for previews: a value of another kind is left out rather than failing the version.
  const firestore::Value* preview = map.find(QStringLiteral("valor_preview"));
  if (preview && preview->isString()) v.previewValue = preview->asString();
  return v;
}

}  // namespace templates
