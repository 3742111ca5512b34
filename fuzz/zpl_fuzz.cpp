// The template validator and the ZPL assembly. The assembly's one-scan road must give exactly the text of its
// definition (one full replacement pass per declared variable, in order, over the text produced so far),
// which this target computes the slow way and compares.
//
// Input (fuzz_input.h): 4 bytes clock offset, a flag byte (bit 0: a label code text follows; bit 1: the ZPL
// is UTF-16), a count byte and that many variables (word name, type byte), a count byte and that many values
// (word name, word value), then the ZPL up to the end, as UTF-8 or as UTF-16 units (lone surrogates too).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "features/templates/domain/template_validator.h"
#include "features/templates/domain/zpl_assembly.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

class FixedClock final : public timekit::Clock {
 public:
  explicit FixedClock(timekit::Instant t) : t_(t) {}
  timekit::Instant now() const override { return t_; }

 private:
  timekit::Instant t_;
};

using fuzzing::check;

const QStringList& vocabulary() {
  static const QStringList words = {"nome",   "a",       "b",      "codigo", "data",
                                    "x_1",    "A",       "{{a}}",  "{{b}}",  "{{nome}}",
                                    "{",      "}",       "{{",     "}}",     "a}}",
                                    "{{nome", "{a}",     "",       "preço",  "^FD",
                                    "ç",      "{{{a}}}", "b}}{{a", "0",      "\xF0\x9F\x98\x80"};
  return words;
}

bool isAsciiWord(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'))
      return false;
  }
  return true;
}

// The assembly as defined, one pass per variable.
QString assembleByDefinition(const fichelas::ValoresMap& values,
                             const templates::TemplateVariables& variables, QString zpl,
                             const std::optional<QString>& code, const timekit::Clock& clock) {
  for (const templates::TemplateVariable& v : variables) {
    const QString* stored = values.find(v.nome);
    const bool present = stored && !stored->isEmpty();
    QString chosen;
    switch (v.type) {
      case templates::VariableType::codigo:
        chosen = present ? *stored : code.value_or(QString());
        break;
      case templates::VariableType::dataHora:
        chosen = present ? *stored : templates::isoLocalDateTime(clock.now());
        break;
      case templates::VariableType::texto:
      case templates::VariableType::numero:
        chosen = stored ? *stored : QString();
        break;
    }
    zpl.replace(QStringLiteral("{{") + v.nome + QStringLiteral("}}"), chosen);
  }
  return zpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size, vocabulary());
  // 2026-01-01 give or take 68 years, in steps just over a second.
  const auto offset = static_cast<std::int64_t>(static_cast<std::int32_t>(in.u32()));
  const FixedClock clock(timekit::Instant(timekit::Micros(1'767'225'600'000'000 + offset * 1'000'003)));
  std::optional<QString> code;
  const std::uint8_t flags = in.u8();
  if (flags & 1) code = in.text();

  templates::TemplateVariables variables;
  for (int n = in.u8() % 17, i = 0; i < n; ++i) {
    const QString name = in.word();
    const auto type = static_cast<templates::VariableType::Value>(in.u8() % 4);
    variables.append(templates::TemplateVariable::create(name, type));
  }
  fichelas::ValoresMap values;
  for (int n = in.u8() % 17, i = 0; i < n; ++i) {
    const QString name = in.word();
    values.set(name, in.word());
  }
  const QString zpl = (flags & 2) ? in.restAsUtf16() : in.restAsUtf8();

  const QStringList placeholders = templates::TemplateValidator::extractPlaceholders(zpl);
  for (const QString& name : placeholders) {
    check(isAsciiWord(name), "a placeholder name is ASCII letters, digits and underscores");
    check(zpl.contains(QStringLiteral("{{") + name + QStringLiteral("}}")), "a placeholder is in the text");
    check(placeholders.count(name) == 1, "placeholders are listed once");
  }
  const templates::TemplateValidationResult result = templates::TemplateValidator::validate(variables, zpl);
  if (result.isValid()) {
    for (const templates::TemplateVariable& v : variables)
      check(placeholders.contains(v.nome), "a valid template uses every variable");
  }

  const QString assembled = templates::assembleZpl(values, variables, zpl, code, clock);
  const QString expected = assembleByDefinition(values, variables, zpl, code, clock);
  if (assembled != expected) {
    std::fprintf(stderr, "assembled: %s\nexpected:  %s\n", qPrintable(assembled), qPrintable(expected));
    check(false, "the assembly gives the text of its definition");
  }
  return 0;
}
