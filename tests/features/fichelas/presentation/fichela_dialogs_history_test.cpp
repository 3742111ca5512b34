/*
 * Drives three pieces of the fichelas interface through their real widgets: the dialog that asks
 * for a new fichela, the screen listing its versions, and the panel that edits, previews and
 * prints one. Each fixture builds on ScreenFixture, which supplies the window, the repositories
 * and the container the widgets read from. Data is stored through the repositories first, then a
 * widget is shown and the test waits until the loaded state reaches it, because the lists arrive
 * asynchronously. The dialog runs as a coroutine whose answer is kept in the fixture, and the
 * panel fetches its previews from a local HTTP server whose answers each test sets.
 */
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>

#include "features/fichelas/presentation/create_fichela_dialog.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_version_history_screen.h"
#include "features/templates/data/labelary_preview_service.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "fichela_screen_fixture.h"
#include "shared/typing.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/elided_label.h"
#include <QAbstractItemView>
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"
#include "shared/widgets/tag_input_field.h"
#include "support/loopback_http_server.h"

using namespace fichelas;
using fichelatest::ScreenFixture;

namespace {

// ------------------------------------------------------------------------------------------ create dialog

class CreateDialogTest : public ScreenFixture {
 protected:
  // The host is shown first because the dialog is opened over it by runDialog.
  void SetUp() override {
    ScreenFixture::SetUp();
    host = new QWidget;
    show(host);
  }
  // Opens the dialog; the result lands in `result` when it closes.
  void openDialog(QStringList suggestions = {}) {
    // Both are cleared so that one test can open the dialog twice. A `done` left true by the first
    // dialog would satisfy the next wait before the second dialog had closed.
    done = false;
    result.reset();
    task = runDialog(suggestions);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
  }
  // Stays suspended at the co_await while the dialog is open. The result is stored before `done`
  // is set, so a test that has waited for `done` can read the result.
  QCoro::Task<void> runDialog(QStringList suggestions) {
    result = co_await showCreateFichelaDialog(host, container, suggestions);
    done = true;
  }

