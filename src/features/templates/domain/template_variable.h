#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "features/templates/domain/variable_type.h"
#include "platform/firebase/value.h"

namespace templates {

// One declared variable of a template.
struct TemplateVariable {
  QString nome;
  VariableType type;
  QString placeholder;   // "{{" + nome + "}}" for every variable the system creates
  QString previewValue;  // sample value for template previews; "" when none

  static TemplateVariable create(const QString& nome, VariableType type = VariableType::texto,
                                 const QString& previewValue = QString());

  // Name and placeholder never change; only the type and/or the preview value.
  TemplateVariable copyWith(std::optional<VariableType> type = std::nullopt,
                            std::optional<QString> previewValue = std::nullopt) const;

  // Stored form: "nome", "tipo", "placeholder", "valor_preview", in that order.
  firestore::Map toMap() const;
  // Throws firestore::TypeError for a missing required text or a value of another type.
  static TemplateVariable fromMap(const firestore::Map& map);

  friend bool operator==(const TemplateVariable&, const TemplateVariable&) = default;
};

using TemplateVariables = QList<TemplateVariable>;

}  // namespace templates
