// The fichelas list's rows, driven through the model's own API under a QCoreApplication: which rows a list
// gives, what each role says, and what a view is told when the list, a template or a folder changes.
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include "features/fichelas/presentation/fichela_rows_model.h"
#include "support/qtcore/model_events.h"

using namespace fichelas;
using modelevents::ModelEvents;

namespace {

using Kind = FichelaRowsModel::Kind;

// Tags, template name and version have defaults, so a call names just what its test looks at.
// Without a templateName the item carries no folder title, and the header over it falls back to
// "Template" until a template is set.
fichelas::FichelaListItem item(const QString& id, const QString& nome, const QString& templateId,
                               QStringList tags = {}, std::optional<QString> templateName = std::nullopt,
                               std::int64_t version = 1) {
  fichelas::FichelaListItem i;
  i.fichela.id = id;
  i.fichela.nome = nome;
  i.fichela.templateId = templateId;
  i.fichela.tags = std::move(tags);
  i.fichela.numeroVersaoAtual = version;
  i.templateName = std::move(templateName);
  return i;
}

// Two folders, "Caixa" (t1: a, b) and "Pallet" (t2: c), and their tags.
QList<fichelas::FichelaListItem> twoFolders() {
  // Positions in this list are the slots that FichelaListIndex::update reports; they are not rows.
  // "b" is slot 1 here but row 3 in the model, after the chips, the header of t1 and "a".
  return {item("a", "Alfa", "t1", {"seco", "urgente"}, QStringLiteral("Caixa"), 3),
          item("b", "Beta", "t1", {}, QStringLiteral("Caixa")),
          item("c", "Gama", "t2", {"seco"}, QStringLiteral("Pallet"))};
}

// The model shown a list as the screen shows it: every item visible, the tags of all items as chips.
struct Shown {
  std::shared_ptr<FichelaListIndex> index;
  FichelaRowsModel::Change change;
};

// Each call builds a new index, so the model is handed another list even when the items are equal.
// Tests about single changed slots keep the returned index and call setContent on it themselves.
// The empty last argument says that no slot is reported as changed.
Shown show(FichelaRowsModel& model, const QList<fichelas::FichelaListItem>& items,
           std::optional<QString> selectedTag = std::nullopt) {
  auto index = std::make_shared<FichelaListIndex>(items);
  // An empty text and no tag let every item through. selectedTag goes to the model alone and plays
  // no part in this filter, so choosing a tag here takes no rows away.
  const VisibleList visible = index->filter(QString(), std::nullopt);
  const auto change = model.setContent(index, visible.folders, collectTags(items), std::move(selectedTag), {});
  return {index, change};
}

// The rows as texts: "tags", "folder t1" ("folder t1 closed"), "a" ("a last" for the last of its folder).
QStringList rowsOf(const FichelaRowsModel& model) {
  // The texts come from both ways into the model: kind and lastInFolder from row(), the id from
  // data(). Comparing whole lists of them checks order, grouping and folder ends at once.
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) {
    const FichelaRowsModel::Row& r = model.row(i);
    const QString id = model.data(model.index(i), FichelaRowsModel::IdRole).toString();
    switch (r.kind) {
      case Kind::Tags:
        out << QStringLiteral("tags");
        break;
      case Kind::Header:
        // A header can be the last row of its folder only when no fichela row follows it, so
        // lastInFolder on a header is read as closed.
        out << QStringLiteral("folder ") + id + (r.lastInFolder ? QStringLiteral(" closed") : QString());
        break;
      case Kind::Fichela:
        out << id + (r.lastInFolder ? QStringLiteral(" last") : QString());
        break;
    }
  }
  return out;
}

// The validity check keeps a removed row apart from the chips' row, whose IdRole holds nothing and
// would turn into an empty string.
QString idAt(const QPersistentModelIndex& index) {
  return index.isValid() ? index.data(FichelaRowsModel::IdRole).toString() : QStringLiteral("<gone>");
}

TEST(FichelaRowsModel, RunsWithoutAGuiApplication) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  // The class is asked for by name, so the test needs no QtGui header to show that the model gets
  // by with a plain QCoreApplication.
  EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
}

