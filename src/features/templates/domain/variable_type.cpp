/*
 * Converts variable types to their stored and displayed texts, and back from the stored one.
 * Reading compares the text with storedValue() of each value, so both directions share one set of
 * spellings.
 */
#include "features/templates/domain/variable_type.h"

namespace templates {

VariableType VariableType::fromString(const QString& s) {
  for (const VariableType t : values())
    if (t.storedValue() == s) return t;
  return texto;
}

QString VariableType::storedValue() const {
  switch (value_) {
    case texto:
      return QStringLiteral("texto");
    case numero:
      return QStringLiteral("numero");
    case dataHora:
      return QStringLiteral("data_hora");
    case codigo:
      return QStringLiteral("codigo");
  }
  // Reached only if value_ lies outside the enumeration; it gives the same default as fromString.
  return QStringLiteral("texto");
}

QString VariableType::displayText() const {
  switch (value_) {
    case texto:
      return QStringLiteral("Texto");
    case numero:
      return QStringLiteral("Número");
    case dataHora:
      return QStringLiteral("Data/hora");
    case codigo:
      return QStringLiteral("ID da fichela");
  }
  return QStringLiteral("Texto");
}

}  // namespace templates
