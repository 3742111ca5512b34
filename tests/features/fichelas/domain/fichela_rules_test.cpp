/*
 * Checks the rules for fichela tags, search, value differences and keys on literal inputs,
 * comparing results exactly. Tags from a stored value are turned into text and come out normalised
 * like typed ones. Search is reachable through a free function and through a FichelaSearch object
 * built from the query, and both must give the same answer. Key types have to work in Qt's and the
 * standard library's hash containers alike.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <QHash>
#include <QSet>

#include "features/fichelas/domain/create_fichela_request.h"
#include "features/fichelas/domain/fichela_diff.h"
#include "features/fichelas/domain/fichela_keys.h"
#include "features/fichelas/domain/fichela_search.h"
#include "features/fichelas/domain/fichela_tags.h"

namespace {

// numbered(3) gives t0, t1, t2. The texts are distinct, short and lower case, so normalisation can
// only drop them for their number.
QStringList numbered(int count, const QString& prefix = "t") {
  QStringList out;
  for (int i = 0; i < count; ++i) out << prefix + QString::number(i);
  return out;
}

TEST(FichelaTags, Normalisation) {
  // 32 units is the longest tag kept. The 33-unit one is dropped whole, not shortened to fit.
  const QString t32(32, QLatin1Char('x'));
  const QString t33(33, QLatin1Char('y'));
  struct Case {
    const char* what;
    QStringList in;
    QStringList out;
  };
  // Duplicates are found after trimming and lowering: "Urgente" and "  URGENTE\t" are both
  // "urgente" by then. The first occurrence decides the position, so "A" keeps its place as "a"
  // and the later "a" disappears.
  const Case cases[] = {
      {"case and blanks", {"Urgente", "urgente", "  URGENTE\t"}, {"urgente"}},
      {"order of first occurrence", {"b", "A", "a", "B", "c"}, {"b", "a", "c"}},
      {"length limits", {t33, "   ", "", t32}, {t32}},
      {"unicode blanks and BOM trimmed",
       {QStringLiteral("\u00A0\uFEFFFrágil\u2003")},
       {QStringLiteral("frágil")}},
      // 32 code units, counted after trimming: 31 letters and one outside the basic plane is 33.
      {"UTF-16 units", {QString(31, QLatin1Char('z')) + QStringLiteral("😀")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fichelas::normalizeFichelaTags(c.in), c.out) << c.what;
}

TEST(FichelaTags, AtMostTwentyAndLaterTextsNotLookedAt) {
  EXPECT_EQ(fichelas::normalizeFichelaTags(numbered(25)), numbered(20));

  // The list becomes t0 to t9, five more t0, t10 to t14, then t15 to t24: 30 texts in all. Repeats
  // must not use up the limit. Counting inputs instead of kept tags would stop after t14 and give
  // 15 tags, not 20.
  QStringList withRepeats = numbered(10);
  for (int i = 0; i < 5; ++i) withRepeats << "t0";
  withRepeats << numbered(15).mid(10) << numbered(25).mid(15);
  EXPECT_EQ(fichelas::normalizeFichelaTags(withRepeats), numbered(20));
}

TEST(FichelaTags, ParsedFromStoredValue) {
  using firestore::List;
  using firestore::Map;
  using firestore::Value;
  EXPECT_EQ(fichelas::parseFichelaTagsFromFirestore(Value(List{7, "A", 2.5, true})),
            (QStringList{"7", "a", "2.5", "true"}));
  // Values other than a list give no tags and do not throw. That holds for a map too, even when
  // its key looks like a list index.
  EXPECT_TRUE(fichelas::parseFichelaTagsFromFirestore(Value()).isEmpty());
  EXPECT_TRUE(fichelas::parseFichelaTagsFromFirestore(Value("urgente")).isEmpty());
  EXPECT_TRUE(fichelas::parseFichelaTagsFromFirestore(Value(Map{{"0", "a"}})).isEmpty());
}

TEST(FichelaSearch, Matching) {
  const std::optional<QString> none;
  struct Case {
    const char* what;
    QString nome, query;
    QStringList tags;
    std::optional<QString> templateName;
    bool expected;
  };
  // The query is never trimmed: " azul" is found in "Caixa azul" but not in "Azul", which has no
  // blank before it. One hit in the name, a tag or the template name is enough, and an absent
  // template name simply cannot match.
  const Case cases[] = {
      {"empty query matches all", "x", "", {}, none, true},
      {"blank query is not empty", "Caixa azul", " ", {}, none, true},
      {"blank query, no blank anywhere", "Caixa", " ", {"a"}, QString("T"), false},
      {"case-insensitive", "Caixa azul", "CAIXA", {}, none, true},
      {"leading blank kept", "Caixa azul", " azul", {}, none, true},
      {"leading blank kept, no blank before", "Azul", " azul", {"azul"}, QString("azul"), false},
      {"leading blank in template name", "x", " azul", {}, QString("Modelo Azul"), true},
      {"leading blank in tag", "x", " azul", {"cor azul"}, none, true},
      {"by template name", "x", "model", {}, QString("MODELO"), true},
      {"no template name", "x", "model", {}, none, false},
      {"by tag", "x", "urg", {"urgente"}, none, true},
      {"accents count", "Caixa", "cáixa", {}, none, false},
      {"accented upper case", "ÁGUA", "água", {}, none, true},
      {"query longer than name", "ab", "abc", {}, none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fichelas::fichelaMatchesSearch(c.nome, c.query, c.tags, c.templateName), c.expected) << c.what;
    EXPECT_EQ(fichelas::FichelaSearch(c.query).matches(c.nome, c.tags, c.templateName), c.expected) << c.what;
  }
}

// The in-place matching of Latin-1 names must agree with the full lower case for every character.
TEST(FichelaSearch, InPlaceMatchingAgreesWithFullLowerCase) {
  // The upper-case queries matter most. Some Latin-1 letters leave Latin-1 when raised, such as ÿ,
  // and ß becomes the two letters SS, so "aßb" is searched for as "assb" and must not match.
  for (char16_t c = 0; c <= 0xFF; ++c) {
    const QString name = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
    for (const QString& query : {name, QString(QChar(c)), name.toUpper(), name.toLower()}) {
      if (query.isEmpty()) continue;
      // The plain form of the rule, with both sides fully lowered, serves as the measure for the
      // in-place matching.
      const bool reference = name.toLower().contains(query.toLower());
      EXPECT_EQ(fichelas::fichelaMatchesSearch(name, query, {}, std::nullopt), reference) << int(c);
    }
  }
  // Outside Latin-1 the full lower case applies, whose lower case of İ brings an ASCII i.
  EXPECT_TRUE(fichelas::fichelaMatchesSearch(QStringLiteral("İstanbul"), "i", {}, std::nullopt));
  EXPECT_TRUE(
      fichelas::fichelaMatchesSearch(QStringLiteral("ΣΟΦΙΑ"), QStringLiteral("σοφ"), {}, std::nullopt));
}

TEST(FichelaDiff, OrderAndArrow) {
  // "a" exists only in the older map and "c" only in the newer one, while "b" changes. A missing
  // side is shown as empty text, with the blanks around the arrow kept.
  const auto d = fichelas::diffFichelaValores(fichelas::ValoresMap{{"a", "1"}, {"b", "2"}},
                                              fichelas::ValoresMap{{"b", "3"}, {"c", "4"}});
  EXPECT_EQ(d.keys(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(d.value("a"), QStringLiteral("1 → "));
  EXPECT_EQ(d.value("b"), QStringLiteral("2 → 3"));
  EXPECT_EQ(d.value("c"), QStringLiteral(" → 4"));

  // New names follow in the newer map's order, after every old name.
  const auto e = fichelas::diffFichelaValores(fichelas::ValoresMap{{"z", "1"}, {"y", "1"}},
                                              fichelas::ValoresMap{{"n2", "x"}, {"y", "2"}, {"n1", "x"}});
  // "y" changed but keeps its place from the older map, although the newer map lists it between
  // the two new names.
  EXPECT_EQ(e.keys(), (QStringList{"z", "y", "n2", "n1"}));
}

TEST(FichelaDiff, NothingChanged) {
  // The same pairs in another order are no change.
  EXPECT_TRUE(fichelas::diffFichelaValores(fichelas::ValoresMap{{"a", "1"}, {"b", ""}},
                                           fichelas::ValoresMap{{"b", ""}, {"a", "1"}})
                  .isEmpty());
  // A missing name counts as empty text, so adding fields that are still empty produces no entry.
  EXPECT_TRUE(fichelas::diffFichelaValores(fichelas::ValoresMap{}, fichelas::ValoresMap{{"a", ""}, {"b", ""}})
                  .isEmpty());
  EXPECT_TRUE(fichelas::diffFichelaValores(fichelas::ValoresMap{}, fichelas::ValoresMap{}).isEmpty());
  // Blanks are a value.
  EXPECT_EQ(fichelas::diffFichelaValores(fichelas::ValoresMap{{"a", ""}}, fichelas::ValoresMap{{"a", " "}})
                .value("a"),
            QStringLiteral(" →  "));
}

TEST(FichelaKeys, ValueEqualityAndHash) {
  const fichelas::FichelaVersionKey a{"f", "v"};
  // Built from separate QString objects, so equality and hashes have to follow the text.
  const fichelas::FichelaVersionKey b{QString("f"), QString("v")};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, (fichelas::FichelaVersionKey{"f", "w"}));
  // Equal keys must have equal hashes in both schemes, or lookups in QHash and in
  // std::unordered_set would miss entries that are there.
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_EQ(std::hash<fichelas::FichelaVersionKey>{}(a), std::hash<fichelas::FichelaVersionKey>{}(b));
  // Fields are not run together: ("ab","c") and ("a","bc") are different keys.
  EXPECT_NE((fichelas::FichelaVersionKey{"ab", "c"}), (fichelas::FichelaVersionKey{"a", "bc"}));

  QHash<fichelas::FichelaTemplateKey, int> cache;
  cache.insert(fichelas::FichelaTemplateKey{"f", "t", "v"}, 1);
  EXPECT_EQ(cache.value(fichelas::FichelaTemplateKey{QString("f"), QString("t"), QString("v")}), 1);
  // The same three texts with the last two swapped make another key, so position counts as well as
  // content.
  EXPECT_FALSE(cache.contains(fichelas::FichelaTemplateKey{"f", "v", "t"}));
  std::unordered_set<fichelas::FichelaTemplateKey> set{{"f", "t", "v"}};
  EXPECT_TRUE(set.contains(fichelas::FichelaTemplateKey{"f", "t", "v"}));

  EXPECT_EQ((fichelas::CreateFichelaRequest{"Caixa", "t1", {"a"}}),
            (fichelas::CreateFichelaRequest{"Caixa", "t1", {"a"}}));
}

}  // namespace
