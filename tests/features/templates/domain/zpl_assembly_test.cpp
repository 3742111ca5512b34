/*
 * Checks how a label's ZPL is filled in from stored values, a generated code and the clock. The
 * expected result is that of one replacement pass per variable, in declaration order, over the
 * text left by the previous pass; the tables spell out the odd outcomes and a random comparison
 * covers many more. Date cases use clocks under the test's control, so the expected text can be
 * computed exactly. The last tests build the label code from two ids and follow it into a finished
 * label.
 */
#include <gtest/gtest.h>

#include <random>

#include <QDateTime>
#include <QRegularExpression>

#include "features/templates/domain/label_code.h"
#include "features/templates/domain/zpl_assembly.h"
#include "platform/time/scheduler.h"

namespace {

using timekit::FakeClock;
using timekit::Instant;
using timekit::Micros;

templates::TemplateVariable var(const QString& nome,
                                templates::VariableType type = templates::VariableType::texto) {
  return templates::TemplateVariable::create(nome, type);
}

// Expected text of a local time, through Qt's own formatter.
QString localIso(std::int64_t msSinceEpoch) {
  // Formatting in local time here as well keeps the expectations valid in whatever time zone the
  // tests run.
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime).toString("yyyy-MM-dd'T'HH:mm:ss.zzz");
}

// A clock that moves one millisecond each time it is read.
class TickingClock : public timekit::Clock {
 public:
  explicit TickingClock(Instant start) : next_(start) {}
  Instant now() const override {
    // The time is handed out before the step, so the first read gives exactly the start and the
    // second gives one millisecond more.
    const Instant t = next_;
    next_ += Micros(1000);
    return t;
  }

 private:
  // Mutable because now() is const yet has to move the time on.
  mutable Instant next_;
};

