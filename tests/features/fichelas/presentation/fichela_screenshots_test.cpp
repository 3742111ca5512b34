#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichela_version_history_screen.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/impressoras/presentation/impressora_selector.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "fichela_screen_fixture.h"
#include "shared/typing.h"

using namespace fichelas;
using fichelatest::ScreenFixture;

namespace {

// A label-like picture for the preview, drawn here instead of asking the rendering service.
QByteArray labelPng() {
  QImage image(400, 600, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::black, 6));
  painter.drawRect(20, 20, 360, 560);
  QFont font = painter.font();
  font.setPixelSize(44);
  painter.setFont(font);
  painter.drawText(QRect(40, 60, 320, 120), Qt::AlignLeft, QStringLiteral("Café torrado"));
  painter.drawText(QRect(40, 180, 320, 80), Qt::AlignLeft, QStringLiteral("R$ 34,50"));
  // Bars start every 14 pixels and are 3 to 5 wide: x = 40 gives 40 / 14 = 2, 2 % 3 + 3 = 5; x =
  // 54 gives 3. The last starts at 348, inside the frame.
  for (int x = 40; x < 360; x += 14) painter.fillRect(x, 420, (x / 14) % 3 + 3, 120, Qt::black);
  // Painting must end before the image is encoded below.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Captures of the finished screens at 1280 × 720, for looking at.
class FichelaScreenshots : public ScreenFixture {
 protected:
  // The fetcher is set on the class, not on a panel, so it would outlive this test and feed the
  // drawn picture to later ones.
  void TearDown() override {
    FichelaDetailPanel::setPreviewFetcher(nullptr);
    ScreenFixture::TearDown();
  }
};

TEST_F(FichelaScreenshots, FichelasWithFoldersSelectionDetailDialogAndHistory) {
  const templates::LabelTemplate caixas = createTemplate("Caixas de papelão");
  const templates::LabelTemplate potes = createTemplate("Potes de vidro");
  const fichelas::LabelFichela cafe =
      createFichela(caixas, "Café torrado 500 g", {"café", "exportação"},
                    fichelas::ValoresMap{{"nome", "Café torrado"}, {"preco", "32,90"}});
  createFichela(caixas, "Açúcar mascavo 1 kg", {"urgente"},
                fichelas::ValoresMap{{"nome", "Açúcar"}, {"preco", "12"}});
  createFichela(caixas, "Farinha de milho", {}, fichelas::ValoresMap{{"nome", "Farinha"}, {"preco", "7,5"}});
  createFichela(potes, "Mel silvestre", {"exportação"},
                fichelas::ValoresMap{{"nome", "Mel"}, {"preco", "41"}});
  createFichela(potes, "Geleia de amora", {"urgente"},
                fichelas::ValoresMap{{"nome", "Geleia"}, {"preco", "18"}});
  // Raises the price from 32,90 to 34,50 as a second version, which the history stage at the end
  // counts on.
  testsupport::run(repo.editFichela(cafe.id, ana, "", {"café", "exportação"},
                                    fichelas::ValoresMap{{"nome", "Café torrado"}, {"preco", "34,50"}}));
  testsupport::run(impressoras::ImpressoraRepository(backend.store)
                       .createImpressora("Zebra expedição", "ZD220", "0x0A5F:0x0120", loja.id));
  testsupport::run(impressoras::ImpressoraRepository(backend.store)
                       .createImpressora("Zebra balcão", "GC420t", "0x0A5F:0x0121", loja.id));
  // Only the first printer's identifier is among the connected devices; the second printer is
  // registered but not connected.
  connectDevices({sessiontest::device("0x0A5F:0x0120")});
  FichelaDetailPanel::setPreviewFetcher(
      [](QString, templates::TemplateVersion, fichelas::ValoresMap, templates::TemplateVariables,
         QString) -> QCoro::Task<std::optional<QByteArray>> { co_return labelPng(); });

  auto* screen = new FichelasScreen(context);
  show(screen);
  // Waits for the folder's name as well as the five rows, so that the capture shows the template's
  // name.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return screen->visible().size() == 5 &&
           folderData(screen->folderList(), caixas.id).toString() == "Caixas de papelão";
  }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_folders");

  click(screen->selectionToggle());
  const QList<fichelas::FichelaListItem> shown = screen->visible();
  // Leaves one of the five rows unselected, so the capture shows both states.
  for (const auto& item : shown) {
    if (item.fichela.nome != "Farinha de milho") clickRow(screen->folderList(), item.fichela.id, Part::Name);
  }
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_selection");
  // Selection mode has to end here: its rows offer no edit control, which the next click needs.
  click(screen->selectionToggle());

  clickRow(screen->folderList(), cafe.id, Part::Edit);
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return screen->editOverlay()->content()->detailPanel() != nullptr; }));
  FichelaDetailPanel* panel = screen->editOverlay()->content()->detailPanel();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return panel->impressoraSelector()->view() == impressoras::ImpressoraSelector::View::Choice; }));
  QComboBox* printers = panel->impressoraSelector()->comboBox();
  // Qt emits activated only for a user's choice, not for a programmatic index change, so the
  // signal is sent by hand.
  Q_EMIT printers->activated(printers->findText("Zebra expedição · ZD220"));
  click(panel->preview()->findChild<QPushButton*>("previewRefresh"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->preview()->state().pngBytes.has_value(); }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichelas_detail_panel");
  // The scrim dims the body around the card; the top bar stays as it is.
  const QImage shot = window->grab().toImage();
  // Both pixels lie in column 10, left of the card: y = 400 falls in the dimmed body, y = 30 in
  // the top bar.
  EXPECT_LT(qRed(shot.pixel(10, 400)), 200);
  EXPECT_GT(qRed(shot.pixel(10, 30)), 240);
  // A point near the overlay's corner hits the scrim, not the card; closing is not immediate,
  // hence the wait.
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
  // Cancelling means "Lote 7" is never created.
  click(dialogChild("cancelButton"));
  testsupport::drainEvents();

  delete screen;
  auto* history = new FichelaVersionHistoryScreen(context, cafe.id);
  show(history);
  // One card for the creation and one for the price edit.
  ASSERT_TRUE(testsupport::waitUntil([&] { return history->cards().size() == 2; }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(window.get(), "fichela_history");
}

}  // namespace