TEST(FichelaRowsModel, RowsAreTheTagChipsThenEachFolderWithItsFichelasByName) {
  FichelaRowsModel model;
  ModelEvents events(&model);
  EXPECT_EQ(model.rowCount(), 0);

  QList<fichelas::FichelaListItem> items = twoFolders();
  // "z" goes in ahead of "a" and "b" yet comes out after them as "z last": inside a folder the
  // name decides (Alfa, Beta, Zeta), not the order of the input.
  items.prepend(item("z", "Zeta", "t1", {}, QStringLiteral("Caixa")));
  EXPECT_EQ(show(model, items).change, FichelaRowsModel::Change::Rows);
  EXPECT_EQ(events.take(), QStringList({"reset"}));
  EXPECT_EQ(rowsOf(model), QStringList({"tags", "folder t1", "a", "b", "z last", "folder t2", "c last"}));
  EXPECT_EQ(model.rowCount(model.index(1)), 0);  // a list: no row has children
  // The comparison is exact, so ItemIsSelectable must stay off: selected fichelas reach the model
  // through setRowState, not through a view's own selection.
  EXPECT_EQ(model.flags(model.index(2)), Qt::ItemIsEnabled);
  EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);

  // Without a tag anywhere there is no row of chips.
  FichelaRowsModel untagged;
  show(untagged, {item("b", "Beta", "t1"), item("c", "Gama", "t2")});
  EXPECT_EQ(rowsOf(untagged), QStringList({"folder t1", "b last", "folder t2", "c last"}));
}

TEST(FichelaRowsModel, EachKindOfRowAnswersItsRoles) {
  FichelaRowsModel model;
  show(model, twoFolders());
  // Selection mode is on with "a" selected, and "b" is the fichela being printed. Rows 2 and 3
  // below therefore give opposite answers for CheckedRole and PrintingRole.
  model.setRowState(true, {QStringLiteral("a")}, QStringLiteral("b"));
  // Rows: 0 tags, 1 folder t1, 2 a, 3 b, 4 folder t2, 5 c.
  const QVariant none;
  struct Case {
    int row;
    int role;
    QVariant expected;
  };
  // An invalid QVariant means that the role does not apply to that kind of row, which is not the
  // same as false or empty. Row 3 answers TagsRole with an empty list because "b" is a fichela
  // without tags, while header row 1 answers with none. "v?" stands in the subtitles because no
  // template has been set yet; the count before it is the folder's fichelas, 2 for t1 and 1 for
  // t2.
  const Case cases[] = {
      {0, Qt::DisplayRole, QStringLiteral("FILTRAR POR TAG")},
      {0, FichelaRowsModel::KindRole, static_cast<int>(Kind::Tags)},
      {0, FichelaRowsModel::TagsRole, QStringList({"seco", "urgente"})},
      {0, FichelaRowsModel::IdRole, none},
      {0, FichelaRowsModel::TemplateIdRole, none},
      {0, FichelaRowsModel::CheckedRole, none},
      {1, Qt::DisplayRole, QStringLiteral("Caixa")},
      {1, Qt::AccessibleTextRole, QStringLiteral("Caixa")},
      {1, FichelaRowsModel::KindRole, static_cast<int>(Kind::Header)},
      {1, FichelaRowsModel::IdRole, QStringLiteral("t1")},
      {1, FichelaRowsModel::TemplateIdRole, QStringLiteral("t1")},
      {1, FichelaRowsModel::SubtitleRole, QStringLiteral("2 fichela(s) · template v?")},
      {1, FichelaRowsModel::ExpandedRole, true},
      {1, FichelaRowsModel::TagsRole, none},
      {1, FichelaRowsModel::VersionTextRole, none},
      {1, FichelaRowsModel::PrintingRole, none},
      {2, Qt::DisplayRole, QStringLiteral("Alfa")},
      {2, FichelaRowsModel::KindRole, static_cast<int>(Kind::Fichela)},
      {2, FichelaRowsModel::IdRole, QStringLiteral("a")},
      {2, FichelaRowsModel::TemplateIdRole, QStringLiteral("t1")},
      {2, FichelaRowsModel::VersionTextRole, QStringLiteral("v3")},
      {2, FichelaRowsModel::TagsRole, QStringList({"seco", "urgente"})},
      {2, FichelaRowsModel::CheckedRole, true},
      {2, FichelaRowsModel::PrintingRole, false},
      {2, FichelaRowsModel::SubtitleRole, none},
      {2, FichelaRowsModel::ExpandedRole, none},
      {3, FichelaRowsModel::CheckedRole, false},
      {3, FichelaRowsModel::PrintingRole, true},
      {3, FichelaRowsModel::TagsRole, QStringList()},
      {4, FichelaRowsModel::SubtitleRole, QStringLiteral("1 fichela(s) · template v?")},
      {5, Qt::DecorationRole, none},
  };
  // The trace adds row and role to a failure, since the expectation is the same line for every
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", role " << c.role);
    EXPECT_EQ(model.data(model.index(c.row), c.role), c.expected);
  }
  EXPECT_EQ(model.data(QModelIndex(), Qt::DisplayRole), none);

  // Out of selection mode no row is checked, whatever the set of selected ids still holds.
  model.setRowState(false, {QStringLiteral("a")}, std::nullopt);
  EXPECT_EQ(model.data(model.index(2), FichelaRowsModel::CheckedRole), false);
  // The printing id was replaced by nullopt in the same call, so "b" stops printing along with the
  // end of selection mode.
  EXPECT_EQ(model.data(model.index(3), FichelaRowsModel::PrintingRole), false);
  EXPECT_FALSE(model.hasPrinting());
}