  QWidget* host = nullptr;
  // Holds the coroutine of the dialog opened last; opening another replaces it.
  std::optional<QCoro::Task<void>> task;
  // Empty while the dialog is open, and still empty after it was cancelled or dismissed.
  std::optional<fichelas::CreateFichelaRequest> result;
  bool done = false;
};

// Creating the template makes version 1 and the two edits make 2 and 3, hence "Caixas (v3)" in the
// drop-down. The edits pass an empty name, which leaves "Caixas" as it was.
TEST_F(CreateDialogTest, TheFirstTemplateIsChosenAndCriarReturnsTheTrimmedRequest) {
  const templates::LabelTemplate caixas = createTemplate("Caixas");
  testsupport::run(
      templates->editTemplate(caixas.id, ana, "", fichelatest::kLabelZpl, fichelatest::labelVariables(), {}));
  testsupport::run(
      templates->editTemplate(caixas.id, ana, "", fichelatest::kLabelZpl, fichelatest::labelVariables(), {}));
  openDialog({"urgente"});
  EXPECT_EQ(dialogChild<QLabel>("dialogTitle")->text(), "Nova fichela");
  // The dialog can be on screen before its template list is filled, so the combo box is awaited
  // before its text is read.
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialogChild<QComboBox>("templateField")->count() == 1; }));
  auto* combo = dialogChild<QComboBox>("templateField");
  EXPECT_EQ(combo->currentText(), "Caixas (v3)");
  auto* name = dialogChild<QLineEdit>("nomeField");
  EXPECT_TRUE(name->hasFocus());

  // Blanks: the dialog stays open.
  testtyping::type(name, "   ");
  click(dialogChild("createButton"));
  // Gives a wrongly accepted request the chance to close the dialog before `done` is checked.
  testsupport::drainEvents();
  EXPECT_FALSE(done);

  name->clear();
  testtyping::type(name, "  Lote 7 ");
  auto* tags = dialog()->findChild<widgets::TagInputField*>();
  EXPECT_EQ(tags->suggestions(), QStringList({"urgente"}));
  // "Urgente" and " urgente" are entered as two tags but trimmed and lower-cased to the same one,
  // so the request carries a single "urgente".
  testtyping::type(tags->field(), "Urgente");
  QTest::keyClick(tags->field(), Qt::Key_Return);
  testtyping::type(tags->field(), " urgente");
  QTest::keyClick(tags->field(), Qt::Key_Return);
  click(dialogChild("createButton"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  ASSERT_TRUE(result);
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(*result, (fichelas::CreateFichelaRequest{"Lote 7", caixas.id, {"urgente"}}));
}

// The fichelas screen has the templates loaded already: the dialog opens with "Nome da fichela" focused, so
// typing goes straight into it. A template named with 250 characters is cut in the drop-down, whose width
// stays the dialog's.
TEST_F(CreateDialogTest, OpensWithTheNameFocusedAndCutsLongTemplateNames) {
  // Trimming drops the blank after the last repetition, so the name ends in "grande" and the label
  // in "grande (v1)", the ending checked below.
  const QString longName = QStringLiteral("Etiqueta de caixa grande ").repeated(10).trimmed();
  createTemplate(longName);
  // Loads the template list into the container before the dialog opens. The form is then there
  // from the start, and the focus can be checked without waiting for it.
  ASSERT_EQ(testsupport::run(container.future(templates::workspaceTemplatesProvider)).size(), 1);
  // Qt reports a focus widget only for the active window, so the checks on focus need the
  // activation first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  openDialog();
  auto* name = dialogChild<QLineEdit>("nomeField");
  ASSERT_TRUE(name->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), name);
  // With a null widget QTest sends the keys to whichever widget has the focus, as a keyboard
  // would. The cast picks the widget overload over the one for windows.
  QTest::keyClicks(static_cast<QWidget*>(nullptr), "Lote 7");
  EXPECT_EQ(name->text(), "Lote 7");

  auto* combo = dialogChild<QComboBox>("templateField");
  EXPECT_EQ(combo->currentText(), longName + " (v1)");
  // The tooltip carries the whole label, since the drop-down shows a shortened one.
  EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), longName + " (v1)");
  // Cut in the middle: the version at the end, which tells versions of one name apart, stays in sight.
  const QString shown = static_cast<widgets::ElidingComboBox*>(combo)->shownText(combo->currentText());
  EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.startsWith("Etiqueta") && shown.endsWith("grande (v1)"))
      << shown.toStdString();
  // The open list has to cut in the middle as well, or its entries would lose the version at their
  // end.
  EXPECT_EQ(combo->view()->textElideMode(), Qt::ElideMiddle);
  EXPECT_LE(combo->width(), 420);
  // The combo box may take up to 420 and the panel 48 more, 468 in all, however long the name is.
  EXPECT_LE(dialog()->panel()->width(), 420 + 48);
  EXPECT_EQ(testsupport::controlsCutSideways(dialog()), QStringList());
  // Closes the dialog so that the test does not end with its coroutine still suspended.
  click(dialogChild("cancelButton"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
}

// The dialog waits for the template list with its ring and no form; a list that fails afterwards takes the
// form and "Criar" away and says so, leaving only "Cancelar".
TEST_F(CreateDialogTest, WhileTheTemplatesLoadOrOnceTheyFailOnlyCancelIsOffered) {
  createTemplate("Caixas");
  // Called directly and not through openDialog, whose wait can run the event loop and let the
  // templates arrive. The coroutine runs up to its first suspension within this call, so the
  // dialog exists on return and is still loading.
  task = runDialog({});
  ASSERT_NE(dialog(), nullptr);
  auto* states = dialog()->findChild<widgets::StateStack*>();
  ASSERT_NE(states, nullptr);
  EXPECT_EQ(states->view(), widgets::StateStack::View::Loading);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialogChild("createButton")->isVisible(); }));
  EXPECT_EQ(states->view(), widgets::StateStack::View::List);
  EXPECT_TRUE(dialogChild<QLineEdit>("nomeField")->isVisible());

  // Breaks the listeners that are already running, so the error reaches a dialog that has shown
  // its form.
  backend.faults->breakListeners(QStringLiteral("templates"), QStringLiteral("unavailable"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialogChild<QLabel>("dialogMessage")->isVisible(); }));
  EXPECT_EQ(dialogChild<QLabel>("dialogMessage")->text(), "Não foi possível carregar templates.");
  EXPECT_FALSE(dialogChild<QLineEdit>("nomeField")->isVisible());
  EXPECT_FALSE(dialogChild("createButton")->isVisible());
  click(dialogChild("cancelButton"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  // Cancelling after the failure gives no request, the same as cancelling a working form.
  EXPECT_FALSE(result);
}

// Opens the dialog twice, without and then with a template, to show that the button and a press
// beside the panel both end in an empty result.
TEST_F(CreateDialogTest, WithoutTemplatesOnlyCancelIsOfferedAndDismissingGivesNothing) {
  openDialog();
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialogChild<QLabel>("dialogMessage")->isVisible(); }));
  EXPECT_EQ(dialogChild<QLabel>("dialogMessage")->text(), "Crie um template antes de gerar uma fichela.");
  EXPECT_FALSE(dialogChild("createButton")->isVisible());
  click(dialogChild("cancelButton"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  EXPECT_FALSE(result);

  createTemplate("Caixas");
  openDialog();
  // The overlay itself receives the press. Its corner at (3, 3) lies beside the panel, and a press
  // there counts as cancelling.
  QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(3, 3));  // outside the panel
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  EXPECT_FALSE(result);
}

