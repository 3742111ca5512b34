#include <QCheckBox>
#include <QMap>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include "features/fichelas/presentation/bulk_print_bar.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "features/workspace/application/workspace_providers.h"
#include "fichela_screen_fixture.h"
#include "shared/typing.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/tag_chip_row.h"
#include "shared/widgets/tag_input_field.h"

using namespace fichelas;
using fichelatest::ScreenFixture;

namespace {

class FichelasScreenTest : public ScreenFixture {
 protected:
  FichelasScreen* open() {
    screen = new FichelasScreen(context);
    show(screen);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !screen->isLoadingShown(); }));
    return screen;
  }
  QStringList rowNames(const QString& templateId) {
    QStringList out;
    if (!list()->indexOfFolder(templateId).isValid()) return {"<no folder>"};
    for (const QString& id : list()->rowIds(templateId))
      out << rowData(list(), id, Qt::DisplayRole).toString();
    return out;
  }
  FichelasFolderList* list() { return screen->folderList(); }
  QStringList visibleNames() {
    QStringList out;
    for (const auto& item : screen->visible()) out << item.fichela.nome;
    return out;
  }
  bool listShows(const QStringList& names) {
    QStringList shown = visibleNames();
    shown.sort();
    QStringList wanted = names;
    wanted.sort();
    return shown == wanted;
  }
  void search(const QString& text) {
    screen->searchField()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(screen->searchField(), Qt::Key_Backspace);
    } else {
      testtyping::type(screen->searchField(), text);
    }
  }
  bool hasRow(const QString& id) { return list()->indexOfFichela(id).isValid(); }
  // Opens the editing overlay of row `id` and waits for its form; null when the form never came.
  FichelaDetailPanel* openEditor(const QString& id) {
    clickRow(list(), id, Part::Edit);
    FichelaEditPanel* content = screen->editOverlay()->content();
    if (!testsupport::waitUntil([&] { return content->detailPanel() != nullptr; })) return nullptr;
    return content->detailPanel();
  }
  void confirmDialog(const QString& expectedTitle, bool yes) {
    auto answer = [&]() -> QPushButton* {
      if (!dialog()) return nullptr;
      for (QPushButton* b : dialog()->findChildren<QPushButton*>()) {
        if (b->isVisible() && (b->text() == "Cancelar") != yes) return b;
      }
      return nullptr;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer() != nullptr; }));
    EXPECT_EQ(dialogChild<QLabel>("dialogTitle")->text(), expectedTitle);
    click(answer());
  }

  FichelasScreen* screen = nullptr;
};

TEST_F(FichelasScreenTest, AnEmptyWorkspaceShowsTheCreationHintAndNoTags) {
  open();
  EXPECT_TRUE(screen->placeholder()->isVisible());
  EXPECT_EQ(screen->placeholder()->title(), "Nenhuma fichela neste workspace ainda.");
  EXPECT_EQ(screen->placeholder()->subtitle(), QStringLiteral("Crie uma fichela a partir de um template."));
  EXPECT_FALSE(screen->folderList()->isVisible());
  EXPECT_EQ(screen->page()->topbar()->title(), "Fichelas");
  EXPECT_EQ(screen->page()->topbar()->subtitle(), "Instâncias prontas para imprimir");
  EXPECT_EQ(screen->searchField()->placeholderText(), "Buscar nome ou tag…");
  EXPECT_EQ(screen->selectionToggle()->text(), "Selecionar");
  EXPECT_EQ(screen->newButton()->text(), "Nova fichela");
}

TEST_F(FichelasScreenTest, AStartShowsTheLoadingStateUntilTheListNeverTheEmptyText) {
  createFichela(createTemplate("Caixas"), "Caixa azul");
  // A start of the application: a new container, where the sign-in state and the active workspace are still
  // being read when the screen is built.
  cells::Container starting;
  auto* fresh = new FichelasScreen(core::AppContext{&starting, &router});
  EXPECT_TRUE(fresh->isLoadingShown());
  // The titles the placeholder had each time it came on screen.
  struct ShowSpy : QObject {
    widgets::PlaceholderSection* placeholder = nullptr;
    QStringList titles;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show) titles << placeholder->title();
      return false;
    }
  } spy;
  spy.placeholder = fresh->placeholder();
  fresh->placeholder()->installEventFilter(&spy);
  show(fresh);
  ASSERT_TRUE(testsupport::waitUntil([&] { return fresh->visible().size() == 1; }));
  testsupport::drainEvents();
  EXPECT_TRUE(fresh->folderList()->isVisible());
  EXPECT_FALSE(spy.titles.contains(QStringLiteral("Nenhuma fichela neste workspace ainda.")))
      << spy.titles.join(" | ").toStdString();
  fresh->placeholder()->removeEventFilter(&spy);
  delete fresh;
}

