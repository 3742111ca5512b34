#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>

#include "features/fichelas/presentation/bulk_print_bar.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/templates/presentation/template_preview_panel.h"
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
    screen = new FichelasScreen(container, [this](const QString& to) { locations << to; });
    show(screen);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !screen->isLoadingShown(); }));
    return screen;
  }
  QStringList rowNames(const QString& templateId) {
    QStringList out;
    TemplateFolder* folder = screen->folderList()->folder(templateId);
    if (!folder) return {"<no folder>"};
    for (const QString& id : folder->rowIds()) out << folder->row(id)->name();
    return out;
  }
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
  FichelaFileRow* row(const QString& id) { return screen->folderList()->row(id); }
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

TEST_F(FichelasScreenTest, FoldersPerTemplateWithRowsSearchAndTagFilter) {
  const LabelTemplate caixas = createTemplate("Caixas");
  const LabelTemplate sacos = createTemplate("Sacos");
  createFichela(caixas, "caixa pequena", {"urgente"});
  createFichela(caixas, "Caixa grande", {"café", "urgente"});
  const LabelFichela saco = createFichela(sacos, "Saco", {"café"});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 3; }));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    TemplateFolder* f = screen->folderList()->folder(caixas.id);
    return f && f->title() == "Caixas";
  }));
  TemplateFolder* folder = screen->folderList()->folder(caixas.id);
  EXPECT_EQ(folder->subtitle(), "2 fichela(s) · template v1");
  EXPECT_EQ(rowNames(caixas.id), QStringList({"Caixa grande", "caixa pequena"}));
  EXPECT_EQ(row(saco.id)->versionText(), "v1");
  EXPECT_EQ(row(saco.id)->tagRow()->tags(), QStringList({"café"}));
  EXPECT_EQ(row(saco.id)->editButton()->toolTip(), "Editar");
  EXPECT_EQ(row(saco.id)->duplicateButton()->toolTip(), "Duplicar");
  EXPECT_EQ(row(saco.id)->deleteButton()->toolTip(), "Excluir");
  EXPECT_EQ(screen->folderList()->tagChips()->tags(), QStringList({"café", "urgente"}));

  // The header opens and closes its folder.
  click(folder->header());
  EXPECT_FALSE(folder->isExpanded());
  click(folder->header());
  EXPECT_TRUE(folder->isExpanded());

  // Search: trimmed, by name, tag or template name; no hit shows the hint, blanks list everything.
  search("GRANDE");
  EXPECT_TRUE(listShows({"Caixa grande"}));
  EXPECT_EQ(screen->folderList()->folder(sacos.id), nullptr);
  search("nada disso");
  EXPECT_EQ(screen->placeholder()->title(), "Nenhuma fichela encontrada.");
  EXPECT_EQ(screen->placeholder()->subtitle(),
            QStringLiteral("Tente outro termo ou remova os filtros de tag."));
  EXPECT_FALSE(screen->folderList()->isVisible());
  search("   ");
  EXPECT_TRUE(listShows({"Caixa grande", "caixa pequena", "Saco"}));
  EXPECT_EQ(screen->query(), "");

  // Tag filter from a chip, replaced from a row's chip, cleared by tapping the selected one.
  click(screen->folderList()->tagChips()->chip("urgente"));
  EXPECT_TRUE(listShows({"Caixa grande", "caixa pequena"}));
  EXPECT_EQ(screen->folderList()->tagChips()->selectedTag(), QStringLiteral("urgente"));
  click(row(screen->visible().first().fichela.id)->tagRow()->chip("café"));
  EXPECT_TRUE(listShows({"Caixa grande", "Saco"}));
  click(screen->folderList()->tagChips()->chip("café"));
  EXPECT_FALSE(screen->tagFilter().has_value());
  EXPECT_EQ(screen->visible().size(), 3);
}

TEST_F(FichelasScreenTest, SelectionCountsVisibleItemsAndSelectAllDropsHiddenOnes) {
  const LabelTemplate t = createTemplate("Caixas");
  QStringList ids;
  for (const QString& nome : {"Alfa 1", "Alfa 2", "Alfa 3", "Alfa 4", "Beta 1"})
    ids << createFichela(t, nome).id;
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 5; }));
  BulkPrintBar* bar = screen->bulkBar();
  EXPECT_FALSE(bar->isVisible());

  click(screen->selectionToggle());
  EXPECT_EQ(screen->selectionToggle()->text(), "Cancelar");
  ASSERT_TRUE(bar->isVisible());
  EXPECT_FALSE(row(ids[0])->editButton()->isVisible());
  EXPECT_TRUE(row(ids[0])->checkBox()->isVisible());
  // Rows toggle by a press anywhere on them; the check box too.
  click(row(ids[0]));
  click(row(ids[1]));
  click(row(ids[4])->checkBox());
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
  EXPECT_FALSE(row(ids[4])->checkBox()->isChecked());
  EXPECT_TRUE(bar->selectAllButton()->isEnabled());

  click(bar->clearButton());
  EXPECT_EQ(bar->countLabel()->text(), "0 selecionada(s)");
  EXPECT_FALSE(bar->clearButton()->isVisible());
  EXPECT_FALSE(bar->printButton()->isEnabled());

  click(row(ids[2]));
  click(screen->selectionToggle());
  click(screen->selectionToggle());
  EXPECT_TRUE(screen->selectedIds().isEmpty());
  EXPECT_EQ(bar->countLabel()->text(), "0 selecionada(s)");
}