// ------------------------------------------------------------------------------------------ history

class HistoryTest : public ScreenFixture {
 protected:
  // Returns at once, before any version has loaded, so the tests wait for the cards or the
  // placeholder themselves.
  FichelaVersionHistoryScreen* open(const QString& id) {
    auto* screen = new FichelaVersionHistoryScreen(context, id);
    show(screen);
    return screen;
  }
  // The headers in the order of the cards, top to bottom.
  static QStringList headers(FichelaVersionHistoryScreen* s) {
    QStringList out;
    for (auto* card : s->cards()) out << card->header();
    return out;
  }
};

// Builds five versions that each differ in one way: v2 changes a value, v3 the tags, v4 drops
// "nome" and adds "extra", v5 changes the fichela's name. Version n is then at cards[5 - n], so
// cards[4] is v1.
TEST_F(HistoryTest, NewestFirstWithValueChangesAgainstTheOlderVersion) {
  // A template without variables takes any value names, so a later version can drop one.
  const templates::LabelTemplate t = createTemplate("Livre", {}, "^XA^XZ");
  const fichelas::LabelFichela f =
      createFichela(t, "Caixa", {}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "10"}});
  testsupport::run(repo.editFichela(f.id, ana, "Caixa azul", {},
                                    fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "12"}}));
  testsupport::run(
      repo.editFichela(f.id, ana, "", {"novo"}, fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "12"}}));
  testsupport::run(
      repo.editFichela(f.id, ana, "", {}, fichelas::ValoresMap{{"preco", "12"}, {"extra", "x"}}));
  // Read before opening: the screen refreshes the name.
  testsupport::run(container.future(fichelas::fichelaProvider(f.id)));
  // Saved after the name was read into the container, so the screen has to replace the "Caixa
  // azul" it may find there with "Caixa final".
  testsupport::run(
      repo.editFichela(f.id, ana, "Caixa final", {}, fichelas::ValoresMap{{"preco", "12"}, {"extra", "x"}}));

  FichelaVersionHistoryScreen* screen = open(f.id);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->cards().size() == 5; }));
  EXPECT_EQ(screen->page()->topbar()->title(), "Histórico de versões");
  // Awaited and not checked at once, because the earlier name can be shown until the refresh comes
  // in.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->page()->topbar()->subtitle() == "Caixa final"; }));
  EXPECT_EQ(headers(screen), QStringList({"v5", "v4", "v3", "v2", "v1"}));
  const auto cards = screen->cards();
  // The oldest version has nothing to be compared with, so all its values are listed without an
  // arrow.
  EXPECT_EQ(cards[4]->lines(), QStringList({"{{nome}}: Caixa", "{{preco}}: 10"}));
  // "nome" is the same in v1 and v2 and gets no line; just the changed "preco" is shown.
  EXPECT_EQ(cards[3]->lines(), QStringList({"{{preco}}: 10 → 12"}));
  EXPECT_EQ(cards[2]->lines(), QStringList({"Versão inicial"}));  // only the tags changed
  // A value missing on one side is shown as empty: the dropped "nome" has nothing after its arrow
  // and the added "extra" nothing before it. "preco" stays 12 and is left out.
  EXPECT_EQ(cards[1]->lines(), QStringList({"{{nome}}: Caixa → ", "{{extra}}:  → x"}));
  // v5 differs from v4 in the fichela's name alone, so it has no value line either.
  EXPECT_EQ(cards[0]->lines(), QStringList({"Versão inicial"}));
  // Checks the shape, day/month/year and minutes, and not the moment itself.
  EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d{4} \d\d:\d\d$)").match(cards[0]->time()).hasMatch())
      << cards[0]->time().toStdString();

  // Live: a version saved elsewhere appears at the top.
  testsupport::run(
      repo.editFichela(f.id, ana, "", {}, fichelas::ValoresMap{{"preco", "13"}, {"extra", "x"}}));
  // The new version is compared with v5, so its card shows the step from 12 to 13.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->cards().size() == 6; }));
  EXPECT_EQ(screen->cards()[0]->lines(), QStringList({"{{preco}}: 12 → 13"}));

  click(screen->findChild<QPushButton*>("backButton"));
  testsupport::drainEvents();  // the router moves on its next turn
  EXPECT_EQ(locations, QStringList({"/fichelas"}));
}