// A long list comes first as its first fichelas by name. What the screen shows meanwhile is never wrong: a
// folder shows its true count or none, a search that the first fichelas do not answer is still loading (the
// rest may answer it), and the selection, whose bar counts the list, waits. Then the whole list.
TEST_F(FichelasScreenTest, AListReadInPartShowsNoWrongCountNorNothingFound) {
  const templates::LabelTemplate caixas = createTemplate("Caixas");
  const templates::LabelTemplate sacos = createTemplate("Sacos");
  // More than a screenful: 121 boxes between the bags' two, so that the first page by name holds one bag
  // and all but the last boxes.
  auto seed = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    auto put = [&](const QString& id, const QString& nome, const templates::LabelTemplate& t) {
      tx.set(backend.store->doc(QStringLiteral("fichelas/") + id),
             firestore::Map{{"workspace_id", loja.id}, {"nome", nome}, {"template_id", t.id},
                            {"versao_atual", "v1"}});
    };
    put(QStringLiteral("amostra"), QStringLiteral("Amostra"), sacos);
    for (int i = 0; i <= 120; ++i)
      put(QStringLiteral("caixa%1").arg(i), QStringLiteral("Caixa %1").arg(i, 3, 10, QLatin1Char('0')), caixas);
    put(QStringLiteral("saco"), QStringLiteral("Saco azul"), sacos);
    co_return;
  };
  testsupport::run(backend.store->runTransaction(seed));
  // What each folder counts once the whole list is read, with and without a search.
  struct Case {
    QString query;
    QMap<QString, QString> counts;
  };
  const Case cases[] = {
      {QString(),
       {{caixas.id, QStringLiteral("121 fichela(s) · template v1")},
        {sacos.id, QStringLiteral("2 fichela(s) · template v1")}}},
      // Only the last fichela by name, which the first page does not hold.
      {QStringLiteral("azul"), {{sacos.id, QStringLiteral("1 fichela(s) · template v1")}}},
  };
  for (const Case& c : cases) {
    const QString& query = c.query;
    const QMap<QString, QString>& wholeCounts = c.counts;
    SCOPED_TRACE(query.toStdString());
    // A start: a new container, the list read from the beginning.
    cells::Container starting;
    auto* fresh = new FichelasScreen(core::AppContext{&starting, &router});
    fresh->searchField()->setText(query);
    QStringList wrong;
    int partials = 0;
    // Registered after the screen's own watch: sees each list as the screen has just shown it.
    const cells::Subscription after = starting.listen(
        fichelas::workspaceFichelasProvider, [&](const cells::AsyncValue<fichelas::FichelaList>& state) {
          if (!state.hasValue()) return;
          partials += state.value().partial ? 1 : 0;
          for (const QString& id : fresh->folderList()->folderIds()) {
            const QString subtitle =
                folderData(fresh->folderList(), id, FichelaRowsModel::SubtitleRole).toString();
            if (subtitle.contains(QStringLiteral(" fichela(s)")) && subtitle != wholeCounts.value(id))
              wrong << subtitle;
          }
          if (fresh->placeholder()->isVisible()) wrong << fresh->placeholder()->title();
          if (state.value().partial && fresh->selectionToggle()->isEnabled()) wrong << "selection offered";
        });
    show(fresh);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !fresh->isPartial() && fresh->visibleCount() > 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(partials, 1);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(" | ").toStdString();
    EXPECT_FALSE(fresh->isPartial());
    EXPECT_TRUE(fresh->selectionToggle()->isEnabled());
    EXPECT_EQ(fresh->folderList()->folderIds().size(), wholeCounts.size());
    for (const QString& id : wholeCounts.keys())
      EXPECT_EQ(folderData(fresh->folderList(), id, FichelaRowsModel::SubtitleRole).toString(),
                wholeCounts.value(id));
    delete fresh;
  }
}

TEST_F(FichelasScreenTest, FoldersPerTemplateWithRowsSearchAndTagFilter) {
  const templates::LabelTemplate caixas = createTemplate("Caixas");
  const templates::LabelTemplate sacos = createTemplate("Sacos");
  createFichela(caixas, "caixa pequena", {"urgente"});
  createFichela(caixas, "Caixa grande", {"café", "urgente"});
  const fichelas::LabelFichela saco = createFichela(sacos, "Saco", {"café"});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 3; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return folderData(list(), caixas.id).toString() == "Caixas"; }));
  EXPECT_EQ(folderData(list(), caixas.id, FichelaRowsModel::SubtitleRole).toString(),
            "2 fichela(s) · template v1");
  EXPECT_EQ(rowNames(caixas.id), QStringList({"Caixa grande", "caixa pequena"}));
  EXPECT_EQ(rowData(list(), saco.id, FichelaRowsModel::VersionTextRole).toString(), "v1");
  EXPECT_EQ(rowData(list(), saco.id, FichelaRowsModel::TagsRole).toStringList(), QStringList({"café"}));
  const QModelIndex sacoRow = list()->indexOfFichela(saco.id);
  EXPECT_EQ(toolTip(list(), sacoRow, part(Part::Edit)), "Editar");
  EXPECT_EQ(toolTip(list(), sacoRow, part(Part::Duplicate)), "Duplicar");
  EXPECT_EQ(toolTip(list(), sacoRow, part(Part::Delete)), "Excluir");
  EXPECT_EQ(list()->rows()->filterTags(), QStringList({"café", "urgente"}));

  // The header opens and closes its folder.
  clickPart(list(), list()->indexOfFolder(caixas.id), part(Part::Header));
  EXPECT_FALSE(folderData(list(), caixas.id, FichelaRowsModel::ExpandedRole).toBool());
  EXPECT_TRUE(rowNames(caixas.id).isEmpty());
  clickPart(list(), list()->indexOfFolder(caixas.id), part(Part::Header));
  EXPECT_TRUE(folderData(list(), caixas.id, FichelaRowsModel::ExpandedRole).toBool());
  EXPECT_EQ(rowNames(caixas.id), QStringList({"Caixa grande", "caixa pequena"}));

  // Search: trimmed, by name, tag or template name; no hit shows the hint, blanks list everything.
  search("GRANDE");
  EXPECT_TRUE(listShows({"Caixa grande"}));
  EXPECT_FALSE(list()->indexOfFolder(sacos.id).isValid());
  search("nada disso");
  EXPECT_EQ(screen->placeholder()->title(), "Nenhuma fichela encontrada.");
  EXPECT_EQ(screen->placeholder()->subtitle(),
            QStringLiteral("Tente outro termo ou remova os filtros de tag."));
  EXPECT_FALSE(screen->folderList()->isVisible());
  search("   ");
  EXPECT_TRUE(listShows({"Caixa grande", "caixa pequena", "Saco"}));
  EXPECT_EQ(screen->query(), "");

  // Tag filter from a chip, replaced from a row's chip, cleared by tapping the selected one.
  clickTag(list(), "urgente");
  EXPECT_TRUE(listShows({"Caixa grande", "caixa pequena"}));
  EXPECT_EQ(list()->rows()->selectedTag(), QStringLiteral("urgente"));
  clickTag(list(), "café", screen->visible().first().fichela.id);
  EXPECT_TRUE(listShows({"Caixa grande", "Saco"}));
  clickTag(list(), "café");
  EXPECT_FALSE(screen->tagFilter().has_value());
  EXPECT_EQ(screen->visible().size(), 3);
}

