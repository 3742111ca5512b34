#include <gtest/gtest.h>

#include "features/fichelas/presentation/fichela_list_logic.h"

using namespace fichelas;

namespace {

FichelaListItem item(const QString& id, const QString& nome, const QString& templateId, QStringList tags = {},
                     std::optional<QString> templateName = std::nullopt) {
  FichelaListItem i;
  i.fichela.id = id;
  i.fichela.nome = nome;
  i.fichela.templateId = templateId;
  i.fichela.tags = std::move(tags);
  i.templateName = std::move(templateName);
  return i;
}

QStringList ids(const QList<FichelaListItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.fichela.id;
  return out;
}

TEST(FichelaListLogic, BootstrapItemIsListedFirstUntilTheLiveListHoldsIt) {
  const QList<FichelaListItem> live = {item("a", "A", "t"), item("b", "B", "t")};
  EXPECT_EQ(ids(mergeWithBootstrap(live, std::nullopt).items), QStringList({"a", "b"}));
  const MergeResult pending = mergeWithBootstrap(live, item("new", "Z", "t"));
  EXPECT_EQ(ids(pending.items), QStringList({"new", "a", "b"}));
  EXPECT_FALSE(pending.bootstrapDelivered);
  const MergeResult delivered = mergeWithBootstrap(live, item("b", "B", "t"));
  EXPECT_EQ(ids(delivered.items), QStringList({"a", "b"}));
  EXPECT_TRUE(delivered.bootstrapDelivered);
}

TEST(FichelaListLogic, TagsOfEveryItemOnceInCodeUnitOrder) {
  const QList<FichelaListItem> items = {item("a", "A", "t", {"urgente", "café"}),
                                        item("b", "B", "t", {"Zeta", "café"}), item("c", "C", "t")};
  EXPECT_EQ(collectTags(items), QStringList({"Zeta", "café", "urgente"}));
  EXPECT_TRUE(collectTags({}).isEmpty());
}

TEST(FichelaListLogic, VisibleItemsNeedTheTagAndTheSearch) {
  const QList<FichelaListItem> items = {item("a", "Caixa azul", "t", {"urgente"}),
                                        item("b", "Bolsa", "t", {"azul"}),
                                        item("c", "Saco", "t", {}, QStringLiteral("Azulejo"))};
  struct Case {
    QString query;
    std::optional<QString> tag;
    QStringList expected;
  };
  const Case cases[] = {
      {"", std::nullopt, {"a", "b", "c"}},
      {"AZUL", std::nullopt, {"a", "b", "c"}},  // name, tag and template name
      {" azul", std::nullopt, {"a"}},           // the blank counts
      {"", QStringLiteral("urgente"), {"a"}},
      {"bolsa", QStringLiteral("urgente"), {}},
      {"", QStringLiteral("urg"), {}},  // the tag must match exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    EXPECT_EQ(ids(visibleItems(items, c.query, c.tag)), c.expected);
  }
}

TEST(FichelaListLogic, FoldersByTemplateNameOrIdAndItemsByCodeUnits) {
  const QList<FichelaListItem> items = {
      item("1", "caixa", "t2"), item("2", "Caixa", "t2"), item("3", "bolsa", "t1"),
      item("4", "Alfa", "t3", {},
           QStringLiteral("A template")),  // named: sorts by name, before ids "t1", "t2"
  };
  const QList<TemplateGroup> groups = groupByTemplate(items);
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].templateId, "t3");
  EXPECT_EQ(groups[0].templateName, QStringLiteral("A template"));
  EXPECT_EQ(groups[1].templateId, "t1");
  EXPECT_EQ(groups[2].templateId, "t2");
  EXPECT_EQ(ids(groups[2].items), QStringList({"2", "1"}));  // upper case first
  EXPECT_FALSE(groups[2].templateName.has_value());
}

}  // namespace