// An id with no document behind it ends in the placeholder and an empty subtitle, not in an
// endless wait or an error.
TEST_F(HistoryTest, AnUnknownFichelaShowsNoNameAndNoVersions) {
  FichelaVersionHistoryScreen* screen = open("nao-existe");
  auto* placeholder = screen->findChild<widgets::PlaceholderSection*>();
  ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder->isVisible(); }));
  EXPECT_EQ(placeholder->title(), "Nenhuma versão encontrada.");
  EXPECT_FALSE(placeholder->subtitle().has_value());
  EXPECT_EQ(screen->page()->topbar()->subtitle(), "");
}

// With neither values nor an older version there is no line to build, and the card falls back to
// its fixed text.
TEST_F(HistoryTest, AFichelaWithOneVersionWithoutValuesIsTheInitialVersion) {
  const templates::LabelTemplate t = createTemplate("Livre", {}, "^XA^XZ");
  const fichelas::LabelFichela f = createFichela(t, "Sem valores");
  FichelaVersionHistoryScreen* screen = open(f.id);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->cards().size() == 1; }));
  EXPECT_EQ(screen->cards()[0]->lines(), QStringList({"Versão inicial"}));
}

// ------------------------------------------------------------------------------------------ detail panel

QByteArray smallPng() {
  // Makes a real PNG, since the preview has to be able to decode what the server hands out. The
  // size and colour play no part in the checks.
  QImage image(40, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  QByteArray bytes;
  // The buffer writes into `bytes`, which is declared first and so outlives it. It has to be open
  // for writing before the image is saved.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Shows the panel outside its usual screen, with an item put together by hand and previews fetched
// from `server`. openPanel fills `templ` and `fichela`, so tests read them after calling it.
class DetailPanelTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    server.answer(500, {});  // no preview until a test hands one out
    // The address is copied into the fetcher, because the fetcher is kept beyond this function. It
    // is set on the class and not on a panel, so it applies to each panel the test opens.
    const QString base = server.base();
    FichelaDetailPanel::setPreviewFetcher([base](QString id, templates::TemplateVersion tv,
                                                 fichelas::ValoresMap values,
                                                 templates::TemplateVariables variables, QString versionId) {
      return templates::fetchFichelaPreview(std::move(id), std::move(tv), std::move(values),
                                            std::move(variables), std::move(versionId), nullptr, base);
    });
  }
  void TearDown() override {
    // The fetcher belongs to the class and would outlast the test, leaving later panels to call a
    // server that is gone.
    FichelaDetailPanel::setPreviewFetcher(nullptr);
    ScreenFixture::TearDown();
  }
  // Stores a new template and fichela on each call and replaces the members. The window is resized
  // before the panel is built, so the panel starts in the layout for that width.
  FichelaDetailPanel* openPanel(int windowWidth) {
    templ = createTemplate("Caixas");
    fichela = createFichela(templ, "Caixa", {"urgente"}, fichelas::ValoresMap{{"nome", "Caixa"}});
    fichelas::FichelaListItem item{fichela,
                                   testsupport::run(repo.getFichelaVersion(fichela.id, fichela.versaoAtual)),
                                   QStringLiteral("Caixas"), 1};
    // The template version the fichela was made from. It is dereferenced below, so it has to
    // exist; the template was created a few lines up.
    const auto pinned = testsupport::run(templates->getTemplateVersion(templ.id, templ.versaoAtual));
    window->resize(windowWidth, 720);
    // Navigation asked for by the panel is appended to `locations` instead of changing the route.
    auto* panel = new FichelaDetailPanel(container, item, *pinned, {"café"},
                                         [this](const QString& to) { locations << to; });
    show(panel);
    return panel;
  }

  testsupport::LoopbackHttpServer server;
  templates::LabelTemplate templ;
  fichelas::LabelFichela fichela;
};