TEST(FichelaRowsModel, AHeaderShowsItsTemplateOnceItArrivesAndRepaintsAlone) {
  FichelaRowsModel model;
  // The two folders differ on purpose: t1's item has no template name and t2's has "Pallet", so
  // both fallbacks for the title are covered.
  show(model, {item("a", "Alfa", "t1"), item("c", "Gama", "t2", {}, QStringLiteral("Pallet"))});
  ModelEvents events(&model);
  // A plain QModelIndex may be kept through this test because setTemplate only reports changed
  // data. After a layout change or a reset it would have to be looked up again or be a persistent
  // one.
  const QModelIndex t1 = model.indexOfFolder(QStringLiteral("t1"));
  ASSERT_TRUE(t1.isValid());
  // Before the template is read: the name the items carry, else "Template".
  EXPECT_EQ(t1.data(Qt::DisplayRole), QStringLiteral("Template"));

  templates::LabelTemplate caixa;
  caixa.id = QStringLiteral("t1");
  caixa.nome = QStringLiteral("Caixa master");
  caixa.numeroVersaoAtual = 4;
  model.setTemplate(QStringLiteral("t1"), caixa);
  // The same number fills both ends of the range, so exactly one row is repainted. With no tags
  // there is no chips' row, t1 is row 0 and the expected text is "changed 0-0".
  EXPECT_EQ(events.take(), QStringList({QStringLiteral("changed %1-%1").arg(t1.row())}));
  EXPECT_EQ(t1.data(Qt::DisplayRole), QStringLiteral("Caixa master"));
  EXPECT_EQ(t1.data(FichelaRowsModel::SubtitleRole), QStringLiteral("1 fichela(s) · template v4"));

  // The same template again, or one of no folder on screen: nothing to repaint.
  model.setTemplate(QStringLiteral("t1"), caixa);
  model.setTemplate(QStringLiteral("t9"), caixa);
  EXPECT_EQ(events.take(), QStringList());

  // A template that went away: back to the name the items carry, or "Template".
  model.setTemplate(QStringLiteral("t1"), std::nullopt);
  EXPECT_EQ(events.take(), QStringList({QStringLiteral("changed %1-%1").arg(t1.row())}));
  EXPECT_EQ(t1.data(Qt::DisplayRole), QStringLiteral("Template"));
  // t2 never had a template, so taking it away changes neither title nor subtitle and no view is
  // told.
  model.setTemplate(QStringLiteral("t2"), std::nullopt);
  EXPECT_EQ(events.take(), QStringList());
  const QModelIndex t2 = model.indexOfFolder(QStringLiteral("t2"));
  EXPECT_EQ(t2.data(Qt::DisplayRole), QStringLiteral("Pallet"));
  EXPECT_EQ(t2.data(FichelaRowsModel::SubtitleRole), QStringLiteral("1 fichela(s) · template v?"));
}

TEST(FichelaRowsModel, AFichelaChangedInItsSlotRepaintsOnlyItsRow) {
  FichelaRowsModel model;
  // The index is kept because the model tells "same list, some slots changed" from "another list"
  // by what it is handed; a second show() would take the other path.
  Shown shown = show(model, twoFolders());
  ModelEvents events(&model);
  const VisibleList visible = shown.index->filter(QString(), std::nullopt);
  const QStringList tags = collectTags(shown.index->items());

  // The same list handed again with nothing changed: nothing happens.
  EXPECT_EQ(model.setContent(shown.index, visible.folders, tags, std::nullopt, {}),
            FichelaRowsModel::Change::None);
  EXPECT_EQ(events.take(), QStringList());

  // "b" got a new version in its slot.
  QList<fichelas::FichelaListItem> items = twoFolders();
  items[1].fichela.numeroVersaoAtual = 2;
  // update() gives a value when the new items can take the old ones' slots, and its changed member
  // names the slots that differ. It must be checked before it is dereferenced. The folders
  // filtered before the update are handed on again below, as a new version moves no item.
  const std::optional<FichelaListIndex::Update> update = shown.index->update(items);
  ASSERT_TRUE(update);
  EXPECT_EQ(model.setContent(shown.index, visible.folders, tags, std::nullopt, update->changed),
            FichelaRowsModel::Change::Items);
  const QModelIndex b = model.indexOfFichela(QStringLiteral("b"));
  // Slot 1 is turned into row 3, so the expected text is "changed 3-3"; the header above and "a"
  // beside it are left alone.
  EXPECT_EQ(events.take(), QStringList({QStringLiteral("changed %1-%1").arg(b.row())}));
  EXPECT_EQ(b.data(FichelaRowsModel::VersionTextRole), QStringLiteral("v2"));

  // Slots out of range are passed over.
  EXPECT_EQ(model.setContent(shown.index, visible.folders, tags, std::nullopt, {-1, 99}),
            FichelaRowsModel::Change::Items);
  // Change::Items is returned for a list of slots that is not empty, even when none of them leads
  // to a row. The return value alone does not prove that a view was told anything.
  EXPECT_EQ(events.take(), QStringList());
}

