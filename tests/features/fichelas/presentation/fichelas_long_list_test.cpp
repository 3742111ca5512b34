// A list long enough to be sorted on a worker, and a screen shown again over a list an earlier screen
// sorted and measured: what is shown is the list, exactly, at every step.
#include <QStringList>

#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/presentation/fichela_list_logic.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "fichela_screen_fixture.h"
#include "shared/widgets/placeholder_section.h"

using namespace fichelas;
using fichelatest::ScreenFixture;

namespace {

class FichelasLongListTest : public ScreenFixture {
 protected:
  // More fichelas than the screen sorts on the UI thread, over three templates, written at once.
  void seed(int count) {
    caixas = createTemplate("Caixas");
    sacos = createTemplate("Sacos");
    potes = createTemplate("Potes");
    auto write = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
      const templates::LabelTemplate* of[] = {&caixas, &sacos, &potes};
      for (int i = 0; i < count; ++i) {
        // Names out of the documents' order, some in lower case (code-unit order puts them last).
        const QString nome = QStringLiteral("%1 %2")
                                 .arg(i % 7 ? QStringLiteral("Item") : QStringLiteral("item"))
                                 .arg((i * 7919) % count, 5, 10, QLatin1Char('0'));
        tx.set(backend.store->doc(QStringLiteral("fichelas/f%1").arg(i)),
               firestore::Map{{"workspace_id", loja.id},
                              {"nome", nome},
                              {"template_id", of[i % 3]->id},
                              {"versao_atual", "v1"},
                              {"tags", firestore::List{firestore::Value(QStringLiteral("t%1").arg(i % 5))}}});
      }
      co_return;
    };
    testsupport::run(backend.store->runTransaction(write));
  }

  // The live list as the cells hold it, whole.
  QList<FichelaListItem> wholeList() {
    QList<FichelaListItem> items;
    EXPECT_TRUE(testsupport::waitUntil([&] {
      const auto state = container.read(workspaceFichelasProvider);
      if (!state.hasValue() || state.value().partial) return false;
      items = state.value().items;
      return true;
    }));
    return items;
  }

  // What the screen shows against what the list's own rules give: folders, their rows in order, counts.
  static QStringList differences(FichelasScreen* screen, const QList<FichelaListItem>& items) {
    QStringList out;
    FichelasFolderList* list = screen->folderList();
    const QList<TemplateGroup> groups = groupByTemplate(items);
    QStringList folders;
    for (const TemplateGroup& g : groups) folders << g.templateId;
    if (list->folderIds() != folders) out << QStringLiteral("folders");
    for (const TemplateGroup& g : groups) {
      QStringList ids, names;
      for (const FichelaListItem& item : g.items) ids << item.fichela.id;
      if (list->rowIds(g.templateId) != ids) out << QStringLiteral("rows of ") + g.templateId;
      for (const QString& id : list->rowIds(g.templateId))
        names << list->indexOfFichela(id).data(Qt::DisplayRole).toString();
      for (const FichelaListItem& item : g.items)
        if (!names.contains(item.fichela.nome)) out << QStringLiteral("name ") + item.fichela.nome;
      const QString count = QString::number(g.items.size()) + QStringLiteral(" fichela(s)");
      if (!list->indexOfFolder(g.templateId).data(FichelaRowsModel::SubtitleRole).toString().startsWith(count))
        out << QStringLiteral("count of ") + g.templateId;
    }
    if (screen->visibleCount() != items.size()) out << QStringLiteral("visible count");
    return out;
  }

  bool showsWhole(FichelasScreen* screen, int count) {
    return !screen->isLoadingShown() && !screen->isPartial() && screen->visibleCount() == count;
  }

  templates::LabelTemplate caixas, sacos, potes;
};

TEST_F(FichelasLongListTest, ALongListIsShownExactAndNeverEmptyWhileItIsSorted) {
  constexpr int kCount = 2600;
  seed(kCount);
  auto* screen = new FichelasScreen(context);
  // Registered after the screen's own watch: sees each list as the screen has just taken it.
  QStringList wrong;
  const cells::Subscription after =
      container.listen(workspaceFichelasProvider, [&](const cells::AsyncValue<FichelaList>&) {
        if (screen->placeholder()->isVisible()) wrong << screen->placeholder()->title();
        if (!screen->isPartial() && !screen->isLoadingShown() && screen->visibleCount() != kCount)
          wrong << QStringLiteral("a whole list of %1").arg(screen->visibleCount());
      });
  show(screen);
  ASSERT_TRUE(testsupport::waitUntil([&] { return showsWhole(screen, kCount); }));
  testsupport::drainEvents();
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(" | ").toStdString();
  EXPECT_TRUE(differences(screen, wholeList()).isEmpty())
      << differences(screen, wholeList()).join(" | ").toStdString();
  EXPECT_EQ(screen->tags(), QStringList({"t0", "t1", "t2", "t3", "t4"}));
  delete screen;
}

TEST_F(FichelasLongListTest, AScreenShownAgainShowsTheListAsItIsNowNotAsItWasLeft) {
  constexpr int kCount = 2600;
  seed(kCount);
  // The live list stays kept between the screens, as it is when the user comes back within seconds.
  const cells::Subscription kept =
      container.listen(workspaceFichelasProvider, [](const cells::AsyncValue<FichelaList>&) {});
  auto open = [&](int count) {
    auto* screen = new FichelasScreen(context);
    // The list is there at once: while it is sorted the screen loads, it never says there is nothing.
    EXPECT_TRUE(screen->isLoadingShown() || screen->visibleCount() == count);
    show(screen);
    EXPECT_TRUE(testsupport::waitUntil([&] { return showsWhole(screen, count); }));
    testsupport::drainEvents();
    return screen;
  };
  delete open(kCount);

  // Unchanged since it was left.
  FichelasScreen* again = open(kCount);
  EXPECT_TRUE(differences(again, wholeList()).isEmpty())
      << differences(again, wholeList()).join(" | ").toStdString();
  delete again;

  // Changed while away: one renamed (to the front of its folder, new tag), one deleted.
  const QString renamed = QStringLiteral("f10");
  const QString deleted = QStringLiteral("f11");
  testsupport::run(backend.store->doc(QStringLiteral("fichelas/") + renamed)
                       .update(firestore::Map{{"nome", "AAA primeira"},
                                              {"tags", firestore::List{firestore::Value("nova")}}}));
  testsupport::run(repo.deleteFichela(deleted, ana));
  ASSERT_TRUE(testsupport::waitUntil([&] { return wholeList().size() == kCount - 1; }));
  FichelasScreen* changed = open(kCount - 1);
  const QList<FichelaListItem> now = wholeList();
  EXPECT_TRUE(differences(changed, now).isEmpty()) << differences(changed, now).join(" | ").toStdString();
  EXPECT_EQ(changed->folderList()->indexOfFichela(renamed).data(Qt::DisplayRole).toString().toStdString(),
            "AAA primeira");
  EXPECT_FALSE(changed->folderList()->indexOfFichela(deleted).isValid());
  EXPECT_TRUE(changed->tags().contains("nova"));

  // A teammate's change while the screen is up reaches its row.
  testsupport::run(backend.store->doc(QStringLiteral("fichelas/f12")).update(firestore::Map{{"nome", "Zeta"}}));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return changed->folderList()->indexOfFichela("f12").data(Qt::DisplayRole).toString() == "Zeta";
  }));
  EXPECT_TRUE(differences(changed, wholeList()).isEmpty())
      << differences(changed, wholeList()).join(" | ").toStdString();
  delete changed;
}

}  // namespace