// The limit lies between 719 and 720: the window one unit narrower hides the buttons for saving
// and history, and 720 is already wide.
TEST_F(DetailPanelTest, LayoutFollowsTheWindowWidth) {
  FichelaDetailPanel* panel = openPanel(719);
  EXPECT_FALSE(panel->isWide());
  EXPECT_FALSE(panel->saveButton()->isVisible());
  EXPECT_FALSE(panel->historyButton()->isVisible());
  EXPECT_EQ(panel->preview()->height(), 220);
  window->resize(720, 720);
  // The layout follows the resize through events, which have to be handled before it is checked.
  testsupport::drainEvents();
  EXPECT_TRUE(panel->isWide());
  EXPECT_TRUE(panel->saveButton()->isVisible());
  EXPECT_TRUE(panel->historyButton()->isVisible());
  // The edits survive the change of layout.
  EXPECT_EQ(panel->valueField("nome")->text(), "Caixa");
  EXPECT_EQ(panel->tagField()->tags(), QStringList({"urgente"}));
}

// " 12,5 " is saved as "12,5" while the name " Caixa 2 " goes to the callback with its blanks.
TEST_F(DetailPanelTest, ValuesAreTrimmedTheNameIsNotAndThePrintLabelFollowsTheQuantity) {
  FichelaDetailPanel* panel = openPanel(1280);
  EXPECT_EQ(panel->valueField("preco")->text(), "");  // no saved value
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d$)")
                  .match(panel->automaticValue("data")->text())
                  .hasMatch());
  EXPECT_EQ(panel->printButton()->text(), "Imprimir 1 fichela(s)");
  panel->quantityField()->clear();
  // With no quantity typed the label falls back to 1; with " 5 " the blanks are ignored and it
  // says 5.
  EXPECT_EQ(panel->printButton()->text(), "Imprimir 1 fichela(s)");
  testtyping::type(panel->quantityField(), " 5 ");
  EXPECT_EQ(panel->printButton()->text(), "Imprimir 5 fichela(s)");

  std::optional<std::tuple<QString, fichelas::ValoresMap, QStringList>> saved;
  // The co_return makes the lambda a coroutine, as the callback type asks. It writes to `saved` by
  // reference, so `saved` has to outlive the save.
  panel->setOnSave([&](QString nome, fichelas::ValoresMap values, QStringList tags) -> QCoro::Task<void> {
    saved.emplace(nome, values, tags);
    co_return;
  });
  panel->nameField()->setText(" Caixa 2 ");
  panel->valueField("preco")->setText(" 12,5 ");
  click(panel->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return saved.has_value(); }));
  EXPECT_EQ(std::get<0>(*saved), " Caixa 2 ");
  EXPECT_EQ(std::get<1>(*saved), (fichelas::ValoresMap{{"nome", "Caixa"}, {"preco", "12,5"}}));
  EXPECT_EQ(std::get<2>(*saved), QStringList({"urgente"}));

  // Saving: the save button shows its ring and the print button is disabled.
  panel->setSaving(true);
  EXPECT_TRUE(panel->saveButton()->isBusy());
  EXPECT_FALSE(panel->printButton()->isEnabled());
  panel->setSaving(false);
  EXPECT_TRUE(panel->printButton()->isEnabled());
}

