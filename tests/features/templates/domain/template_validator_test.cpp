/*
 * Checks how placeholders are found in ZPL text and how a template's declared variables are held
 * against them. extractPlaceholders gives the distinct names in order of first appearance, and
 * validate reports mismatches in both directions, along with repeated names and a second codigo
 * variable. Errors are compared as whole lists, so their order and repetition are part of the
 * contract.
 */
#include <gtest/gtest.h>

#include "features/templates/domain/template_validator.h"

namespace {

templates::TemplateVariable var(const QString& nome,
                                templates::VariableType type = templates::VariableType::texto) {
  return templates::TemplateVariable::create(nome, type);
}

TEST(TemplateValidator, ExtractPlaceholders) {
  struct Case {
    QString zpl;
    QStringList expected;
  };
  // Extra braces around a placeholder do not hide it, so {{{a}}} still yields a, but an unclosed
  // {{b yields nothing.
  const Case cases[] = {
      {"{{a}}{{b}}{{a}}", {"a", "b"}},
      {"{{ a }}{{a-b}}{{preço}}{{}}", {}},  // \w is ASCII only
      {"{{A}}{{a}}{{_9}}", {"A", "a", "_9"}},
      {"{{{a}}}", {"a"}},
      {"{{a}}}}{{b", {"a"}},
      {"^FD{{nome_1}}^FS\n^FD{{Nome}}^FS", {"nome_1", "Nome"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(templates::TemplateValidator::extractPlaceholders(c.zpl), c.expected) << c.zpl.toStdString();
  // Equal addresses show that both calls return the same pattern object, not a fresh one.
  EXPECT_EQ(&templates::TemplateValidator::placeholderPattern(),
            &templates::TemplateValidator::placeholderPattern());
}

TEST(TemplateValidator, Passes) {
  const QString codigoError =
      QStringLiteral("Só é permitida uma variável do tipo ID da fichela por template");
  struct Case {
    const char* what;
    templates::TemplateVariables variables;
    QString zpl;
    QStringList errors;
  };
  // Errors come in four groups: duplicates, undeclared placeholders, unused variables, then
  // codigo. In the last row the second x is the duplicate, z is undeclared, y is unused, and the
  // two codigo variables add the closing error. Duplicates count each repeat after the first,
  // while unused variables are reported per entry, so an unused a declared twice is reported
  // twice.
  const Case cases[] = {
      {"placeholder twice, one variable", {var("nome")}, "{{nome}}^FS{{nome}}", {}},
      {"empty", {}, "", {}},
      {"undeclared in first-occurrence order",
       {},
       "{{a}}{{b}}{{a}}",
       {"Placeholder {{a}} sem variável declarada", "Placeholder {{b}} sem variável declarada"}},
      {"repeated name without placeholder",
       {var("a"), var("a")},
       "^XA^XZ",
       {QStringLiteral("Variável duplicada: \"a\""), QStringLiteral("Variável \"a\" sem placeholder no ZPL"),
        QStringLiteral("Variável \"a\" sem placeholder no ZPL")}},
      {"three times adds two duplicates",
       {var("a"), var("a"), var("a")},
       "{{a}}",
       {QStringLiteral("Variável duplicada: \"a\""), QStringLiteral("Variável duplicada: \"a\"")}},
      {"two codigo, both used: one error, last",
       {var("a", templates::VariableType::codigo), var("b", templates::VariableType::codigo)},
       "{{a}}{{b}}",
       {codigoError}},
      {"names outside the pattern never match",
       {var("preço"), var("a b")},
       "{{preço}}{{a b}}",
       {QStringLiteral("Variável \"preço\" sem placeholder no ZPL"),
        QStringLiteral("Variável \"a b\" sem placeholder no ZPL")}},
      {"case counts",
       {var("a")},
       "{{A}}",
       {"Placeholder {{A}} sem variável declarada", QStringLiteral("Variável \"a\" sem placeholder no ZPL")}},
      {"all four passes in order",
       {var("x", templates::VariableType::codigo), var("x", templates::VariableType::codigo), var("y")},
       "{{z}}{{x}}",
       {QStringLiteral("Variável duplicada: \"x\""), "Placeholder {{z}} sem variável declarada",
        QStringLiteral("Variável \"y\" sem placeholder no ZPL"), codigoError}},
  };
  for (const auto& c : cases) {
    const auto r = templates::TemplateValidator::validate(c.variables, c.zpl);
    EXPECT_EQ(r.errors, c.errors) << c.what << ": " << r.errors.join(" | ").toStdString();
    // Any error makes the result invalid; there are no mere warnings among these cases.
    EXPECT_EQ(r.isValid(), c.errors.isEmpty()) << c.what;
  }
}

}  // namespace