TEST_F(FichelasScreenTest, SelectionCountsVisibleItemsAndSelectAllDropsHiddenOnes) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  QStringList ids;
  for (const char* nome : {"Alfa 1", "Alfa 2", "Alfa 3", "Alfa 4", "Beta 1"})
    ids << createFichela(t, nome).id;
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 5; }));
  BulkPrintBar* bar = screen->bulkBar();
  EXPECT_FALSE(bar->isVisible());

  click(screen->selectionToggle());
  EXPECT_EQ(screen->selectionToggle()->text(), "Cancelar");
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(partRect(list(), list()->indexOfFichela(ids[0]), part(Part::Edit)).isEmpty());
  EXPECT_FALSE(partRect(list(), list()->indexOfFichela(ids[0]), part(Part::Check)).isEmpty());
  // Rows toggle by a press anywhere on them; the check box too.
  clickRow(list(), ids[0], Part::Name);
  clickRow(list(), ids[1], Part::Name);
  clickRow(list(), ids[4], Part::Check);
  EXPECT_EQ(bar->countLabel()->text(), "3 selecionada(s)");
  EXPECT_EQ(bar->printButton()->text(), "Imprimir (3)");
  EXPECT_TRUE(bar->clearButton()->isVisible());

  search("alfa");  // four visible, two of them selected
  EXPECT_EQ(bar->countLabel()->text(), "2 selecionada(s)");
  EXPECT_EQ(bar->selectAllButton()->text(), "Selecionar todas (4)");
  click(bar->selectAllButton());
  EXPECT_EQ(bar->countLabel()->text(), "4 selecionada(s)");
  EXPECT_FALSE(bar->selectAllButton()->isEnabled());
  search("");
  EXPECT_EQ(bar->countLabel()->text(), "4 selecionada(s)");
  EXPECT_FALSE(rowData(list(), ids[4], FichelaRowsModel::CheckedRole).toBool());
  EXPECT_TRUE(bar->selectAllButton()->isEnabled());

  click(bar->clearButton());
  EXPECT_EQ(bar->countLabel()->text(), "0 selecionada(s)");
  EXPECT_FALSE(bar->clearButton()->isVisible());
  EXPECT_FALSE(bar->printButton()->isEnabled());

  clickRow(list(), ids[2], Part::Name);
  click(screen->selectionToggle());
  click(screen->selectionToggle());
  EXPECT_TRUE(screen->selectedIds().isEmpty());
  EXPECT_EQ(bar->countLabel()->text(), "0 selecionada(s)");
}

TEST_F(FichelasScreenTest, CreateListsTheNewFichelaAtOnceAndOpensIt) {
  createTemplate("Caixas");
  const templates::LabelTemplate antigo = createTemplate("Antigo");
  createFichela(antigo, "Velha", {"urgente"});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 1; }));
  search("velha");

  click(screen->newButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return dialogChild<QLineEdit>("nomeField") != nullptr && dialogChild("createButton")->isVisible();
  }));
  auto* tagField = dialog()->findChild<widgets::TagInputField*>();
  EXPECT_EQ(tagField->suggestions(), QStringList({"urgente"}));
  testtyping::type(dialogChild<QLineEdit>("nomeField"), "Lote 7");
  click(dialogChild("createButton"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Fichela criada."; }));

  // The search and tag filter are cleared; the item is in the list before the live list delivers it, once.
  EXPECT_EQ(screen->searchField()->text(), "");
  ASSERT_TRUE(screen->editingItem());
  EXPECT_EQ(screen->editingItem()->fichela.nome, "Lote 7");
  EXPECT_EQ(screen->editingItem()->templateName, QStringLiteral("Antigo"));
  EXPECT_TRUE(visibleNames().contains("Lote 7"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->bootstrapItem().has_value(); }));
  EXPECT_EQ(visibleNames().count("Lote 7"), 1);
  EXPECT_TRUE(screen->editOverlay()->isVisible());
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return screen->editOverlay()->content()->detailPanel() != nullptr; }));
  EXPECT_EQ(screen->editOverlay()->content()->detailPanel()->nameField()->text(), "Lote 7");
}

TEST_F(FichelasScreenTest, EditingOverlaySavesANewVersionAndReportsRejectedEdits) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::ValoresMap values{{"nome", "Caixa"}, {"preco", "10"}};
  const fichelas::LabelFichela f = createFichela(t, "Caixa", {"urgente"}, values);
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
  clickRow(list(), f.id, Part::Edit);
  EXPECT_FALSE(screen->editingItem());  // after the frame
  FichelaEditPanel* content = screen->editOverlay()->content();
  ASSERT_TRUE(testsupport::waitUntil([&] { return content->detailPanel() != nullptr; }));
  FichelaDetailPanel* panel = content->detailPanel();
  EXPECT_EQ(panel->fieldCaptions(), QStringList({"{{nome}}", "{{preco}}", "{{codigo}}", "{{data}}"}));
  EXPECT_EQ(panel->valueField("preco")->text(), "10");
  EXPECT_EQ(panel->automaticValue("codigo")->text(), "FCH-" + f.id.left(8) + "-" + f.versaoAtual.left(6));
  EXPECT_EQ(panel->templateLine()->text(), "Caixas · v1");

  // A rejected save keeps the edits and says why.
  panel->valueField("nome")->setText("   ");
  click(panel->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Preencha {{nome}}"; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->saveButton()->isEnabled(); }));
  EXPECT_EQ(content->detailPanel(), panel);
  EXPECT_EQ(panel->valueField("nome")->text(), "   ");

  panel->valueField("nome")->setText(" Caixa nova ");
  panel->valueField("preco")->setText("12");
  panel->quantityField()->setText("5");
  click(panel->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Nova versão salva."; }));
  // The panel shows the saved version: the values as stored (trimmed) and a fresh quantity.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    FichelaDetailPanel* shown = content->detailPanel();
    return shown && shown->isVisible() && shown->valueField("nome")->text() == "Caixa nova" &&
           shown->quantityField()->text() == "1";
  }));
  FichelaDetailPanel* fresh = content->detailPanel();
  EXPECT_EQ(fresh->item().fichela.numeroVersaoAtual, 2);
  EXPECT_EQ(fresh->valueField("nome")->text(), "Caixa nova");
  EXPECT_EQ(fresh->quantityField()->text(), "1");
  EXPECT_EQ(fresh->preview()->findChild<QLabel*>("previewHint")->text(),
            "Clique em Atualizar para gerar o preview.");

  // The history button leaves for the history page.
  click(fresh->historyButton());
  testsupport::drainEvents();  // the router moves on its next turn
  EXPECT_EQ(locations, QStringList({"/fichelas/" + f.id + "/history"}));

  // A press on the scrim closes the overlay after the frame.
  QTest::mouseClick(screen->editOverlay(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(screen->editingItem());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));
}

