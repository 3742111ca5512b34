/*
 * Checks a ZPL text against its declared variables and collects a message for each mismatch. The
 * placeholders are extracted once, into a list that fixes the order of the messages and a set for
 * quick lookups. No check stops the ones after it, so one result can report several problems.
 */
#include "features/templates/domain/template_validator.h"

#include <QSet>

namespace templates {

const QRegularExpression& TemplateValidator::placeholderPattern() {
  // Without UseUnicodePropertiesOption, \w is ASCII only: {{preço}} is no placeholder.
  static const QRegularExpression pattern(QStringLiteral("\\{\\{(\\w+)\\}\\}"));
  return pattern;
}

QStringList TemplateValidator::extractPlaceholders(const QString& zpl) {
  QStringList names;
  QSet<QString> seen;
  auto it = placeholderPattern().globalMatch(zpl);
  while (it.hasNext()) {
    // Group 1 is the name without its braces, the form in which variables are declared.
    const QString name = it.next().captured(1);
    if (!seen.contains(name)) {
      seen.insert(name);
      names.append(name);
    }
  }
  return names;
}

TemplateValidationResult TemplateValidator::validate(const TemplateVariables& variables, const QString& zpl) {
  TemplateValidationResult result;
  const QStringList placeholders = extractPlaceholders(zpl);
  const QSet<QString> placeholderSet(placeholders.begin(), placeholders.end());

  QSet<QString> declared;
  for (const TemplateVariable& v : variables) {
    // Each repeat after the first adds an error: three variables of one name give two.
    if (declared.contains(v.nome))
      result.errors.append(QStringLiteral("Variável duplicada: \"") + v.nome + QLatin1Char('"'));
    declared.insert(v.nome);
  }

  for (const QString& name : placeholders)
    if (!declared.contains(name))
      result.errors.append(QStringLiteral("Placeholder {{") + name +
                           QStringLiteral("}} sem variável declarada"));

  // A name the pattern cannot match, such as preço, is never in the set, so its variable is
  // reported here even if the text holds {{preço}}.
  for (const TemplateVariable& v : variables)
    if (!placeholderSet.contains(v.nome))
      result.errors.append(QStringLiteral("Variável \"") + v.nome +
                           QStringLiteral("\" sem placeholder no ZPL"));

  qsizetype codigoCount = 0;
  for (const TemplateVariable& v : variables)
    if (v.type == VariableType::codigo) ++codigoCount;
  if (codigoCount > 1)
    result.errors.append(QStringLiteral("Só é permitida uma variável do tipo ID da fichela por template"));

  return result;
}

}  // namespace templates
