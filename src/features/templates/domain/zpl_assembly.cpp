#include "features/templates/domain/zpl_assembly.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include <QDateTime>

#include "features/templates/domain/label_code.h"

namespace templates {

namespace {

bool isBrace(QChar c) { return c == QLatin1Char('{') || c == QLatin1Char('}'); }

bool hasBrace(QStringView s) {
  for (const QChar c : s)
    if (isBrace(c)) return true;
  return false;
}

bool sameText(const QString& a, QStringView b) { return a.size() == b.size() && QStringView(a) == b; }

// Index of the first variable named `name`, or -1. Placeholders mostly come in the order of the
// variables, so the one after the previous match is tried first; that is only a shortcut when the name
// occurs once in the list.
qsizetype declaredIndex(const TemplateVariables& variables, const std::vector<bool>& repeated,
                        QStringView name, qsizetype hint) {
  if (hint >= 0 && hint < variables.size() && !repeated[static_cast<std::size_t>(hint)] &&
      sameText(variables[hint].nome, name))
    return hint;
  for (qsizetype k = 0; k < variables.size(); ++k)
    if (sameText(variables[k].nome, name)) return k;
  return -1;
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
QString assembleByPasses(const TemplateVariables& variables, const std::vector<QString>& chosen,
                         QString text) {
  for (qsizetype k = 0; k < variables.size(); ++k)
    text.replace(QStringLiteral("{{") + variables[k].nome + QStringLiteral("}}"), chosen[k]);
  return text;
}

// One scan that gives the same text as the passes when names and inserted values hold no braces and no
// placeholder forms across an inserted value (a value gluing "{{x" and "y}}" together, or an empty value
// joining "{" and "{b}}"). Those are the only ways a later pass could see a placeholder the scan did not;
// it returns nullopt when it finds one, and the caller falls back to the passes.
std::optional<QString> assembleInOneScan(const TemplateVariables& variables,
                                         const std::vector<QString>& chosen, const QString& zpl) {
  for (const TemplateVariable& v : variables)
    if (v.nome.isEmpty() || hasBrace(v.nome)) return std::nullopt;
  // Names that an earlier variable already has: the hint in declaredIndex must not pick those.
  const std::size_t count = static_cast<std::size_t>(variables.size());
  std::vector<size_t> hashes(count);
  for (std::size_t k = 0; k < count; ++k) hashes[k] = qHash(variables[static_cast<qsizetype>(k)].nome);
  std::vector<bool> repeated(count, false);
  for (std::size_t k = 1; k < count; ++k)
    for (std::size_t j = 0; j < k && !repeated[k]; ++j)
      repeated[k] = hashes[j] == hashes[k] &&
                    variables[static_cast<qsizetype>(j)].nome == variables[static_cast<qsizetype>(k)].nome;

  QString out;
  out.reserve(zpl.size() + 256);
  std::vector<Insertion> insertions;
  qsizetype copied = 0;
  qsizetype from = 0;
  qsizetype hint = 0;
  while (const auto token = nextToken(zpl, from)) {
    from = token->end;
    const QStringView name = QStringView(zpl).mid(token->begin + 2, token->end - token->begin - 4);
    const qsizetype k = declaredIndex(variables, repeated, name, hint);
    if (k < 0) continue;  // undeclared: stays as it is
    hint = k + 1;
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
  std::int64_t seconds = us / 1'000'000;
  std::int64_t fraction = us % 1'000'000;
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  // The C library's local time, which Qt's local time also uses; called directly because the way through
  // QDateTime costs several microseconds, most of a label's assembly. No tzset() per call (it stats the
  // zone file each time): the zone is read on first use and again whenever anything, Qt included, calls it.
  const std::time_t secs = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef Q_OS_WIN
  const bool ok = localtime_s(&local, &secs) == 0;
#else
  const bool ok = localtime_r(&secs, &local) != nullptr;
#endif
  if (!ok) {  // outside the C library's range: let Qt work it out
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    local.tm_year = dt.date().year() - 1900;
    local.tm_mon = dt.date().month() - 1;
    local.tm_mday = dt.date().day();
    local.tm_hour = dt.time().hour();
    local.tm_min = dt.time().minute();
    local.tm_sec = dt.time().second();
  }
  const int millis = static_cast<int>(fraction / 1000);
  const int micros = static_cast<int>(fraction % 1000);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  if (micros != 0) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%03d", micros);
  return QString::fromLatin1(buf, n);
}

QString assembleZpl(const fichelas::ValoresMap& values, const TemplateVariables& variables,
                    const QString& zpl, const std::optional<QString>& generatedCode,
                    const timekit::Clock& clock) {
  std::vector<QString> chosen;
  chosen.reserve(static_cast<std::size_t>(variables.size()));
  const auto& entries = values.entries();
  qsizetype hint = 0;
  for (const TemplateVariable& v : variables) {
    // Values are usually stored in the order of the variables: try the entry after the last one found.
    const QString* stored = nullptr;
    if (hint < entries.size() && entries[hint].first == v.nome) {
      stored = &entries[hint].second;
      ++hint;
    } else {
      for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].first == v.nome) {
          stored = &entries[i].second;
          hint = i + 1;
          break;
        }
      }
    }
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
                           const fichelas::ValoresMap& values, const QString& fichelaVersionId,
                           const timekit::Clock& clock) {
  return assembleZpl(values, templateVersion.variaveis, templateVersion.zplRaw,
                     generateLabelCode(fichelaId, fichelaVersionId), clock);
}

}  // namespace templates
