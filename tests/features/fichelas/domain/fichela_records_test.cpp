/*
 * Feeds hand-built Firestore maps through the fromFirestore parsers of LabelFichela and
 * FichelaVersion and checks the resulting records. Two builder functions give a complete valid
 * document, and most cases then change or remove one field, so a failure points at that field.
 * Fields of the wrong type mostly have to end in TypeError, while some missing ones fall back to a
 * default. The text form of single stored values is fixed first, because the version values and
 * tags are expected in the same forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/domain/stored_value_text.h"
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

// Returned by value, so a test may alter its copy freely. There is no "deletado" key, so parsing
// this map unchanged has to give false for it. The version number is 2 rather than the default 1,
// which would expose a parser that ignored the field.
Map fichelaDocument() {
  return Map{{"workspace_id", "w1"},         {"nome", "Caixa azul"},     {"template_id", "t1"},
             {"versao_atual", "v2"},         {"numero_versao_atual", 2}, {"tags", List{"urgente", "frágil"}},
             {"criado_em", Timestamp{5, 0}}, {"criado_por", "u1"}};
}

Map versionDocument() {
  return Map{{"workspace_id", "w1"},
             {"template_version_id", "tv1"},
             {"valores", Map{{"nome", "Caixa"}, {"preco", "12,5"}}},
             {"numero_versao", 2},
             {"criado_em", Timestamp{1'772'719'629, 0}},
             {"criado_por", "u1"}};
}

TEST(StoredValueText, OrdinaryTextForms) {
  struct Case {
    Value value;
    const char* expected;
  };
  // The long negative integer is one past 2^53 in size, so a detour through double would change
  // its last digit. Doubles switch to exponent form between 1e20 and 1e21 at the large end and
  // below 0.000001 at the small end. Null is empty text on its own but "null" inside a list.
  const Case cases[] = {
      {Value("Caixa"), "Caixa"},
      {Value(""), ""},
      {Value(nullptr), ""},
      {Value(5), "5"},
      {Value(std::int64_t{-9007199254740993}), "-9007199254740993"},
      {Value(2.5), "2.5"},
      {Value(5.0), "5.0"},  // a floating-point number stays one
      {Value(-0.0), "-0.0"},
      {Value(0.1), "0.1"},
      {Value(1e21), "1e+21"},
      {Value(1e20), "100000000000000000000.0"},
      {Value(1.5e-7), "1.5e-7"},
      {Value(0.000001), "0.000001"},
      {Value(123456.789), "123456.789"},
      {Value(std::nan("")), "NaN"},
      {Value(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(List{1, "a", nullptr}), "[1, a, null]"},
      {Value(Map{{"k", 2.0}}), "{k: 2.0}"},
      {Value(Timestamp{1, 2}), "Timestamp(seconds=1, nanoseconds=2)"},
  };
  // All rows share this one expectation, so the stored value is printed to tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(fichelas::storedValueText(c.value), QString::fromUtf8(c.expected))
        << firestore::debugString(c.value).toStdString();
}

TEST(LabelFichela, ParsesStoredDocument) {
  const auto f = fichelas::LabelFichela::fromFirestore(doc("fichelas/f1", fichelaDocument()));
  // The id "f1" is not in the map; it comes from the last part of the document's path. The other
  // values follow as nome, template, current version, its number, tags and the deleted flag.
  EXPECT_EQ(f, (fichelas::LabelFichela{"f1", "Caixa azul", "t1", "v2", 2, {"urgente", "frágil"}, false}));

  // All three fields may be missing together without a TypeError, although a "criado_em" of the
  // wrong type is rejected in the next test.
  Map bare = without(without(without(fichelaDocument(), "numero_versao_atual"), "tags"), "criado_em");
  const auto b = fichelas::LabelFichela::fromFirestore(doc("fichelas/f1", bare));
  EXPECT_EQ(b.numeroVersaoAtual, 1);
  EXPECT_TRUE(b.tags.isEmpty());
  EXPECT_FALSE(b.deletado);

  // Stored tags are normalised on reading; anything but a list gives none.
  EXPECT_EQ(fichelas::LabelFichela::fromFirestore(
                doc("fichelas/f", with(fichelaDocument(), "tags", List{" URGENTE ", 7, "urgente"})))
                .tags,
            (QStringList{"urgente", "7"}));
  // Tags are read leniently: text here gives an empty list, where text in "criado_em" throws.
  EXPECT_TRUE(
      fichelas::LabelFichela::fromFirestore(doc("fichelas/f", with(fichelaDocument(), "tags", "urgente")))
          .tags.isEmpty());
  EXPECT_TRUE(fichelas::LabelFichela::fromFirestore(
                  doc("fichelas/f", with(fichelaDocument(), "tags", Map{{"a", "b"}})))
                  .tags.isEmpty());
  // A null element is no tag.
  EXPECT_EQ(fichelas::LabelFichela::fromFirestore(
                doc("fichelas/f", with(fichelaDocument(), "tags", List{nullptr, "a"})))
                .tags,
            (QStringList{"a"}));

  Map deleted = fichelaDocument();
  deleted.set("deletado", true);
  deleted.set("deletado_em", Timestamp{9, 0});
  deleted.set("deletado_por", "u2");
  EXPECT_TRUE(fichelas::LabelFichela::fromFirestore(doc("fichelas/f1", deleted)).deletado);
}

TEST(LabelFichela, TypeErrorsFailTheParse) {
  struct Case {
    const char* what;
    Map data;
  };
  // Each row has a single defect. Some concern fields outside the seven values compared above,
  // such as "workspace_id" and "deletado_por", so the parser has to check those too. The number 1
  // is not taken as true for "deletado", and 2.0 is refused for "numero_versao_atual" even though
  // it is whole; a version's own "numero_versao" does accept doubles.
  const Case cases[] = {
      {"no workspace_id", without(fichelaDocument(), "workspace_id")},
      {"no nome", without(fichelaDocument(), "nome")},
      {"no template_id", without(fichelaDocument(), "template_id")},
      {"no versao_atual", without(fichelaDocument(), "versao_atual")},
      {"nome as number", with(fichelaDocument(), "nome", 3)},
      {"numero_versao_atual as double", with(fichelaDocument(), "numero_versao_atual", 2.0)},
      {"deletado as number", with(fichelaDocument(), "deletado", 1)},
      {"criado_em as text", with(fichelaDocument(), "criado_em", "x")},
      {"criado_por as bool", with(fichelaDocument(), "criado_por", true)},
      {"deletado_em as text", with(fichelaDocument(), "deletado_em", "x")},
      {"deletado_por as number", with(fichelaDocument(), "deletado_por", 2)},
  };
  for (const auto& c : cases)
    EXPECT_THROW(fichelas::LabelFichela::fromFirestore(doc("fichelas/f", c.data)), TypeError) << c.what;
  // A snapshot without data has to raise the same TypeError as a missing field, not give a record
  // full of defaults.
  EXPECT_THROW(fichelas::LabelFichela::fromFirestore(DocumentSnapshot{"f", "fichelas/f", false, {}}),
               TypeError);
}

TEST(FichelaVersion, ParsesStoredDocument) {
  const auto v = fichelas::FichelaVersion::fromFirestore(doc("fichelas/v2", versionDocument()));
  EXPECT_EQ(v.id, "v2");
  EXPECT_EQ(v.templateVersionId, "tv1");
  EXPECT_EQ(v.valores, (fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "12,5"}}));
  EXPECT_EQ(v.numeroVersao, 2);
  // ASSERT leaves the test here when the time is missing, so the next line never dereferences an
  // empty optional.
  ASSERT_TRUE(v.criadoEm.has_value());
  // The expected time goes through the same local conversion, so the result does not depend on the
  // time zone of the machine.
  EXPECT_EQ(*v.criadoEm, (Timestamp{1'772'719'629, 0}).toLocalDateTime());
}

TEST(FichelaVersion, ValuesReadAsTextInStoredOrder) {
  // The names are in neither ascending nor descending order, so a map that sorted its keys would
  // be noticed.
  const Map valores{{"z", 12}, {"a", nullptr}, {"m", 2.5}, {"b", true}, {"c", " "}};
  const auto v =
      fichelas::FichelaVersion::fromFirestore(doc("fichelas/v", with(versionDocument(), "valores", valores)));
  // Comparing the key list fixes the order by itself, whatever the map's own equality looks at.
  EXPECT_EQ(v.valores.keys(), (QStringList{"z", "a", "m", "b", "c"}));
  // Null turns into empty text, but the single blank under "c" is kept: values are not trimmed,
  // unlike tags.
  EXPECT_EQ(v.valores,
            (fichelas::ValoresMap{{"z", "12"}, {"a", ""}, {"m", "2.5"}, {"b", "true"}, {"c", " "}}));
  EXPECT_TRUE(
      fichelas::FichelaVersion::fromFirestore(doc("fichelas/v", without(versionDocument(), "valores")))
          .valores.isEmpty());
}

TEST(FichelaVersion, VersionNumber) {
  struct Case {
    Value stored;
    std::int64_t expected;
  };
  // Fractions are cut towards zero, so -2.9 gives -2 where rounding down would give -3. 1e300 does
  // not fit into 64 bits and is held at the largest value; a plain cast would be undefined. Null
  // counts as missing and gives 1.
  const Case cases[] = {
      {Value(3), 3},     {Value(2.0), 2},     {Value(2.9), 2},
      {Value(-2.9), -2}, {Value(nullptr), 1}, {Value(1e300), std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fichelas::FichelaVersion::fromFirestore(
                  doc("fichelas/v", with(versionDocument(), "numero_versao", c.stored)))
                  .numeroVersao,
              c.expected)
        << firestore::debugString(c.stored).toStdString();
  EXPECT_EQ(
      fichelas::FichelaVersion::fromFirestore(doc("fichelas/v", without(versionDocument(), "numero_versao")))
          .numeroVersao,
      1);

  // No whole number to cut to: a clear parse error, never undefined behaviour.
  for (const double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_THROW(fichelas::FichelaVersion::fromFirestore(
                     doc("fichelas/v", with(versionDocument(), "numero_versao", bad))),
                 TypeError);
  // Text is not parsed as a number, even when it holds only digits.
  EXPECT_THROW(fichelas::FichelaVersion::fromFirestore(
                   doc("fichelas/v", with(versionDocument(), "numero_versao", "2"))),
               TypeError);
}

TEST(FichelaVersion, TypeErrorsFailTheParse) {
  struct Case {
    const char* what;
    Map data;
  };
  // The last row has the right type but an unusable value: its seconds come to roughly 46 million
  // years, and it still has to end in TypeError.
  const Case cases[] = {
      {"no template_version_id", without(versionDocument(), "template_version_id")},
      {"template_version_id as number", with(versionDocument(), "template_version_id", 1)},
      {"valores as list", with(versionDocument(), "valores", List{"a"})},
      {"criado_por as number", with(versionDocument(), "criado_por", 1)},
      {"criado_em as text", with(versionDocument(), "criado_em", "x")},
      // Found by fuzzing: converting such a time overflowed.
      {"criado_em far beyond the year 9999",
       with(versionDocument(), "criado_em", Timestamp{1'449'187'050'713'984, 0})},
  };
  for (const auto& c : cases)
    EXPECT_THROW(fichelas::FichelaVersion::fromFirestore(doc("fichelas/v", c.data)), TypeError) << c.what;
  // "criado_por" is optional here.
  EXPECT_NO_THROW(
      fichelas::FichelaVersion::fromFirestore(doc("fichelas/v", without(versionDocument(), "criado_por"))));
}

TEST(FichelaRecords, RoundTripThroughStoredForm) {
  // The two blanks at the end of the name must survive reading. The tags are already lower case
  // and distinct, since normalisation would otherwise change them and the records would differ.
  const fichelas::LabelFichela fichela{"f9", "Etiqueta  ", "t2", "v5", 5, {"a", "b"}, true};
  Map fd{{"workspace_id", "w"},
         {"nome", fichela.nome},
         {"template_id", fichela.templateId},
         {"versao_atual", fichela.versaoAtual},
         {"numero_versao_atual", fichela.numeroVersaoAtual}};
  List tags;
  for (const auto& t : fichela.tags) tags.push_back(t);
  fd.set("tags", tags);
  fd.set("deletado", fichela.deletado);
  EXPECT_EQ(fichelas::LabelFichela::fromFirestore(doc("fichelas/f9", fd)), fichela);

  // No creation time is set here or in the map below, so both sides of the comparison have none.
  fichelas::FichelaVersion version;
  version.id = "v5";
  version.templateVersionId = "tv";
  // Blanks around a text, an empty text and a character outside ASCII all have to come back
  // unchanged.
  version.valores = fichelas::ValoresMap{{"b", " x "}, {"a", ""}, {"c", "→"}};
  version.numeroVersao = 5;
  const Map vd{{"workspace_id", "w"},
               {"template_version_id", version.templateVersionId},
               {"valores", version.valores.toFirestoreMap()},
               {"numero_versao", version.numeroVersao},
               {"criado_por", "u"}};
  EXPECT_EQ(fichelas::FichelaVersion::fromFirestore(doc("fichelas/v5", vd)), version);
}

}  // namespace
