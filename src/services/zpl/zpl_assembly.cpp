#include "services/zpl/zpl_assembly.h"

#include <vector>

#include <QDateTime>

#include "services/zpl/label_code.h"

namespace {

bool isBrace(QChar c) { return c == QLatin1Char('{') || c == QLatin1Char('}'); }

bool hasBrace(QStringView s) {
  return s.contains(QLatin1Char('{')) || s.contains(QLatin1Char('}'));
}

// A placeholder-shaped piece of text: "{{", one or more characters that are not braces, "}}".
struct Token {
  qsizetype begin;
  qsizetype end;  // one past the closing braces
};

// The next token at or after `from`, if any. With brace-free names, tokens never overlap, so scanning on
// from a token's end finds them all.
std::optional<Token> nextToken(QStringView text, qsizetype from) {
  const qsizetype n = text.size();
  qsizetype i = from;
  while (true) {
    i = text.indexOf(QLatin1Char('{'), i);
    if (i < 0 || i + 1 >= n) return std::nullopt;
    if (text[i + 1] != QLatin1Char('{')) {
      i += 2;
      continue;
    }
    qsizetype j = i + 2;
    while (j < n && !isBrace(text[j])) ++j;
    if (j > i + 2 && j + 1 < n && text[j] == QLatin1Char('}') && text[j + 1] == QLatin1Char('}'))
      return Token{i, j + 2};
    ++i;
  }
}

struct Insertion {
  qsizetype at;      // position in the result
  qsizetype length;  // of the inserted value
};

// The definition: one full replacement pass per variable, in order, over the text produced so far.
// QString::replace never rescans what it inserted, so a value holding its own placeholder cannot loop.
QString assembleByPasses(const TemplateVariables& variables, const std::vector<QString>& chosen, QString text) {
  for (qsizetype k = 0; k < variables.size(); ++k)
    text.replace(QStringLiteral("{{") + variables[k].nome + QStringLiteral("}}"), chosen[k]);
  return text;
}

// One scan that gives the same text as the passes when names and inserted values hold no braces and no
// placeholder forms across an inserted value (a value gluing "{{x" and "y}}" together, or an empty value
// joining "{" and "{b}}"). Those are the only ways a later pass could see a placeholder the scan did not;
// it returns nullopt when it finds one, and the caller falls back to the passes.
std::optional<QString> assembleInOneScan(const TemplateVariables& variables, const std::vector<QString>& chosen,
                                         const QString& zpl) {
  for (const TemplateVariable& v : variables)
    if (v.nome.isEmpty() || hasBrace(v.nome)) return std::nullopt;

  QString out;
  out.reserve(zpl.size() + 256);
  std::vector<Insertion> insertions;
  qsizetype copied = 0;
  qsizetype from = 0;
  while (const auto token = nextToken(zpl, from)) {
    from = token->end;
    const QStringView name = QStringView(zpl).mid(token->begin + 2, token->end - token->begin - 4);
    qsizetype k = 0;
    while (k < variables.size() && variables[k].nome != name) ++k;
    if (k == variables.size()) continue;  // undeclared: stays as it is
    const QString& value = chosen[static_cast<std::size_t>(k)];
    if (hasBrace(value)) return std::nullopt;
    out.append(QStringView(zpl).mid(copied, token->begin - copied));
    insertions.push_back(Insertion{out.size(), value.size()});
    out.append(value);
    copied = token->end;
  }
  if (insertions.empty()) return zpl;
  out.append(QStringView(zpl).mid(copied));

  // Any placeholder-shaped text that touches an inserted value, or straddles the place of an empty one,
  // is new: a later pass might fill it.
  std::size_t ins = 0;
  qsizetype at = 0;
  while (const auto token = nextToken(out, at)) {
    at = token->end;
    while (ins < insertions.size() && insertions[ins].at + insertions[ins].length < token->begin) ++ins;
    for (std::size_t m = ins; m < insertions.size() && insertions[m].at < token->end; ++m) {
      const Insertion& x = insertions[m];
      const bool touches = x.length > 0 ? (token->begin < x.at + x.length && x.at < token->end)
                                        : (token->begin < x.at && x.at < token->end);
      if (touches) return std::nullopt;
    }
  }
  return out;
}

}  // namespace

QString isoLocalDateTime(timekit::Instant t) {
  const std::int64_t us = timekit::microsSinceEpoch(t);
  std::int64_t ms = us / 1000;
  std::int64_t micros = us % 1000;
  if (micros < 0) {
    micros += 1000;
    --ms;
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  const QDate d = local.date();
  const QTime tm = local.time();
  QString s = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), tm.hour(),
                                tm.minute(), tm.second(), tm.msec());
  if (micros != 0) s += QString::asprintf("%03d", static_cast<int>(micros));
  return s;
}

QString assembleZpl(const ValoresMap& values, const TemplateVariables& variables, const QString& zpl,
                    const std::optional<QString>& generatedCode, const timekit::Clock& clock) {
  std::vector<QString> chosen;
  chosen.reserve(static_cast<std::size_t>(variables.size()));
  for (const TemplateVariable& v : variables) {
    const QString* stored = values.find(v.nome);
    const bool present = stored && !stored->isEmpty();
    switch (v.type) {
      case VariableType::codigo:
        chosen.push_back(present ? *stored : generatedCode.value_or(QString()));
        break;
      case VariableType::dataHora:
        chosen.push_back(present ? *stored : isoLocalDateTime(clock.now()));
        break;
      case VariableType::texto:
      case VariableType::numero:
        chosen.push_back(stored ? *stored : QString());
        break;
    }
  }
  if (auto fast = assembleInOneScan(variables, chosen, zpl)) return *std::move(fast);
  return assembleByPasses(variables, chosen, zpl);
}

QString assembleFichelaZpl(const QString& fichelaId, const TemplateVersion& templateVersion,
                           const ValoresMap& values, const QString& fichelaVersionId, const timekit::Clock& clock) {
  return assembleZpl(values, templateVersion.variaveis, templateVersion.zplRaw,
                     generateLabelCode(fichelaId, fichelaVersionId), clock);
}