// Here the index is new but the rows have the same kinds and ids in the same order. The model then
// knows of no particular slot that changed, so it repaints the whole range and leaves the layout
// as it is.
TEST(FichelaRowsModel, AnotherListInTheSamePlacesRepaintsEveryRow) {
  FichelaRowsModel model;
  show(model, twoFolders());
  ModelEvents events(&model);
  const QPersistentModelIndex c = model.indexOfFichela(QStringLiteral("c"));

  QList<fichelas::FichelaListItem> items = twoFolders();
  items[0].fichela.nome = QStringLiteral("Alfa 2");  // still first in its folder
  EXPECT_EQ(show(model, items).change, FichelaRowsModel::Change::Rows);
  // Six rows, from the chips at 0 to "c" at 5, though only "a" has another name.
  EXPECT_EQ(events.take(), QStringList({"changed 0-5"}));
  EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole), QStringLiteral("Alfa 2"));
  EXPECT_EQ(c.row(), 5);
}

TEST(FichelaRowsModel, RowsThatCameWentOrMovedKeepTheirIndexesByKindAndId) {
  FichelaRowsModel model;
  show(model, twoFolders());
  ModelEvents events(&model);
  // These are persistent because Qt keeps such indexes up to date through a layout change only if
  // the model remaps them. The test checks that remapping for a chips' row, a header and fichelas.
  const QPersistentModelIndex tags = model.index(0);
  const QPersistentModelIndex a = model.indexOfFichela(QStringLiteral("a"));
  const QPersistentModelIndex b = model.indexOfFichela(QStringLiteral("b"));
  const QPersistentModelIndex c = model.indexOfFichela(QStringLiteral("c"));
  const QPersistentModelIndex t2 = model.indexOfFolder(QStringLiteral("t2"));

  // "aa" arrives between a and b, c leaves and "d" opens a third folder; "b" moves to t2.
  QList<fichelas::FichelaListItem> items{item("a", "Alfa", "t1", {"seco"}, QStringLiteral("Caixa")),
                                         item("aa", "Alfa bis", "t1", {}, QStringLiteral("Caixa")),
                                         item("b", "Beta", "t2", {}, QStringLiteral("Pallet")),
                                         item("d", "Delta", "t3", {}, QStringLiteral("Tambor"))};
  EXPECT_EQ(show(model, items).change, FichelaRowsModel::Change::Rows);
  EXPECT_EQ(events.take(), QStringList({"layout"}));
  EXPECT_EQ(rowsOf(model),
            QStringList({"tags", "folder t1", "a", "aa last", "folder t2", "b last", "folder t3", "d last"}));
  EXPECT_EQ(tags.row(), 0);
  EXPECT_EQ(idAt(a), QStringLiteral("a"));
  EXPECT_EQ(idAt(b), QStringLiteral("b"));
  // "b" goes from row 3 under t1 to row 5 under t2. Row 5 used to be "c", so matching by position
  // would leave the index of "c" pointing at "b"; matching by id makes it invalid instead.
  EXPECT_EQ(b.row(), 5);
  EXPECT_EQ(idAt(t2), QStringLiteral("t2"));
  // The header of t2 is still on row 4, since "aa" came into t1 just as "b" left it.
  EXPECT_EQ(t2.row(), 4);
  EXPECT_FALSE(c.isValid());

  // Without tags the chips' row goes, and its index with it.
  show(model, {item("a", "Alfa", "t1", {}, QStringLiteral("Caixa"))});
  EXPECT_EQ(events.take(), QStringList({"layout"}));
  EXPECT_EQ(rowsOf(model), QStringList({"folder t1", "a last"}));
  EXPECT_FALSE(tags.isValid());
  // "a" moves up from row 2 to row 1 because the chips' row above it is gone.
  EXPECT_EQ(a.row(), 1);
}