// A value is never cut by its field: one far over the text field's default limit of 32,767 characters is
// saved whole; one that would make the version over the store's document limit is refused with that limit,
// and the stored version stays as it was.
TEST_F(FichelasScreenTest, LongValuesAreSavedWholeOrRefusedWithTheLimit) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela f =
      createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
  FichelaDetailPanel* panel = openEditor(f.id);
  ASSERT_TRUE(panel);

  const QString long100k = QString(100'000, QLatin1Char('a'));
  panel->valueField("nome")->setText(long100k);
  EXPECT_EQ(panel->valueField("nome")->text().size(), 100'000);
  click(panel->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Nova versão salva."; }));
  fichelas::LabelFichela saved = *testsupport::run(repo.getFichela(f.id));
  EXPECT_EQ(saved.numeroVersaoAtual, 2);
  EXPECT_EQ(testsupport::run(repo.getFichelaVersion(f.id, saved.versaoAtual))->valores.value("nome"),
            long100k);

  ASSERT_TRUE(testsupport::waitUntil([&] {
    panel = screen->editOverlay()->content()->detailPanel();
    return panel && panel->isVisible() && panel->valueField("nome")->text().size() == 100'000;
  }));
  panel->valueField("nome")->setText(QString(1'100'000, QLatin1Char('b')));
  EXPECT_EQ(panel->valueField("nome")->text().size(), 1'100'000);
  click(panel->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return snackbar() ==
           "Não foi possível salvar a fichela. O registro passa do limite de 1 MiB (1.048.576 bytes) por "
           "documento. Nada foi gravado.";
  }));
  EXPECT_EQ(panel->valueField("nome")->text().size(), 1'100'000) << "the typed value stays for another try";
  saved = *testsupport::run(repo.getFichela(f.id));
  EXPECT_EQ(saved.numeroVersaoAtual, 2);
  EXPECT_EQ(testsupport::run(repo.getFichelaVersion(f.id, saved.versaoAtual))->valores.value("nome"),
            long100k);
}

TEST_F(FichelasScreenTest, DeleteAsksFirstAndDuplicateCopiesValuesAndTags) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela caixa =
      createFichela(t, "Caixa", {"urgente"}, fichelas::ValoresMap{{"nome", "Sabão"}, {"preco", "3"}});
  const fichelas::LabelFichela outra = createFichela(t, "Outra");
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 2; }));

  clickRow(list(), outra.id, Part::Delete);
  confirmDialog("Excluir fichela?", false);
  testsupport::drainEvents();
  EXPECT_TRUE(testsupport::run(repo.getFichela(outra.id))->deletado == false);
  clickRow(list(), outra.id, Part::Delete);
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return dialog() != nullptr && dialogChild<QLabel>("dialogMessage"); }));
  EXPECT_EQ(
      dialogChild<QLabel>("dialogMessage")->text(),
      "A fichela \"Outra\" será removida da lista. O histórico de impressões continua disponível no log.");
  confirmDialog("Excluir fichela?", true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Fichela excluída."; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 1; }));

  clickTag(list(), "urgente");
  clickRow(list(), caixa.id, Part::Duplicate);
  confirmDialog("Criar cópia da fichela?", true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Cópia criada."; }));
  EXPECT_FALSE(screen->tagFilter().has_value());
  EXPECT_TRUE(visibleNames().contains("Caixa (cópia)"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->editingItem().has_value(); }));
  const fichelas::FichelaListItem copy = *screen->editingItem();
  EXPECT_EQ(copy.fichela.nome, "Caixa (cópia)");
  EXPECT_EQ(copy.fichela.tags, QStringList({"urgente"}));
  ASSERT_TRUE(copy.currentVersion);
  EXPECT_EQ(copy.currentVersion->valores, (fichelas::ValoresMap{{"nome", "Sabão"}, {"preco", "3"}}));
}

// Escape from a field inside the overlay closes it, as the scrim does; a teammate's delete while it is open
// makes the save say so instead of "Nova versão salva.", and writes no version.
TEST_F(FichelasScreenTest, OverlayClosesWithEscapeAndRefusesToSaveAFichelaDeletedMeanwhile) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela f =
      createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
  FichelaDetailPanel* opened = openEditor(f.id);
  ASSERT_TRUE(opened);
  QLineEdit* field = opened->valueField("preco");
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));
  EXPECT_FALSE(screen->editingItem());

  // Opened again, with the focus on no field: Escape still reaches the overlay.
  ASSERT_TRUE(openEditor(f.id));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));

  FichelaDetailPanel* panel = openEditor(f.id);
  ASSERT_TRUE(panel);
  testsupport::run(repo.deleteFichela(f.id, "bia"));
  panel->valueField("preco")->setText("12");
  click(panel->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return snackbar() ==
           QString::fromUtf8(
               "Esta fichela foi excluída e não pode mais ser salva. As alterações não foram gravadas.");
  }));
  EXPECT_EQ(testsupport::run(repo.getFichela(f.id))->numeroVersaoAtual, 1);
}