TEST_F(FichelasScreenTest, CreateListsTheNewFichelaAtOnceAndOpensIt) {
  createTemplate("Caixas");
  const LabelTemplate antigo = createTemplate("Antigo");
  createFichela(antigo, "Velha", {"urgente"});
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 1; }));
  search("velha");

  click(screen->newButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return dialogChild<QLineEdit>("nomeField") != nullptr && dialogChild("createButton")->isVisible();
  }));
  auto* tagField = dialog()->findChild<TagInputField*>();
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
  const LabelTemplate t = createTemplate("Caixas");
  const ValoresMap values{{"nome", "Caixa"}, {"preco", "10"}};
  const LabelFichela f = createFichela(t, "Caixa", {"urgente"}, values);
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return row(f.id) != nullptr; }));
  click(row(f.id)->editButton());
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
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return content->detailPanel() && content->detailPanel() != panel; }));
  FichelaDetailPanel* fresh = content->detailPanel();
  EXPECT_EQ(fresh->item().fichela.numeroVersaoAtual, 2);
  EXPECT_EQ(fresh->valueField("nome")->text(), "Caixa nova");
  EXPECT_EQ(fresh->quantityField()->text(), "1");
  EXPECT_EQ(fresh->preview()->findChild<QLabel*>("previewHint")->text(),
            "Clique em Atualizar para gerar o preview.");

  // The history button leaves for the history page.
  click(fresh->historyButton());
  EXPECT_EQ(locations, QStringList({"/fichelas/" + f.id + "/history"}));

  // A press on the scrim closes the overlay after the frame.
  QTest::mouseClick(screen->editOverlay(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(screen->editingItem());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));
}

TEST_F(FichelasScreenTest, DeleteAsksFirstAndDuplicateCopiesValuesAndTags) {
  const LabelTemplate t = createTemplate("Caixas");
  const LabelFichela caixa =
      createFichela(t, "Caixa", {"urgente"}, ValoresMap{{"nome", "Sabão"}, {"preco", "3"}});
  const LabelFichela outra = createFichela(t, "Outra");
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 2; }));

  click(row(outra.id)->deleteButton());
  confirmDialog("Excluir fichela?", false);
  testsupport::drainEvents();
  EXPECT_TRUE(testsupport::run(repo.getFichela(outra.id))->deletado == false);
  click(row(outra.id)->deleteButton());
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return dialog() != nullptr && dialogChild<QLabel>("dialogMessage"); }));
  EXPECT_EQ(
      dialogChild<QLabel>("dialogMessage")->text(),
      "A fichela \"Outra\" será removida da lista. O histórico de impressões continua disponível no log.");
  confirmDialog("Excluir fichela?", true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Fichela excluída."; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 1; }));

  click(screen->folderList()->tagChips()->chip("urgente"));
  click(row(caixa.id)->duplicateButton());
  confirmDialog("Criar cópia da fichela?", true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbar() == "Cópia criada."; }));
  EXPECT_FALSE(screen->tagFilter().has_value());
  EXPECT_TRUE(visibleNames().contains("Caixa (cópia)"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->editingItem().has_value(); }));
  const FichelaListItem copy = *screen->editingItem();
  EXPECT_EQ(copy.fichela.nome, "Caixa (cópia)");
  EXPECT_EQ(copy.fichela.tags, QStringList({"urgente"}));
  ASSERT_TRUE(copy.currentVersion);
  EXPECT_EQ(copy.currentVersion->valores, (ValoresMap{{"nome", "Sabão"}, {"preco", "3"}}));
}

TEST_F(FichelasScreenTest, OverlayOfAFichelaWithoutItsVersionSaysSoAndCloses) {
  const LabelTemplate t = createTemplate("Caixas");
  const LabelFichela f = createFichela(t, "Caixa");
  testsupport::run(backend.store->doc("fichelas/" + f.id + "/versions/" + f.versaoAtual).remove());
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return row(f.id) != nullptr; }));
  click(row(f.id)->editButton());
  FichelaEditPanel* content = screen->editOverlay()->content();
  ASSERT_TRUE(testsupport::waitUntil([&] { return content->message() == "Template não encontrado."; }));
  click(content->closeButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editingItem(); }));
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
