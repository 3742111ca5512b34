/*
 * Checks how template records are read from stored documents and written back. versionDocument()
 * and templateDocument() build complete documents afresh on each call; the tests remove or replace
 * keys in them and pass the result through doc() into fromFirestore. A required key that is
 * missing or of the wrong kind must throw TypeError, an absent optional key must take its default,
 * and an unknown variable type must become texto. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "features/templates/domain/template_records.h"
#include "features/templates/domain/template_variable.h"
#include "features/templates/domain/variable_type.h"
#include "platform/firebase/timestamp_range.h"
#include "support/document_fixture.h"

using firestore::DocumentSnapshot;
using firestore::List;
using firestore::Map;
using firestore::Timestamp;
using firestore::TypeError;
using firestore::Value;
using testsupport::doc;
using testsupport::with;
using testsupport::without;

namespace {

// A version document as the template repository writes it.
Map versionDocument() {
  // The three sizes differ from the parser's defaults (100 / 25.4, 150 / 25.4 and 8), so a default
  // used where a stored value exists would show up in the comparisons.
  return Map{
      {"workspace_id", "w1"},
      {"zpl_raw", "^XA^FD{{nome}}^FS^XZ\n"},
      {"variaveis",
       List{Value(
           templates::TemplateVariable::create("nome", templates::VariableType::texto, "Caixa").toMap())}},
      {"numero_versao", 3},
      {"criado_em", Timestamp{1'772'719'629, 120'000'000}},
      {"criado_por", "u1"},
      {"largura_polegadas", 4.0},
      {"altura_polegadas", 6.0},
      {"dpmm", 12}};
}

// There is no "deletado" key here, so a parse of this document also shows that its absence means
// not deleted.
Map templateDocument() {
  return Map{{"workspace_id", "w1"},         {"nome", "Caixa"},
             {"versao_atual", "v3"},         {"numero_versao_atual", 3},
             {"criado_em", Timestamp{1, 0}}, {"criado_por", "u1"}};
}

TEST(VariableType, FromStringIsExactAndFallsBackToTexto) {
  struct Case {
    QString text;
    templates::VariableType::Value expected;
  };
  // The first four are the stored texts. The others differ from one of them only by case, a space
  // or an accent, or are empty, so any loosening of the match turns one of these cases red.
  const Case cases[] = {
      {"texto", templates::VariableType::texto},        {"numero", templates::VariableType::numero},
      {"data_hora", templates::VariableType::dataHora}, {"codigo", templates::VariableType::codigo},
      {"DATA_HORA", templates::VariableType::texto},    {"", templates::VariableType::texto},
      {"data hora", templates::VariableType::texto},    {"número", templates::VariableType::texto},
      {"código", templates::VariableType::texto},
  };
  for (const auto& c : cases)
    EXPECT_EQ(templates::VariableType::fromString(c.text), c.expected) << c.text.toStdString();
}

TEST(VariableType, StoredAndDisplayTextsInOrder) {
  QStringList stored, shown;
  // One walk over values() fills both lists, and list equality depends on position, so reordering
  // the types fails here even if each text is still right.
  for (const templates::VariableType t : templates::VariableType::values()) {
    stored << t.storedValue();
    shown << t.displayText();
  }
  EXPECT_EQ(stored, (QStringList{"texto", "numero", "data_hora", "codigo"}));
  EXPECT_EQ(shown, (QStringList{"Texto", "Número", "Data/hora", "ID da fichela"}));
}

TEST(TemplateVariable, CreateCopyAndStoredForm) {
  const auto v = templates::TemplateVariable::create("preco");
  EXPECT_EQ(v.type, templates::VariableType::texto);
  EXPECT_EQ(v.placeholder, "{{preco}}");
  EXPECT_EQ(v.previewValue, "");

  // copyWith replaces only what it is given: the name and the placeholder come over from v
  // unchanged, and v itself stays as it was for the check on its type below.
  const auto c = v.copyWith(templates::VariableType::numero, QStringLiteral("12,5"));
  EXPECT_EQ(c.nome, "preco");
  EXPECT_EQ(c.placeholder, "{{preco}}");
  EXPECT_EQ(c.type, templates::VariableType::numero);
  EXPECT_EQ(c.previewValue, "12,5");
  // nullopt for the type means "keep the current one", not "reset to a default".
  EXPECT_EQ(v.copyWith(std::nullopt, QStringLiteral("x")).type, templates::VariableType::texto);

  // The key comparison is exact, so an extra, renamed or moved key in toMap() fails, and the map
  // read back must equal the record it came from.
  const Map stored = c.toMap();
  EXPECT_EQ(stored.keys(), (QStringList{"nome", "tipo", "placeholder", "valor_preview"}));
  EXPECT_TRUE(stored.value("tipo") == Value("numero"));
  EXPECT_EQ(templates::TemplateVariable::fromMap(stored), c);
  // A name outside the placeholder pattern is taken as given.
  EXPECT_EQ(templates::TemplateVariable::create("a b").placeholder, "{{a b}}");
}

TEST(TemplateVariable, FromMapRequiredAndOptionalKeys) {
  const Map full{{"nome", "a"}, {"tipo", "codigo"}, {"placeholder", "{{a}}"}, {"valor_preview", "x"}};
  EXPECT_EQ(templates::TemplateVariable::fromMap(without(full, "valor_preview")).previewValue, "");
  EXPECT_EQ(templates::TemplateVariable::fromMap(with(full, "valor_preview", nullptr)).previewValue, "");
  // A type text nobody knows is accepted as texto, while a missing type or one that is not text
  // throws, as the loop below checks.
  EXPECT_EQ(templates::TemplateVariable::fromMap(with(full, "tipo", "desconhecido")).type,
            templates::VariableType::texto);
  // Each required key is tried twice, once absent and once holding the number 1, with the other
  // keys left valid so that the throw can only come from that key.
  for (const char* key : {"nome", "tipo", "placeholder"}) {
    EXPECT_THROW(templates::TemplateVariable::fromMap(without(full, key)), TypeError) << key;
    EXPECT_THROW(templates::TemplateVariable::fromMap(with(full, key, 1)), TypeError) << key;
  }
  // Only a sample for previews: another kind is left out instead of failing the whole version.
  EXPECT_EQ(templates::TemplateVariable::fromMap(with(full, "valor_preview", 5)).previewValue, "");
}

TEST(TemplateVersion, ParsesStoredDocument) {
  const auto v =
      templates::TemplateVersion::fromFirestore(doc("templates/t1/versions/v3", versionDocument()));
  // The document data has no id key; the id is the last segment of the path.
  EXPECT_EQ(v.id, "v3");
  EXPECT_EQ(v.zplRaw, "^XA^FD{{nome}}^FS^XZ\n");  // not trimmed
  // ASSERT rather than EXPECT, because the next check indexes element 0 and must not run on an
  // empty list.
  ASSERT_EQ(v.variaveis.size(), 1);
  EXPECT_EQ(v.variaveis[0],
            templates::TemplateVariable::create("nome", templates::VariableType::texto, "Caixa"));
  EXPECT_EQ(v.numeroVersao, 3);
  EXPECT_EQ(v.dimensions, (templates::LabelDimensions{4.0, 6.0, 12}));
  ASSERT_TRUE(v.criadoEm.has_value());
  // The expected time goes through the same conversion to local time, so the check holds in
  // whatever time zone the test runs.
  EXPECT_EQ(*v.criadoEm, (Timestamp{1'772'719'629, 120'000'000}).toLocalDateTime());
  // QDateTime equality compares instants and ignores the time spec, so a UTC value would pass the
  // line above; the spec needs its own check.
  EXPECT_EQ(v.criadoEm->timeSpec(), Qt::LocalTime);
}

TEST(TemplateVersion, RoundTripThroughStoredForm) {
  templates::TemplateVersion original;
  original.id = "abc";
  // Spaces at both ends make trimming on the way in or out break the final equality.
  original.zplRaw = "  ^XA{{a}}{{b}}^XZ  ";
  original.variaveis = {
      templates::TemplateVariable::create("a", templates::VariableType::codigo),
      templates::TemplateVariable::create("b", templates::VariableType::dataHora, "05/03/2026 14:07")};
  // 101 mm is about 3.976 inches (101 / 25.4), not a round number, so the round trip also shows
  // that the sizes keep their precision.
  original.dimensions =
      templates::LabelDimensions::fromUnitValues(101.0, 150.0, templates::DimensionUnit::mm, 6);
  original.numeroVersao = 7;

  // The document is put together by hand, key by key. "criado_por" has no counterpart set on the
  // record but the parse fails without it. "criado_em" is left out because original.criadoEm is
  // never set, and the two must compare equal.
  Map data{{"workspace_id", "w"}, {"zpl_raw", original.zplRaw}};
  List vars;
  for (const auto& v : original.variaveis) vars.push_back(v.toMap());
  data.set("variaveis", vars);
  data.set("numero_versao", original.numeroVersao);
  data.set("criado_por", "u");
  // The dimension keys sit at the top level of the document beside the others, not in a nested
  // map.
  for (const auto& [k, val] : original.dimensions.toMap()) data.set(k, val);

  // The last path segment has to be "abc", since that is where the parsed id comes from.
  EXPECT_EQ(templates::TemplateVersion::fromFirestore(doc("templates/t1/versions/abc", data)), original);
}

TEST(TemplateVersion, MissingOptionalKeysTakeDefaultsOneByOne) {
  // An absent list and a null one must both read as no variables; a value of another kind is an
  // error, covered in TypeErrorsFailTheParse.
  EXPECT_TRUE(templates::TemplateVersion::fromFirestore(
                  doc("templates/t1/versions/v", without(versionDocument(), "variaveis")))
                  .variaveis.isEmpty());
  EXPECT_TRUE(templates::TemplateVersion::fromFirestore(
                  doc("templates/t1/versions/v", with(versionDocument(), "variaveis", nullptr)))
                  .variaveis.isEmpty());
  EXPECT_FALSE(templates::TemplateVersion::fromFirestore(
                   doc("templates/t1/versions/v", without(versionDocument(), "criado_em")))
                   .criadoEm.has_value());

  // Only the missing size takes its default: the width becomes 100 mm, about 3.937 inches, while
  // height 6.0 and dpmm 12 stay as stored. The height (150 mm, about 5.906 inches) and dpmm (8)
  // follow the same pattern below.
  const auto w = templates::TemplateVersion::fromFirestore(
                     doc("templates/t1/versions/v", without(versionDocument(), "largura_polegadas")))
                     .dimensions;
  EXPECT_EQ(w, (templates::LabelDimensions{100 / 25.4, 6.0, 12}));
  const auto h = templates::TemplateVersion::fromFirestore(
                     doc("templates/t1/versions/v", without(versionDocument(), "altura_polegadas")))
                     .dimensions;
  EXPECT_EQ(h, (templates::LabelDimensions{4.0, 150 / 25.4, 12}));
  const auto d = templates::TemplateVersion::fromFirestore(
                     doc("templates/t1/versions/v", without(versionDocument(), "dpmm")))
                     .dimensions;
  EXPECT_EQ(d, (templates::LabelDimensions{4.0, 6.0, 8}));
}

TEST(TemplateVersion, TypeErrorsFailTheParse) {
  struct Case {
    // Printed when a case fails, since the loop's own line number would not tell which one it was.
    const char* what;
    Map data;
  };
  // Each case breaks one key of a valid document. Kinds are strict for the integers: 3.0 and 8.0
  // are whole but still rejected. 1 << 40 is 1,099,511,627,776, far above the 2,147,483,647 a
  // 32-bit int can hold, and must fail rather than be cut down; the shift needs the 64-bit operand
  // to be defined. The last case lies one nanosecond before the earliest accepted time: one second
  // below the minimum plus 999,999,999 nanoseconds.
  const Case cases[] = {
      {"no criado_por", without(versionDocument(), "criado_por")},
      {"no numero_versao", without(versionDocument(), "numero_versao")},
      {"no zpl_raw", without(versionDocument(), "zpl_raw")},
      {"numero_versao as double", with(versionDocument(), "numero_versao", 3.0)},
      {"dpmm as double 8.0", with(versionDocument(), "dpmm", 8.0)},
      {"largura as text", with(versionDocument(), "largura_polegadas", "4")},
      {"variaveis not a list", with(versionDocument(), "variaveis", Map{})},
      {"variable not a map", with(versionDocument(), "variaveis", List{Value("nome")})},
      {"criado_em as text", with(versionDocument(), "criado_em", "ontem")},
      {"dpmm beyond int", with(versionDocument(), "dpmm", std::int64_t{1} << 40)},
      // Found by fuzzing: converting such a time overflowed.
      {"criado_em after the year 9999",
       with(versionDocument(), "criado_em", Timestamp{firestore::kMaxTimestampSeconds + 1, 0})},
      {"criado_em before the year 1",
       with(versionDocument(), "criado_em", Timestamp{firestore::kMinTimestampSeconds - 1, 999'999'999})},
  };
  for (const auto& c : cases)
    EXPECT_THROW(templates::TemplateVersion::fromFirestore(doc("templates/t1/versions/v", c.data)), TypeError)
        << c.what;
  // A snapshot without any data must throw as well, not yield a version made of defaults.
  EXPECT_THROW(
      templates::TemplateVersion::fromFirestore(DocumentSnapshot{"v", "templates/t/versions/v", false, {}}),
      TypeError);
}

TEST(TemplateVersion, WholeNumberWidthReadsAsDouble) {
  // The stored 4 is an integer, and a size accepts it as 4.0. The tolerance goes one way only: a
  // double where an integer is expected is refused above.
  const auto d = templates::TemplateVersion::fromFirestore(
                     doc("templates/t1/versions/v", with(versionDocument(), "largura_polegadas", 4)))
                     .dimensions;
  EXPECT_EQ(d.widthInches, 4.0);
}

TEST(LabelTemplate, ParsesWithDefaultsAndChecksAuditKeys) {
  const auto t = templates::LabelTemplate::fromFirestore(doc("templates/t1/versions/t1", templateDocument()));
  EXPECT_EQ(t, (templates::LabelTemplate{"t1", "w1", "Caixa", "v3", 3, false}));

  // Two optional keys are dropped at once. The full document has number 3, so the 1 read here can
  // only be the default.
  Map bare = without(without(templateDocument(), "numero_versao_atual"), "criado_em");
  const auto b = templates::LabelTemplate::fromFirestore(doc("templates/t1/versions/t1", bare));
  EXPECT_EQ(b.numeroVersaoAtual, 1);
  EXPECT_FALSE(b.deletado);

  // With valid kinds the deletion keys are accepted, and the flag alone shows in the record.
  Map deleted = templateDocument();
  deleted.set("deletado", true);
  deleted.set("deletado_em", Timestamp{2, 0});
  deleted.set("deletado_por", "u2");
  EXPECT_TRUE(templates::LabelTemplate::fromFirestore(doc("templates/t1/versions/t1", deleted)).deletado);
  // A pending server timestamp reads as null.
  EXPECT_NO_THROW(templates::LabelTemplate::fromFirestore(
      doc("templates/t1/versions/t1", with(templateDocument(), "criado_em", nullptr))));

  struct Case {
    const char* what;
    Map data;
  };
  // The audit keys do not appear among the record's six values compared above, yet a wrong kind in
  // one still fails the parse. "deletado_em" is checked even when the document is not marked
  // deleted, and the text "true" is not taken for a bool.
  const Case bad[] = {
      {"no workspace_id", without(templateDocument(), "workspace_id")},
      {"no nome", without(templateDocument(), "nome")},
      {"no versao_atual", without(templateDocument(), "versao_atual")},
      {"numero as double", with(templateDocument(), "numero_versao_atual", 2.0)},
      {"deletado as text", with(templateDocument(), "deletado", "true")},
      {"criado_em as text", with(templateDocument(), "criado_em", "x")},
      {"criado_por as number", with(templateDocument(), "criado_por", 1)},
      {"deletado_em as bool", with(templateDocument(), "deletado_em", true)},
      {"deletado_por as number", with(templateDocument(), "deletado_por", 1)},
  };
  for (const auto& c : bad)
    EXPECT_THROW(templates::LabelTemplate::fromFirestore(doc("templates/t1/versions/t1", c.data)), TypeError)
        << c.what;
}

TEST(TemplateListItem, PairsTemplateWithOptionalVersion) {
  // The trailing underscore in template_ is needed because template is a C++ keyword.
  const templates::LabelTemplate t{"t1", "w1", "Caixa", "v3", 3, false};
  const templates::TemplateListItem item{t, std::nullopt};
  EXPECT_EQ(item.template_, t);
  EXPECT_FALSE(item.currentVersion.has_value());
}

}  // namespace