// A fichela deleted by a teammate while it is open: the editor says so at once, keeps what was typed and
// stays until the user closes it, also when it was the workspace's only fichela (the list beneath empties);
// once closed it never comes back by itself.
TEST_F(FichelasScreenTest, AFichelaDeletedElsewhereWhileOpenIsToldAndStaysUntilClosed) {
  struct Case {
    const char* name;
    bool othersRemain;
  };
  for (const Case c : {Case{"the only fichela", false}, Case{"other fichelas remain", true}}) {
    SCOPED_TRACE(c.name);
    const templates::LabelTemplate t = createTemplate(QStringLiteral("Caixas ") + c.name);
    const fichelas::LabelFichela f =
        createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
    std::optional<fichelas::LabelFichela> other;
    if (c.othersRemain) other = createFichela(t, "Outra");
    open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
    FichelaDetailPanel* panel = openEditor(f.id);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->deletedNotice(), nullptr);
    testtyping::type(panel->valueField("preco"), "2");

    testsupport::run(repo.deleteFichela(f.id, "bia"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->isEditingDeleted(); }));
    panel = screen->editOverlay()->content()->detailPanel();
    ASSERT_TRUE(panel);
    ASSERT_NE(panel->deletedNotice(), nullptr);
    EXPECT_TRUE(panel->deletedNotice()->isVisible());
    EXPECT_TRUE(panel->deletedNotice()->text().startsWith(
        QString::fromUtf8("Esta fichela foi excluída do workspace enquanto você a editava.")));
    EXPECT_TRUE(screen->editOverlay()->isVisible());
    EXPECT_EQ(panel->valueField("preco")->text(), "102");
    if (c.othersRemain) {
      EXPECT_FALSE(hasRow(f.id));
      EXPECT_TRUE(hasRow(other->id));
    } else {
      EXPECT_EQ(screen->placeholder()->title(), "Nenhuma fichela neste workspace ainda.");
    }

    // Someone adds a fichela: the editor stays on the deleted one, still saying so.
    const fichelas::LabelFichela added = createFichela(t, "Nova");
    ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(added.id); }));
    EXPECT_TRUE(screen->editOverlay()->isVisible());
    EXPECT_EQ(screen->editingItem()->fichela.id, f.id);
    EXPECT_NE(screen->editOverlay()->content()->detailPanel()->deletedNotice(), nullptr);

    click(screen->editOverlay()->content()->detailPanel()->closeButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));
    EXPECT_FALSE(screen->editingItem());
    const qsizetype listed = screen->visible().size();
    createFichela(t, "Mais uma");
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == listed + 1; }));
    testsupport::drainEvents();
    EXPECT_FALSE(screen->editOverlay()->isVisible());
    EXPECT_FALSE(screen->editingItem());

    delete screen;
    screen = nullptr;
  }
}

// Removed from the workspace while a fichela is open: the editor goes with the workspace, and the notice of
// the loss names the fichela whose typed values were not saved (nothing when nothing was typed).
TEST_F(FichelasScreenTest, LosingTheWorkspaceWhileEditingTellsWhatWasNotSaved) {
  struct Case {
    const char* name;
    QString typed;
    QString message;
  };
  const QList<Case> cases = {
      {"edits typed", "2",
       QString::fromUtf8("Você não faz mais parte do workspace \"Loja\". As alterações que você fazia na "
                         "fichela \"Caixa\" não foram salvas.")},
      {"nothing typed", "", QString::fromUtf8("Você não faz mais parte do workspace \"Loja\".")},
  };
  const workspace::UserWorkspace oficina =
      testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace("Oficina", ana));
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela f =
      createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
  int losses = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<workspace::UserWorkspace> listed;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto list = container.read(workspace::userWorkspacesProvider);
      if (!list.hasValue()) return false;
      for (const workspace::UserWorkspace& w : list.value())
        if (w.workspace.id == loja.id) listed = w;
      return listed.has_value();
    }));
    testsupport::run(container.notifier(workspace::activeWorkspaceProvider).selectWorkspace(*listed));
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto active = workspace::activeWorkspaceOf(container.read(workspace::activeWorkspaceProvider));
      return active && active->workspace.id == loja.id;
    }));
    open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
    FichelaDetailPanel* panel = openEditor(f.id);
    ASSERT_TRUE(panel);
    if (!c.typed.isEmpty()) testtyping::type(panel->valueField("preco"), c.typed);

    // The admin (elsewhere) takes Ana out of Loja; Oficina is left.
    testsupport::run(
        backend.store->doc("workspace_members/" + workspace::WorkspaceMember::membershipId(ana, loja.id))
            .remove());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return container.read(workspace::lostWorkspaceNoticeProvider).count == losses + 1; }));
    ++losses;
    const workspace::LostWorkspaceNotice notice = container.read(workspace::lostWorkspaceNoticeProvider);
    EXPECT_EQ(workspace::lostWorkspaceMessage(notice.workspaceName, notice.unsaved), c.message);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto active = workspace::activeWorkspaceOf(container.read(workspace::activeWorkspaceProvider));
      return active && active->workspace.id == oficina.workspace.id;
    }));
    EXPECT_FALSE(screen->editingItem());
    EXPECT_FALSE(screen->editOverlay()->isVisible());
    // Oficina's list, empty, under no editor.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      return !screen->isLoadingShown() && screen->placeholder()->isVisible() &&
             screen->placeholder()->title() == "Nenhuma fichela neste workspace ainda.";
    }));
    testsupport::drainEvents();
    EXPECT_FALSE(screen->editOverlay()->isVisible());

    delete screen;
    screen = nullptr;
    backend.set("workspace_members/" + workspace::WorkspaceMember::membershipId(ana, loja.id),
                {{"workspace_id", loja.id}, {"user_id", ana}, {"role", "admin"}});
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto list = container.read(workspace::userWorkspacesProvider);
      return list.hasValue() && list.value().size() == 2;
    }));
  }
}