// Going from no rows to some, or from some to none, is told as a reset. Between two lists that
// both have rows the model reports a layout change or changed data, which keeps the indexes of
// rows that stay.
TEST(FichelaRowsModel, AListFromOrToNothingResetsTheRows) {
  FichelaRowsModel model;
  ModelEvents events(&model);
  show(model, twoFolders());
  EXPECT_EQ(events.take(), QStringList({"reset"}));
  EXPECT_EQ(show(model, {}).change, FichelaRowsModel::Change::Rows);
  EXPECT_EQ(events.take(), QStringList({"reset"}));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.indexOfFichela(QStringLiteral("a")).isValid());
  EXPECT_FALSE(model.indexOfFolder(QStringLiteral("t1")).isValid());
}

TEST(FichelaRowsModel, AFolderClosesAndOpensItsRowsAndStaysClosedWhileItsTemplateIsListed) {
  FichelaRowsModel model;
  show(model, twoFolders());
  ModelEvents events(&model);
  const QPersistentModelIndex a = model.indexOfFichela(QStringLiteral("a"));
  const QPersistentModelIndex t2 = model.indexOfFolder(QStringLiteral("t2"));

  // Closing drops the rows of "a" and "b" from the model instead of hiding them, so their
  // persistent indexes become invalid and t2 moves up from row 4 to row 2.
  model.toggleExpanded(QStringLiteral("t1"));
  EXPECT_EQ(events.take(), QStringList({"layout"}));
  EXPECT_EQ(rowsOf(model), QStringList({"tags", "folder t1 closed", "folder t2", "c last"}));
  EXPECT_EQ(model.indexOfFolder(QStringLiteral("t1")).data(FichelaRowsModel::ExpandedRole), false);
  EXPECT_FALSE(a.isValid());
  EXPECT_EQ(t2.row(), 2);

  // A later list that still has t1's fichelas keeps the folder closed, even when none of them is shown.
  Shown shown = show(model, twoFolders());
  EXPECT_EQ(rowsOf(model), QStringList({"tags", "folder t1 closed", "folder t2", "c last"}));
  // The text fits neither "Alfa" nor "Beta", so t1 has no row at all for a while. Its closed state
  // survives because its items are still in the index; a filter must not open folders.
  const VisibleList onlyT2 = shown.index->filter(QStringLiteral("gama"), std::nullopt);
  model.setContent(shown.index, onlyT2.folders, {}, std::nullopt, {});
  model.setContent(shown.index, shown.index->filter(QString(), std::nullopt).folders,
                   collectTags(shown.index->items()), std::nullopt, {});
  EXPECT_EQ(rowsOf(model), QStringList({"tags", "folder t1 closed", "folder t2", "c last"}));

  model.toggleExpanded(QStringLiteral("t1"));
  EXPECT_EQ(rowsOf(model), QStringList({"tags", "folder t1", "a", "b last", "folder t2", "c last"}));
  events.take();

  // Closed, then gone from the list: it opens again when its template comes back.
  model.toggleExpanded(QStringLiteral("t2"));
  show(model, {item("a", "Alfa", "t1", {}, QStringLiteral("Caixa"))});
  show(model, twoFolders());
  EXPECT_EQ(rowsOf(model), QStringList({"tags", "folder t1", "a", "b last", "folder t2", "c last"}));
}

TEST(FichelaRowsModel, RowsAreFoundByFichelaAndByFolder) {
  FichelaRowsModel model;
  // The tag "seco" is given as the chosen chip only. The rows are still those of the full list,
  // with "b" in it, which is why "c" is found on row 5.
  show(model, twoFolders(), QStringLiteral("seco"));
  EXPECT_EQ(model.indexOfFichela(QStringLiteral("c")).row(), 5);
  EXPECT_EQ(model.indexOfFolder(QStringLiteral("t2")).row(), 4);
  EXPECT_FALSE(model.indexOfFichela(QStringLiteral("t1")).isValid());  // a folder is no fichela
  EXPECT_FALSE(model.indexOfFolder(QStringLiteral("a")).isValid());
  EXPECT_EQ(model.selectedTag(), QStringLiteral("seco"));
  EXPECT_EQ(model.filterTags(), QStringList({"seco", "urgente"}));
  // folderTitle counts folders, not rows: 1 is the second folder, while row 1 would be the header
  // of "Caixa".
  EXPECT_EQ(model.folderTitle(1), QStringLiteral("Pallet"));
}

}  // namespace
