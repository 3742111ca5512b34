#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "features/templates/domain/template_variable.h"

namespace templates {

struct TemplateValidationResult {
  QStringList errors;  // finished sentences, in the order found

  bool isValid() const { return errors.isEmpty(); }
};

// Static checks that keep a template's ZPL and its declared variables consistent.
class TemplateValidator {
 public:
  // "{{" + one or more ASCII letters, digits or underscores + "}}", case-sensitive. Shared, built once.
  static const QRegularExpression& placeholderPattern();

  // The placeholder names of the text, each once, in order of first occurrence.
  static QStringList extractPlaceholders(const QString& zpl);

  // Four passes, all run, in order: repeated names; placeholders without a variable; variables without a
  // placeholder; more than one `codigo` variable.
  static TemplateValidationResult validate(const TemplateVariables& variables, const QString& zpl);
};

}  // namespace templates