// A message over the open editor (a print's outcome) leaves the printer's and the quantity's captions in
// sight, in the largest and the smallest window.
TEST_F(FichelasScreenTest, AMessageOverTheEditorLeavesTheCaptionsOfThePrintControlsInSight) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela f =
      createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
  // With a printer, the pane shows its drop-down (a control the message keeps clear of).
  testsupport::run(impressoras::ImpressoraRepository(backend.store)
                       .createImpressora("Zebra balcão", "ZD220", "0x0A5F:0x0120", loja.id));
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
  FichelaDetailPanel* panel = openEditor(f.id);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->findChild<QComboBox*>() != nullptr; }));
  const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
  for (const QSize size : {QSize(1280, 720), QSize(960, 600)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    testsupport::drainEvents();
    widgets::showSnackbar(panel, QStringLiteral("Impressora não encontrada"));
    testsupport::drainEvents();
    auto* message = window->findChild<widgets::SnackbarHost*>();
    ASSERT_TRUE(message && message->isVisible());
    for (const char* caption : {"printerCaption", "quantityCaption"}) {
      QLabel* label = panel->findChild<QLabel*>(QLatin1String(caption));
      ASSERT_NE(label, nullptr) << caption;
      if (!label->isVisible()) continue;
      EXPECT_FALSE(message->geometry().intersects(inWindow(label))) << caption;
    }
  }
}

// Counts the paints of one widget.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// While a save waits, the save button's spinner turns inside the overlay's card: each of its frames repaints
// the spinner only, not the whole card (which pinned a core for as long as a slow save took).
TEST_F(FichelasScreenTest, TheOverlaysSpinnerRepaintsOnlyItself) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela f =
      createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
  ASSERT_TRUE(openEditor(f.id));
  FichelaEditPanel* content = screen->editOverlay()->content();
  testsupport::drainEvents();
  content->setSaving(true);
  testsupport::drainEvents();
  PaintCounter field;
  content->detailPanel()->valueField("nome")->installEventFilter(&field);
  PaintCounter header;
  content->detailPanel()->nameField()->installEventFilter(&header);
  QTest::qWait(400);  // some 25 frames of the spinner
  EXPECT_LE(field.paints, 1);
  EXPECT_LE(header.paints, 1);
  content->setSaving(false);
}

TEST_F(FichelasScreenTest, OverlayOfAFichelaWithoutItsVersionSaysSoAndCloses) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela f = createFichela(t, "Caixa");
  testsupport::run(backend.store->doc("fichelas/" + f.id + "/versions/" + f.versaoAtual).remove());
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(f.id); }));
  clickRow(list(), f.id, Part::Edit);
  FichelaEditPanel* content = screen->editOverlay()->content();
  ASSERT_TRUE(testsupport::waitUntil([&] { return content->message() == "Template não encontrado."; }));
  click(content->closeButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editingItem(); }));
}

TEST_F(FichelasScreenTest, LongNamesAreCutWithTheFullNameAsTooltipAndEveryRowKeepsItsActions) {
  const QString longTemplate = QStringLiteral("Etiquetas de transporte refrigerado ").repeated(8).left(250);
  const QString longName = QStringLiteral("Caixa de papelão ondulado parda ").repeated(9).left(250);
  const templates::LabelTemplate t = createTemplate(longTemplate);
  const fichelas::LabelFichela longOne = createFichela(t, longName, {"urgente"});
  const fichelas::LabelFichela shortOne = createFichela(t, "Curta");
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return folderData(list(), t.id).toString() == longTemplate; }));
  // The whole window, and the page beside the side navigation in the smallest window (960 x 600).
  for (const QSize size : {QSize(1280, 720), QSize(740, 600)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    testsupport::drainEvents();
    EXPECT_EQ(screen->width(), size.width());
    EXPECT_EQ(list()->horizontalScrollBar()->maximum(), 0);
    const QRect viewport = list()->viewport()->rect();
    for (const fichelas::LabelFichela& f : {longOne, shortOne}) {
      const QModelIndex row = list()->indexOfFichela(f.id);
      for (const Part p : {Part::Name, Part::Edit, Part::Duplicate, Part::Delete, Part::PrintOne,
                           Part::Print5, Part::Print10, Part::Print20, Part::More}) {
        const QRect r = partRect(list(), row, part(p));
        EXPECT_FALSE(r.isEmpty()) << static_cast<int>(p);
        EXPECT_TRUE(viewport.contains(r)) << static_cast<int>(p);
      }
      // What the user sees at the print pill's end is the pill.
      const QRect print = partRect(list(), row, part(Part::PrintOne));
      EXPECT_EQ(list()->viewport()->grab().toImage().pixelColor(print.left() - 2, print.center().y()),
                theme::AppTheme::color(theme::AppTheme::accent));
      // Left of the actions, the name ends where they begin.
      EXPECT_LT(partRect(list(), row, part(Part::Name)).right(),
                partRect(list(), row, part(Part::Edit)).left());
    }
    const QModelIndex longRow = list()->indexOfFichela(longOne.id);
    EXPECT_EQ(toolTip(list(), longRow, part(Part::Name)), longOne.nome);
    EXPECT_EQ(toolTip(list(), list()->indexOfFichela(shortOne.id), part(Part::Name)), "");
    EXPECT_EQ(toolTip(list(), list()->indexOfFolder(t.id), part(Part::Header)), longTemplate);
  }
}