// "Atualizar" is disabled while the preview is drawn: the focus does not jump into "Quantidade", so a key
// typed meanwhile changes nothing, and it comes back to the button afterwards.
TEST_F(DetailPanelTest, RefreshingKeepsTheFocusOutOfTheQuantity) {
  FichelaDetailPanel* panel = openPanel(1280);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* refresh = panel->preview()->findChild<QPushButton*>("previewRefresh");
  // Holds back the answer, so the panel stays in its loading state until release() and the checks
  // in between cannot race with the server.
  server.held = true;
  click(refresh);
  ASSERT_TRUE(panel->preview()->state().isLoading);
  // Qt hands the focus to the next widget when the focused one is disabled, which is what could
  // carry it into the quantity.
  EXPECT_NE(QApplication::focusWidget(), panel->quantityField());
  // Sent to whatever has the focus. Had that been the quantity field, its text would no longer be
  // "1".
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_5);
  EXPECT_EQ(panel->quantityField()->text(), "1");
  server.release();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !panel->preview()->state().isLoading; }));
  EXPECT_EQ(QApplication::focusWidget(), refresh);
}

// A message after a save or a print leaves "Salvar", "Histórico de versões", the quantity and the print
// button in reach, also in the smallest window.
TEST_F(DetailPanelTest, MessagesLeaveThePanelsButtonsInReach) {
  for (const QSize size : {QSize(1280, 720), QSize(960, 600)}) {
    SCOPED_TRACE(size.width());
    FichelaDetailPanel* panel = openPanel(size.width());
    // openPanel sets the width with a height of 720, so the second case reaches its height of 600
    // only here.
    window->resize(size);
    testsupport::drainEvents();
    widgets::showSnackbar(
        panel, QStringLiteral("Não foi possível salvar a fichela. Verifique os valores e tente de novo."));
    testsupport::drainEvents();
    const QRect message = widgets::SnackbarHost::of(panel)->geometry();
    for (QWidget* control : std::initializer_list<QWidget*>{panel->saveButton(), panel->historyButton(),
                                                            panel->quantityField(), panel->printButton()}) {
      // Each control's own position is relative to its parent, so it is mapped to the window
      // before it is compared with the message.
      const QRect area(control->mapTo(window.get(), QPoint(0, 0)), control->size());
      EXPECT_FALSE(message.intersects(area)) << control->objectName().toStdString();
    }
    // Removes this panel before the next round opens another in the same window.
    delete panel;
  }
}

// The template's name of 250 characters is cut in the header, whole in its tooltip; nothing is pushed out.
TEST_F(DetailPanelTest, ALongTemplateNameIsCutInTheHeader) {
  // Opened first for the template and fichela it stores; the panel itself is then replaced by one
  // with the long name.
  FichelaDetailPanel* panel = openPanel(1280);
  const QString longName = QStringLiteral("Caixas de transporte ").repeated(12).trimmed();
  fichelas::FichelaListItem item{
      fichela, testsupport::run(repo.getFichelaVersion(fichela.id, fichela.versaoAtual)), longName, 1};
  const auto pinned = testsupport::run(templates->getTemplateVersion(templ.id, templ.versaoAtual));
  delete panel;
  panel = new FichelaDetailPanel(container, item, *pinned, {}, [](const QString&) {});
  show(panel);
  auto* line = panel->findChild<widgets::ElidedLabel*>("templateLine");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isElided());
  EXPECT_EQ(line->toolTip(), longName + " · v1");
  // The end of the name and the version stay in the line, so the cut falls before them.
  EXPECT_TRUE(line->text().endsWith(QString::fromUtf8("transporte · v1"))) << line->text().toStdString();
  EXPECT_EQ(testsupport::controlsCutSideways(window.get()), QStringList());
}

