#include <QLineEdit>
#include <QToolButton>

#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichela_version_history_screen.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "fichela_screen_fixture.h"
#include "shared/typing.h"

using namespace fichelas;
using fichelatest::ScreenFixture;

namespace {

// Captures of the finished screens at 1280 × 720, for looking at.
class FichelaScreenshots : public ScreenFixture {};

TEST_F(FichelaScreenshots, FichelasWithFoldersSelectionDetailDialogAndHistory) {
  const LabelTemplate caixas = createTemplate("Caixas de papelão");
  const LabelTemplate potes = createTemplate("Potes de vidro");
  const LabelFichela cafe =
      createFichela(caixas, "Café torrado 500 g", {"café", "exportação"}, ValoresMap{{"nome", "Café torrado"}, {"preco", "32,90"}});
  createFichela(caixas, "Açúcar mascavo 1 kg", {"urgente"}, ValoresMap{{"nome", "Açúcar"}, {"preco", "12"}});
  createFichela(caixas, "Farinha de milho", {}, ValoresMap{{"nome", "Farinha"}, {"preco", "7,5"}});
  createFichela(potes, "Mel silvestre", {"exportação"}, ValoresMap{{"nome", "Mel"}, {"preco", "41"}});
  createFichela(potes, "Geleia de amora", {"urgente"}, ValoresMap{{"nome", "Geleia"}, {"preco", "18"}});
  testsupport::run(repo.editFichela(cafe.id, ana, "", {"café", "exportação"}, ValoresMap{{"nome", "Café torrado"}, {"preco", "34,50"}}));

  auto* screen = new FichelasScreen(container, [](const QString&) {});
  show(screen);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    auto* f = screen->folderList()->folder(caixas.id);
    return screen->visible().size() == 5 && f && f->title() == "Caixas de papelão";
  }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_folders");

  click(screen->selectionToggle());
  const QList<FichelaListItem> shown = screen->visible();
  for (const auto& item : shown) {
    if (item.fichela.nome != "Farinha de milho") click(screen->folderList()->row(item.fichela.id));
  }
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_selection");
  click(screen->selectionToggle());

  click(screen->folderList()->row(cafe.id)->editButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->editOverlay()->content()->detailPanel() != nullptr; }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_detail_panel");
  // The scrim dims the body around the card; the top bar stays as it is.
  const QImage shot = window->grab().toImage();
  EXPECT_LT(qRed(shot.pixel(10, 400)), 200);
  EXPECT_GT(qRed(shot.pixel(10, 30)), 240);
  QTest::mouseClick(screen->editOverlay(), Qt::LeftButton, {}, QPoint(2, 2));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));

  click(screen->newButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    auto* field = dialogChild<QLineEdit>("nomeField");
    return field && field->isVisible() && dialogChild("createButton")->isVisible();
  }));
  testtyping::type(dialogChild<QLineEdit>("nomeField"), "Lote 7");
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_create_dialog");
  click(dialogChild("cancelButton"));
  testsupport::drainEvents();

  delete screen;
  auto* history = new FichelaVersionHistoryScreen(container, cafe.id, [](const QString&) {});
  show(history);
  ASSERT_TRUE(testsupport::waitUntil([&] { return history->cards().size() == 2; }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichela_history");
}

}  // namespace