// Rows cut long names in the middle: two names that differ only in their last word still look different,
// in the normal rows and in selection mode.
TEST_F(FichelasScreenTest, LongNamesThatDifferOnlyAtTheirEndReadApartInTheRows) {
  const QString base = QStringLiteral("Caixa de papelão ondulado parda ").repeated(6);
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela first = createFichela(t, base + "lote primeiro");
  const fichelas::LabelFichela second = createFichela(t, base + "lote segundo");
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return hasRow(first.id) && hasRow(second.id); }));
  for (const bool selecting : {false, true}) {
    SCOPED_TRACE(selecting ? "selection mode" : "normal rows");
    if (selecting) click(screen->selectionToggle());
    testsupport::drainEvents();
    const QRect a = partRect(list(), list()->indexOfFichela(first.id), part(Part::Name));
    const QRect b = partRect(list(), list()->indexOfFichela(second.id), part(Part::Name));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_EQ(a.size(), b.size());
    const QImage shown = list()->viewport()->grab().toImage();
    EXPECT_NE(shown.copy(a), shown.copy(b)) << "both rows show the same cut name";
    EXPECT_EQ(toolTip(list(), list()->indexOfFichela(second.id), part(Part::Name)), second.nome);
  }
}

TEST_F(FichelasScreenTest, ANewSearchShowsItsFirstRowsWhateverTheListWasScrolledTo) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::ValoresMap values{{"nome", "Caixa"}, {"preco", "1"}};
  for (int i = 0; i < 40; ++i)
    createFichela(t, QStringLiteral("Caixa %1").arg(i, 2, 10, QChar('0')), {}, values);
  for (int i = 0; i < 30; ++i)
    createFichela(t, QStringLiteral("Pote %1").arg(i, 2, 10, QChar('0')), {}, values);
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visibleCount() == 70; }));
  for (const QString& query : {QStringLiteral("Pote"), QString()}) {
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum() * 3 / 4);
    ASSERT_GT(list()->verticalScrollBar()->value(), 0);
    search(query);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return screen->visibleCount() == (query.isEmpty() ? 70 : 30); }));
    // Still a list taller than the window, shown from its start.
    EXPECT_GT(list()->verticalScrollBar()->maximum(), 0) << query.toStdString();
    EXPECT_EQ(list()->verticalScrollBar()->value(), 0) << query.toStdString();
  }
}

TEST_F(FichelasScreenTest, AFichelaChangedElsewhereUpdatesItsRowInPlaceKeepingScrollCurrentRowAndFocus) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::ValoresMap values{{"nome", "Caixa"}, {"preco", "1"}};
  QList<fichelas::LabelFichela> made;
  for (int i = 0; i < 40; ++i)
    made << createFichela(t, QStringLiteral("Caixa %1").arg(i, 2, 10, QChar('0')), {}, values);
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visibleCount() == 40; }));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const QModelIndex target = list()->indexOfFichela(made[25].id);
  clickPart(list(), target, part(Part::Name));
  ASSERT_TRUE(list()->hasFocus());
  const int scroll = list()->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);
  QSignalSpy layouts(list()->rows(), &QAbstractItemModel::layoutChanged);
  QSignalSpy resets(list()->rows(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(list()->rows(), &QAbstractItemModel::dataChanged);

  // A new version saved elsewhere: that row shows it, nothing else moves.
  testsupport::run(repo.editFichela(made[25].id, ana, "", {}, values));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rowData(list(), made[25].id, FichelaRowsModel::VersionTextRole).toString() == "v2"; }));
  EXPECT_EQ(layouts.count(), 0);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(list()->verticalScrollBar()->value(), scroll);
  EXPECT_EQ(list()->currentIndex().data(FichelaRowsModel::IdRole).toString(), made[25].id);
  EXPECT_TRUE(list()->hasFocus());

  // A rename that keeps the fichela's place: that one row changes, nothing is laid out again.
  changes.clear();
  testsupport::run(repo.editFichela(made[25].id, ana, "Caixa 25 bis", {}, values));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rowData(list(), made[25].id, Qt::DisplayRole).toString() == "Caixa 25 bis"; }));
  EXPECT_EQ(layouts.count(), 0);
  EXPECT_EQ(resets.count(), 0);
  ASSERT_GE(changes.count(), 1);
  for (const QList<QVariant>& change : changes) {
    EXPECT_EQ(change[0].toModelIndex(), list()->indexOfFichela(made[25].id));
    EXPECT_EQ(change[1].toModelIndex(), list()->indexOfFichela(made[25].id));
  }
  EXPECT_EQ(list()->verticalScrollBar()->value(), scroll);
  EXPECT_EQ(list()->currentIndex().data(FichelaRowsModel::IdRole).toString(), made[25].id);
  EXPECT_TRUE(list()->hasFocus());

  // A renamed fichela moves in its folder; the rows on screen and the current row stay where they were.
  const QString top = list()->indexAt(QPoint(1, 1)).data(FichelaRowsModel::IdRole).toString();
  const int topY = list()->visualRect(list()->indexAt(QPoint(1, 1))).top();
  testsupport::run(repo.editFichela(made[2].id, ana, "Caixa 99", {}, values));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rowNames(t.id).last() == "Caixa 99"; }));
  EXPECT_EQ(list()->indexAt(QPoint(1, 1)).data(FichelaRowsModel::IdRole).toString(), top);
  EXPECT_EQ(list()->visualRect(list()->indexAt(QPoint(1, 1))).top(), topY);
  EXPECT_EQ(list()->currentIndex().data(FichelaRowsModel::IdRole).toString(), made[25].id);
  EXPECT_TRUE(list()->hasFocus());
}

