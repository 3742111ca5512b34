/*
 * Checks the logic behind the fichela list without any widget: merging a just created item into
 * the live list, collecting tags, filtering, and grouping into folders by template. The last test
 * covers FichelaListIndex, which gives each fichela a fixed slot and keeps the display order apart
 * from it. A later list of the same fichelas can then be taken over by update(), which reports
 * what changed, while any other list is refused and leaves the index as it was. Results are
 * compared as lists of ids, so the order counts.
 */
#include <gtest/gtest.h>

#include "features/fichelas/presentation/fichela_list_logic.h"

using namespace fichelas;

namespace {

// Without a template name the item falls back to its template id when folders are sorted, which
// several tests rely on.
fichelas::FichelaListItem item(const QString& id, const QString& nome, const QString& templateId,
                               QStringList tags = {}, std::optional<QString> templateName = std::nullopt) {
  fichelas::FichelaListItem i;
  i.fichela.id = id;
  i.fichela.nome = nome;
  i.fichela.templateId = templateId;
  i.fichela.tags = std::move(tags);
  i.templateName = std::move(templateName);
  return i;
}

// Keeps the order of the items, so comparing ids also checks the sorting.
QStringList ids(const QList<fichelas::FichelaListItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.fichela.id;
  return out;
}

TEST(FichelaListLogic, BootstrapItemIsListedFirstUntilTheLiveListHoldsIt) {
  const QList<fichelas::FichelaListItem> live = {item("a", "A", "t"), item("b", "B", "t")};
  EXPECT_EQ(ids(mergeWithBootstrap(live, std::nullopt).items), QStringList({"a", "b"}));
  // "new" comes first although its name "Z" would sort last: the pending item is put in front, not
  // sorted in.
  const MergeResult pending = mergeWithBootstrap(live, item("new", "Z", "t"));
  EXPECT_EQ(ids(pending.items), QStringList({"new", "a", "b"}));
  EXPECT_FALSE(pending.bootstrapDelivered);
  // The item is recognised by its id. It is not listed twice, "b" keeps its place in the live
  // list, and the flag reports that the list now holds it.
  const MergeResult delivered = mergeWithBootstrap(live, item("b", "B", "t"));
  EXPECT_EQ(ids(delivered.items), QStringList({"a", "b"}));
  EXPECT_TRUE(delivered.bootstrapDelivered);
}

TEST(FichelaListLogic, TagsOfEveryItemOnceInCodeUnitOrder) {
  const QList<fichelas::FichelaListItem> items = {item("a", "A", "t", {"urgente", "café"}),
                                                  item("b", "B", "t", {"Zeta", "café"}), item("c", "C", "t")};
  // Upper case letters have lower code units than lower case ones, so "Zeta" precedes "café". The
  // shared "café" appears once, and the item without tags adds nothing.
  EXPECT_EQ(collectTags(items), QStringList({"Zeta", "café", "urgente"}));
  EXPECT_TRUE(collectTags({}).isEmpty());
}

TEST(FichelaListLogic, VisibleItemsNeedTheTagAndTheSearch) {
  // The text "azul" sits in a different field of each item: the name, a tag and the template name.
  const QList<fichelas::FichelaListItem> items = {item("a", "Caixa azul", "t", {"urgente"}),
                                                  item("b", "Bolsa", "t", {"azul"}),
                                                  item("c", "Saco", "t", {}, QStringLiteral("Azulejo"))};
  struct Case {
    QString query;
    std::optional<QString> tag;
    QStringList expected;
  };
  // Both conditions have to hold: "bolsa" finds item b, but b lacks the tag "urgente", so nothing
  // is left.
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
  // Template t2 is met first but its folder comes last, because folders are sorted by "A
  // template", "t1" and "t2".
  const QList<fichelas::FichelaListItem> items = {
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

// A folder holds slots and not items, so each one is looked up in the index to get its id.
QStringList folderIds(const FichelaListIndex& index, const VisibleList& visible, int folder) {
  QStringList out;
  for (const int slot : visible.folders[folder].items) out << index.items()[slot].fichela.id;
  return out;
}

// The first list gives a, b, c and d the slots 0 to 3, and these numbers are expected throughout
// the test.
TEST(FichelaListIndex, ALaterListOfTheSameFichelasKeepsTheirSlots) {
  const QList<fichelas::FichelaListItem> first = {item("a", "Alfa", "t", {"x"}), item("b", "Beta", "t"),
                                                  item("c", "Gama", "t"), item("d", "Delta", "u")};
  FichelaListIndex index(first);
  ASSERT_EQ(folderIds(index, index.filter("", std::nullopt), 0), QStringList({"a", "b", "c"}));

  // Nothing changed.
  std::optional<FichelaListIndex::Update> update = index.update(first);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->changed.isEmpty());

  // "Beta" renamed past "Gama": the live list (by name) moves it; its slot stays, its folder reorders.
  QList<fichelas::FichelaListItem> renamed = {first[0], first[2], item("b", "Zeta", "t"), first[3]};
  update = index.update(renamed);
  ASSERT_TRUE(update);
  // Only slot 1, that of "b", is reported, although "b" and "c" have traded places in the list.
  EXPECT_EQ(update->changed, QList<int>({1}));
  // The search looks at names, so a new name can change what the filter lets through. The tags are
  // the same as before.
  EXPECT_TRUE(update->filterChanged);
  EXPECT_FALSE(update->tagsChanged);
  EXPECT_EQ(index.find("b"), 1);
  EXPECT_EQ(index.items()[1].fichela.nome, "Zeta");
  EXPECT_EQ(folderIds(index, index.filter("", std::nullopt), 0), QStringList({"a", "c", "b"}));
  QStringList merged;
  // slotAt turns a place in the merged order into a slot. Here the ranks 0, 1, 2, 3 give the slots
  // 0, 2, 1, 3.
  for (int rank = 0; rank < index.size(); ++rank) merged << index.items()[index.slotAt(rank)].fichela.id;
  EXPECT_EQ(merged, QStringList({"a", "c", "b", "d"}));

  // Tags changed: the tags and the filter are to be looked at again.
  renamed[0] = item("a", "Alfa", "t", {"y"});
  update = index.update(renamed);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->changed, QList<int>({0}));
  EXPECT_TRUE(update->tagsChanged);
  EXPECT_EQ(folderIds(index, index.filter("", QStringLiteral("y")), 0), QStringList({"a"}));

  // Other fichelas, a fichela moved to another template, one named twice: another list, the index stays.
  const QList<QList<fichelas::FichelaListItem>> others = {
      {first[0], first[1], first[2]},
      {first[0], first[1], first[2], item("e", "Eta", "u")},
      {first[0], first[1], first[2], item("d", "Delta", "t")},
      {first[0], first[0], first[2], first[3]},
  };
  // An update is refused as a whole: after each refusal slot 1 still holds "Zeta", with nothing
  // taken over halfway.
  for (const QList<fichelas::FichelaListItem>& other : others) {
    EXPECT_FALSE(index.update(other));
    EXPECT_EQ(index.items()[1].fichela.nome, "Zeta");
  }
}

}  // namespace