TEST(AssembleZpl, FillsDeclaredPlaceholders) {
  const FakeClock clock;
  struct Case {
    const char* what;
    fichelas::ValoresMap values;
    templates::TemplateVariables variables;
    QString zpl;
    std::optional<QString> code;
    QString expected;
  };
  // Later variables see text brought in by earlier ones, but not the reverse. With a = b,
  // {{x{{a}}y}} becomes {{xby}}, which the later variable xby turns into "!". When b brings in
  // {{a}} after a has had its turn, {{a}} stays. The first of two variables with the same name
  // uses up its placeholders, leaving nothing for the second. The code stands in only for a codigo
  // value that is absent or empty; a single space already counts as a value.
  const Case cases[] = {
      {"text value",
       {{"nome", "Caixa"}},
       {var("nome")},
       "^XA^FD{{nome}}^FS^XZ",
       std::nullopt,
       "^XA^FDCaixa^FS^XZ"},
      {"missing value", {}, {var("nome")}, "^XA^FD{{nome}}^FS^XZ", std::nullopt, "^XA^FD^FS^XZ"},
      {"every occurrence", {{"a", "1"}}, {var("a")}, "{{a}}-{{a}}{{a}}", std::nullopt, "1-11"},
      {"undeclared stays", {{"outro", "x"}}, {var("nome")}, "{{nome}}{{outro}}", std::nullopt, "{{outro}}"},
      {"case-sensitive", {{"a", "1"}}, {var("a")}, "{{A}}{{a}}", std::nullopt, "{{A}}1"},
      {"ZPL control characters as they are",
       {{"a", "^FS~JA\\&"}},
       {var("a")},
       "^FD{{a}}^FS",
       std::nullopt,
       "^FD^FS~JA\\&^FS"},
      {"blank value is a value", {{"a", "  "}}, {var("a")}, "[{{a}}]", std::nullopt, "[  ]"},
      {"numero empty stays empty",
       {{"n", ""}},
       {var("n", templates::VariableType::numero)},
       "[{{n}}]",
       std::nullopt,
       "[]"},
      {"codigo empty takes code",
       {{"c", ""}},
       {var("c", templates::VariableType::codigo)},
       "{{c}}",
       QString("FCH-1-2"),
       "FCH-1-2"},
      {"codigo absent takes code",
       {},
       {var("c", templates::VariableType::codigo)},
       "{{c}}",
       QString("FCH-1-2"),
       "FCH-1-2"},
      {"codigo without code", {}, {var("c", templates::VariableType::codigo)}, "{{c}}", std::nullopt, ""},
      {"codigo stored wins",
       {{"c", "X"}},
       {var("c", templates::VariableType::codigo)},
       "{{c}}",
       QString("FCH"),
       "X"},
      {"codigo blank is a value",
       {{"c", " "}},
       {var("c", templates::VariableType::codigo)},
       "{{c}}",
       QString("FCH"),
       " "},
      {"dataHora stored wins",
       {{"d", "05/03/2026 14:07"}},
       {var("d", templates::VariableType::dataHora)},
       "{{d}}",
       std::nullopt,
       "05/03/2026 14:07"},
      {"placeholder field not consulted",
       {{"a", "1"}},
       {templates::TemplateVariable{"a", templates::VariableType::texto, "{{b}}", ""}},
       "{{a}}{{b}}",
       std::nullopt,
       "1{{b}}"},
      {"first of two same names wins",
       {{"a", "1"}},
       {var("a"), var("a", templates::VariableType::codigo)},
       "{{a}}",
       QString("C"),
       "1"},
      {"first same-name codigo wins",
       {},
       {var("a", templates::VariableType::codigo), var("a")},
       "{{a}}",
       QString("C"),
       "C"},
      {"value brings a later placeholder",
       {{"a", "{{b}}"}, {"b", "7"}},
       {var("a"), var("b")},
       "<{{a}}>",
       std::nullopt,
       "<7>"},
      {"value brings an earlier placeholder",
       {{"a", "1"}, {"b", "{{a}}"}},
       {var("a"), var("b")},
       "{{b}}",
       std::nullopt,
       "{{a}}"},
      {"value holds its own placeholder",
       {{"a", "x{{a}}y"}},
       {var("a")},
       "{{a}}{{a}}",
       std::nullopt,
       "x{{a}}yx{{a}}y"},
      {"value glues a new placeholder",
       {{"a", "b"}, {"xby", "!"}},
       {var("a"), var("xby")},
       "{{x{{a}}y}}",
       std::nullopt,
       "!"},
      {"empty value joins braces",
       {{"a", ""}, {"b", "2"}},
       {var("a"), var("b")},
       "{{{a}}{b}}",
       std::nullopt,
       "2"},
      {"value closes a placeholder",
       {{"a", "}}"}, {"b", "2"}},
       {var("a"), var("b")},
       "{{b{{a}}",
       std::nullopt,
       "2"},
      {"names with braces", {{"a}}{{b", "X"}}, {var("a}}{{b")}, "{{a}}{{b}}", std::nullopt, "X"},
      {"empty name", {{"", "E"}}, {var("")}, "{{}}{{a}}", std::nullopt, "E{{a}}"},
      {"triple braces", {{"a", "1"}}, {var("a")}, "{{{a}}}", std::nullopt, "{1}"},
      {"no variables", {{"a", "1"}}, {}, "{{a}}", std::nullopt, "{{a}}"},
      {"empty text", {{"a", "1"}}, {var("a")}, "", std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(templates::assembleZpl(c.values, c.variables, c.zpl, c.code, clock), c.expected) << c.what;
}

TEST(AssembleZpl, DateTimeFromClockWithMicrosecondsOnlyWhenNotZero) {
  // 2026-03-05T14:07:09.120Z and the same with 431 microseconds.
  const std::int64_t ms = 1'772'719'629'120;
  FakeClock clock(Instant(Micros(ms * 1000)));
  const templates::TemplateVariables vars{var("d", templates::VariableType::dataHora)};

  EXPECT_EQ(templates::assembleZpl({}, vars, "{{d}}", std::nullopt, clock), localIso(ms));
  // An empty stored value is treated like an absent one, so the clock fills it.
  EXPECT_EQ(templates::assembleZpl({{"d", ""}}, vars, "{{d}}", std::nullopt, clock), localIso(ms));
  clock.advance(Micros(431));
  // The microseconds follow the milliseconds directly: .120 and 431 give .120431.
  EXPECT_EQ(templates::assembleZpl({}, vars, "{{d}}", std::nullopt, clock), localIso(ms) + "431");
  clock.set(Instant(Micros(ms * 1000 + 7)));
  // Padding to three digits is needed, since 7 microseconds written as a bare 7 would read as
  // .1207 instead of .120007.
  EXPECT_EQ(templates::assembleZpl({}, vars, "{{d}}", std::nullopt, clock), localIso(ms) + "007");

  // The pattern leaves the date, hour and minute open because they depend on the time zone, and
  // fixes the seconds and the fraction.
  const QString text = templates::isoLocalDateTime(Instant(Micros(ms * 1000 + 431)));
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:09\\.120431$").match(text).hasMatch())
      << text.toStdString();
  // Before 1970 the sub-millisecond part still counts forward from the millisecond.
  EXPECT_EQ(templates::isoLocalDateTime(Instant(Micros(-1))), localIso(-1) + "999");
}

TEST(AssembleZpl, ClockReadAnewForEachDateTimeVariable) {
  const std::int64_t ms = 1'772'719'629'120;
  const TickingClock clock(Instant(Micros(ms * 1000)));
  const templates::TemplateVariables vars{var("a", templates::VariableType::dataHora),
                                          var("b", templates::VariableType::dataHora),
                                          var("c", templates::VariableType::dataHora)};
  // b has a stored value and must not read the clock. a takes the first reading and c the second,
  // so c is one millisecond later; a needless read for b would make it two.
  EXPECT_EQ(templates::assembleZpl({{"b", "fixo"}}, vars, "{{a}}|{{b}}|{{c}}", std::nullopt, clock),
            localIso(ms) + "|fixo|" + localIso(ms + 1));
}

// Reference: the rule as written, one replacement pass per variable over the text so far.
QString byPasses(const fichelas::ValoresMap& values, const templates::TemplateVariables& vars, QString text) {
  // An absent value replaces its placeholder with nothing. One replace call does not search the
  // text it has just inserted, so a value holding its own placeholder does not loop. Types, code
  // and clock are ignored, so this reference holds for texto variables only.
  for (const auto& v : vars) text.replace("{{" + v.nome + "}}", values.value(v.nome));
  return text;
}

// Random texts made of braces and a few letters, where values glue, close and join placeholders: the
// single-scan road must give what the passes give, or leave the work to them. The second mix keeps names
// and values free of braces, the case the single scan takes on itself.
TEST(AssembleZpl, AgreesWithReplacementPassesOnRandomTexts) {
  struct Mix {
    QStringList names;
    QStringList values;
  };
  // The first mix has names such as "a}" and an empty name, and values that can open or close a
  // placeholder. The second lists the empty value twice, which makes it more likely to be drawn.
  const Mix mixes[] = {
      {{"a", "b", "ab", "x", "a}", "{a", ""},
       {"", "a", "b", "{", "}", "{{", "}}", "{{a}}", "{{b}}", "x", "{{ab}}"}},
      {{"a", "b", "ab", "ba", "x", "xa"}, {"", "", "a", "b", "x", "ab", "ba"}},
  };
  const QStringList pieces{"{", "}", "{{", "}}", "{{a}}", "{{b}}", "{{ab}}", "{{x}}", "a", "b", "x"};
  const FakeClock clock;
  // The fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20260305);
  auto pick = [&](const QStringList& from) {
    // The list must not be empty: the upper bound would be -1, below the lower one.
    return from[std::uniform_int_distribution<int>(0, from.size() - 1)(rng)];
  };
  for (const Mix& mix : mixes) {
    for (int round = 0; round < 20000; ++round) {
      QString zpl;
      const int length = std::uniform_int_distribution<int>(0, 12)(rng);
      for (int i = 0; i < length; ++i) zpl += pick(pieces);
      templates::TemplateVariables vars;
      fichelas::ValoresMap values;
      const int count = std::uniform_int_distribution<int>(0, 4)(rng);
      for (int i = 0; i < count; ++i) {
        const QString name = pick(mix.names);
        vars.append(var(name));
        // Names may be drawn twice, which tests repeated variables, but the first value drawn for
        // a name is kept. Joining two picks also yields values outside the list, such as "{{" and
        // "a" giving "{{a".
        if (!values.contains(name)) values.set(name, pick(mix.values) + pick(mix.values));
      }
      const QString got = templates::assembleZpl(values, vars, zpl, std::nullopt, clock);
      const QString want = byPasses(values, vars, zpl);
      // FAIL leaves the test at the first difference, and the variables are listed in declaration
      // order because the result depends on it.
      if (got != want) {
        QStringList described;
        for (const auto& v : vars) described << v.nome + "=" + values.value(v.nome);
        FAIL() << "zpl " << zpl.toStdString() << " vars " << described.join(", ").toStdString() << " got "
               << got.toStdString() << " want " << want.toStdString();
      }
    }
  }
}

TEST(LabelCode, Pieces) {
  struct Case {
    QString fichelaId, versionId, expected;
  };
  // The code takes at most eight characters of the fichela id and six of the version id. Shorter
  // ids go in whole, as abc does, and empty ones leave just the dashes.
  const Case cases[] = {
      {"abc", "Ef9gH0ijklm", "FCH-abc-Ef9gH0"},
      {"a1B2c3D4e5f6g7h8i9j0", "preview", "FCH-a1B2c3D4-previe"},
      {"a1B2c3D4e5f6g7h8i9j0", "Ef6jK4g0i7m3l0c2v0o1", "FCH-a1B2c3D4-Ef9gH0"},
      {"", "", "FCH--"},
      {"12345678", "123456", "FCH-12345678-123456"},
  };
  for (const auto& c : cases) EXPECT_EQ(templates::generateLabelCode(c.fichelaId, c.versionId), c.expected);
  // Full-length ids give 4 characters for "FCH-", 8 for the fichela, 1 dash and 6 for the version,
  // 19 in all.
  EXPECT_EQ(templates::generateLabelCode("a1B2c3D4e5f6g7h8i9j0", "Ef6jK4g0i7m3l0c2v0o1").size(), 19);
}

TEST(AssembleFichelaZpl, UsesTemplateVersionAndItsOwnCode) {
  const FakeClock clock;
  templates::TemplateVersion tv;
  tv.id = "tv1";
  tv.zplRaw = "^XA^FD{{nome}}^FS^FD{{id}}^FS^XZ";
  // id has no entry in the values below, so as a codigo variable it takes the generated code.
  tv.variaveis = {var("nome"), var("id", templates::VariableType::codigo)};
  const fichelas::ValoresMap values{{"nome", "Caixa"}};
  // The code is built from the fichela id and the version id passed in; the template version's own
  // id, tv1, does not appear in it.
  EXPECT_EQ(templates::assembleFichelaZpl("a1B2c3D4e5f6g7h8i9j0", tv, values, "Ef6jK4g0i7m3l0c2v0o1", clock),
            "^XA^FDCaixa^FS^FDFCH-a1B2c3D4-Ef9gH0^FS^XZ");
  // Each fichela version prints its own code.
  EXPECT_EQ(templates::assembleFichelaZpl("a1B2c3D4e5f6g7h8i9j0", tv, values, "Zz9999k1l2m3n4o5p6q7", clock),
            "^XA^FDCaixa^FS^FDFCH-a1B2c3D4-Zz9999^FS^XZ");
}

}  // namespace