// Letters typed in the list move to the row whose name starts with them; a space among them goes on with the
// name (names have spaces) instead of opening the row the letters reached. A space on its own opens it.
TEST_F(FichelasScreenTest, ASpaceTypedWithinANameBeingLookedForDoesNotOpenTheRow) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  createFichela(t, "Caixa azul");
  const fichelas::LabelFichela verde = createFichela(t, "Caixa verde");
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visibleCount() == 2; }));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  screen->newButton()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list()) << chain(QApplication::focusWidget());

  QTest::keyClicks(list(), "caixa v");
  testsupport::drainEvents();
  EXPECT_FALSE(screen->editingItem().has_value());
  EXPECT_EQ(list()->currentIndex().data(FichelaRowsModel::IdRole).toString(), verde.id);

  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  QTest::keyClick(list(), Qt::Key_Space);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->editingItem().has_value(); }));
  EXPECT_EQ(screen->editingItem()->fichela.id, verde.id);
}

TEST_F(FichelasScreenTest, TheListWorksFromTheKeyboard) {
  const templates::LabelTemplate t = createTemplate("Caixas");
  const fichelas::LabelFichela alfa = createFichela(t, "Alfa");
  const fichelas::LabelFichela beta = createFichela(t, "Beta", {"urgente"});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visibleCount() == 2; }));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto key = [&](Qt::Key k) {
    QTest::keyClick(QApplication::focusWidget(), k);
    testsupport::drainEvents();
  };
  auto current = [&] { return list()->currentIndex().data(FichelaRowsModel::IdRole).toString(); };

  // Tab from the top bar's last button enters the list on its first row: the tag filter chips, which show
  // the focus at once (no arrow key needed).
  screen->newButton()->setFocus();
  const QRect tagRow = list()->visualRect(list()->rows()->index(0));
  const QImage unfocused = list()->viewport()->grab(tagRow).toImage();
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list()) << chain(QApplication::focusWidget());
  EXPECT_EQ(list()->currentIndex().row(), 0);
  EXPECT_NE(list()->viewport()->grab(tagRow).toImage(), unfocused) << "the focused row looks as before";
  // Right goes to a chip, Enter applies it; again lifts the filter.
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  EXPECT_EQ(screen->tagFilter(), QStringLiteral("urgente"));
  key(Qt::Key_Space);
  EXPECT_FALSE(screen->tagFilter().has_value());

  // Down: the folder, then its rows. Left closes the folder, Right opens it.
  key(Qt::Key_Down);
  EXPECT_EQ(current(), t.id);
  key(Qt::Key_Left);
  EXPECT_FALSE(folderData(list(), t.id, FichelaRowsModel::ExpandedRole).toBool());
  key(Qt::Key_Right);
  EXPECT_TRUE(folderData(list(), t.id, FichelaRowsModel::ExpandedRole).toBool());
  key(Qt::Key_Down);
  EXPECT_EQ(current(), alfa.id);

  // Enter opens the fichela; the row's controls are reached with Right and pressed with Enter or Space.
  key(Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->editingItem().has_value(); }));
  EXPECT_EQ(screen->editingItem()->fichela.id, alfa.id);
  QTest::mouseClick(screen->editOverlay(), Qt::LeftButton, {}, QPoint(2, 2));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editingItem().has_value(); }));
  list()->setFocus(Qt::OtherFocusReason);
  key(Qt::Key_Down);
  EXPECT_EQ(current(), beta.id);
  key(Qt::Key_Right);  // its tag
  key(Qt::Key_Right);  // "Editar"
  key(Qt::Key_Right);  // "Duplicar"
  EXPECT_EQ(list()->currentPart(), part(Part::Duplicate));
  key(Qt::Key_Space);
  confirmDialog("Criar cópia da fichela?", false);

  // In selection mode Space selects the current row.
  click(screen->selectionToggle());
  list()->setFocus(Qt::OtherFocusReason);
  key(Qt::Key_Space);
  EXPECT_EQ(screen->selectedIds(), QStringList{beta.id});
  key(Qt::Key_Up);
  key(Qt::Key_Space);
  EXPECT_EQ(screen->selectedIds(), (QStringList{beta.id, alfa.id}));

  // Tab leaves the list.
  key(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), list());
}

TEST_F(FichelasScreenTest, TheTopBarHoldsInTheSmallestWindow) {
  createFichela(createTemplate("Caixas"), "Caixa");
  open();
  // The smallest window is 960 x 600; the side navigation takes 220 of its width.
  window->resize(740, 600);
  for (const bool selecting : {false, true}) {
    SCOPED_TRACE(selecting);
    if (selecting) click(screen->selectionToggle());
    testsupport::drainEvents();
    EXPECT_LE(screen->minimumSizeHint().width(), 740);
    EXPECT_EQ(screen->width(), 740);
    QWidget* bar = screen->page()->topbar();
    const QList<QWidget*> parts{bar->findChild<QLabel*>("topbarTitle"),
                                bar->findChild<QLabel*>("topbarSubtitle"), screen->searchField(),
                                screen->selectionToggle(), screen->newButton()};
    QList<QRect> rects;
    for (QWidget* w : parts) {
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(w->isVisible());
      const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
      EXPECT_TRUE(bar->rect().contains(r)) << w->objectName().toStdString();
      for (const QRect& other : rects) EXPECT_FALSE(r.intersects(other)) << w->objectName().toStdString();
      rects << r;
    }
    // The buttons show their whole label, the search field stays usable.
    EXPECT_GE(screen->selectionToggle()->width(), screen->selectionToggle()->sizeHint().width());
    EXPECT_GE(screen->newButton()->width(), screen->newButton()->sizeHint().width());
    EXPECT_GE(screen->searchField()->width(), 160);
  }
}

TEST(FichelaEditOverlaySize, CardFollowsTheWindowWithinItsBoundsAndTheBody) {
  struct Case {
    QSize window;
    QSize body;
    QSize card;
  };
  const Case cases[] = {
      {{1500, 1200}, {1300, 1100}, {1080, 900}},
      {{1000, 600}, {1000, 560}, {920, 540}},
      {{400, 300}, {400, 240}, {400, 240}},  // asks 480 × 420, never more than the body
  };
  for (const Case& c : cases) EXPECT_EQ(FichelaEditOverlay::cardSize(c.window, c.body), c.card);
}

}  // namespace