// A long fichela name in the header shows its start and its end (a copy's " (cópia)"), whole in the
// tooltip, while it is not being edited; with the focus the whole name is edited.
TEST_F(DetailPanelTest, ALongFichelaNameKeepsItsEndInTheHeader) {
  FichelaDetailPanel* panel = openPanel(1280);
  const QString longName = QStringLiteral("Caixa de papelão ondulado ").repeated(8) + QStringLiteral("(cópia)");
  fichelas::FichelaListItem item{fichela,
                                 testsupport::run(repo.getFichelaVersion(fichela.id, fichela.versaoAtual)),
                                 QStringLiteral("Caixas"), 1};
  // The long name is set on the item alone, and the stored fichela keeps "Caixa". The panel takes
  // the name it shows from the item.
  item.fichela.nome = longName;
  const auto pinned = testsupport::run(templates->getTemplateVersion(templ.id, templ.versaoAtual));
  delete panel;
  panel = new FichelaDetailPanel(container, item, *pinned, {}, [](const QString&) {});
  show(panel);
  // Gives null when the field is of another type, which the assertion below then reports.
  auto* name = qobject_cast<widgets::ElidingLineEdit*>(panel->nameField());
  ASSERT_NE(name, nullptr);
  // text() stays whole while shownText() is cut. Shortening is a matter of drawing and does not
  // touch the name that would be saved.
  EXPECT_EQ(name->text(), longName);
  EXPECT_TRUE(name->shownText().startsWith("Caixa de") && name->shownText().contains(QChar(0x2026)) &&
              name->shownText().endsWith(QString::fromUtf8("(cópia)")))
      << name->shownText().toStdString();
  EXPECT_EQ(name->toolTip(), longName);
  name->setFocus();
  testsupport::drainEvents();
  // Some platforms do not activate the window, and the field then gets no focus; the check is made
  // where it did.
  if (name->hasFocus()) {
    EXPECT_EQ(name->shownText(), longName);
  }
}

TEST_F(DetailPanelTest, PreviewShowsTheImageThenTheFailureDroppingIt) {
  FichelaDetailPanel* panel = openPanel(1280);
  templates::TemplatePreviewPanel* preview = panel->preview();
  auto* refresh = preview->findChild<QPushButton*>("previewRefresh");
  auto hint = [&] { return preview->findChild<QLabel*>("previewHint")->text(); };
  auto canvasMessage = [&] { return preview->findChild<QLabel*>("previewMessage")->text(); };
  // True once the bytes are there and loading has ended, so a picture kept during a refresh does
  // not count.
  auto showsImage = [&] { return preview->state().pngBytes.has_value() && !preview->state().isLoading; };
  EXPECT_EQ(canvasMessage(), "Nenhum preview ainda.\nClique em Atualizar.");
  EXPECT_EQ(preview->findChild<QLabel*>("previewCaption")->text(), "100×150 mm");
  server.answer(200, smallPng());
  click(refresh);
  EXPECT_FALSE(refresh->isEnabled());  // loading
  ASSERT_TRUE(testsupport::waitUntil([&] { return showsImage(); }));
  EXPECT_EQ(hint(), "Clique na fichela para ampliar.");
  // One request in total: opening the panel asked for nothing, and the click asked once.
  EXPECT_EQ(server.requests.size(), 1u);

  server.answer(500, {});
  panel->valueField("preco")->setText("9");  // a new text: not in the cache
  click(refresh);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return hint() == "Preview indisponível. Verifique o ZPL ou a conexão."; }));
  // The earlier picture is dropped from the state and not kept beside the error, so the canvas
  // shows its message again.
  EXPECT_FALSE(showsImage());
  EXPECT_EQ(canvasMessage(), "Preview indisponível.\nVerifique o ZPL ou a conexão.");
}

}  // namespace
