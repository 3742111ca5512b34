/*
 * Runs the printers screen end to end: listing, creating and removing printers through real clicks
 * and typed text, with the store and the USB devices supplied by a test session. Printers written
 * by the repository or by the dialog come back to the screen through the list provider, and
 * connected devices decide which cards read Online. The usual order is a workspace, then printers
 * or faults, then open(), then helpers that work on the open screen or on its dialog. Outcomes are
 * read from card labels, the snackbar and, where the screen cannot tell, the store itself. Since
 * lists, devices and dialog answers arrive asynchronously, checks follow a waitUntil or a drain of
 * events.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/impressoras/presentation/create_impressora_dialog.h"
#include "features/impressoras/presentation/impressoras_screen.h"
#include "features/impressoras/presentation/printer_status_dot.h"
#include "features/screen_window.h"
#include "features/workspace_session.h"
#include "shared/typing.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"

using firestore::FaultInjectingFirestore;
using screentest::buttonWithText;
using sessiontest::device;

namespace {

using theme::AppTheme;
using widgets::ModalOverlay;

QString labelText(QWidget* root, const char* name) {
  auto* label = root->findChild<QLabel*>(QLatin1String(name));
  return label ? label->text() : QStringLiteral("<none>");
}

class ImpressorasScreenTest : public ::testing::Test {
 protected:
  // Only signs up. The workspace is left to each test, because some need a fault in place before
  // it exists and one needs none.
  void SetUp() override { ana = session.signUp("ana@example.com", "Ana"); }

  // Must run before addPrinter(), which files printers under alpha's id. A failed ASSERT here
  // leaves this helper but not the calling test.
  void withWorkspace() {
    alpha = session.createWorkspace("Galpão", ana);
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
  }
  impressoras::LabelImpressora addPrinter(const QString& nome, const QString& modelo,
                                          const QString& identifier) {
    // Writes past the screen, straight to the store, so an open screen has to learn of the printer
    // by listening.
    return testsupport::run(impressoras::ImpressoraRepository(session.backend.store)
                                .createImpressora(nome, modelo, identifier, alpha.workspace.id));
  }
  // Sets the pointer that waitForCards() and openDialog() use, so it has to come before them.
  impressoras::ImpressorasScreen* open() {
    screen = ui.show(new impressoras::ImpressorasScreen(core::AppContext{&session.container, nullptr}));
    return screen;
  }
  // Compares ids in display order as well as content. The view is checked too, so cards do not
  // count while another view is showing.
  bool waitForCards(const QStringList& ids) {
    return testsupport::waitUntil([&] {
      return screen->view() == impressoras::ImpressorasScreen::View::List && screen->cardIds() == ids;
    });
  }
  // Opens the creation dialog from the page's button.
  ModalOverlay* openDialog() {
    // The dialog appears on a later event turn, hence the drain. The result is null if none came
    // up, which callers assert on before using it.
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    testsupport::drainEvents();
    return ui.dialog();
  }
  // Gives null for an unknown name, and callers use the result directly, so the name must match
  // the field's object name.
  static widgets::FormField* field(ModalOverlay* dialog, const char* name) {
    return dialog->findChild<widgets::FormField*>(QLatin1String(name));
  }
  // Clears first, so typing into the same field again replaces the text instead of extending it.
  static void typeInto(widgets::FormField* f, const QString& text) {
    f->lineEdit()->clear();
    testtyping::type(f->lineEdit(), text);
  }
  // Matches the button by its caption. The ASSERT ends only this helper, so a missing button marks
  // the test as failed but lets it run on. The drain lets the dialog close or a message appear
  // before the caller looks.
  static void press(ModalOverlay* dialog, const QString& text) {
    QPushButton* button = buttonWithText<QPushButton>(dialog, text);
    ASSERT_NE(button, nullptr) << text.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    testsupport::drainEvents();
  }
  // The rows share one object name and are told apart by their deviceId property. Null means not
  // listed yet, which lets tests poll for a device to appear.
  static QWidget* deviceRow(ModalOverlay* dialog, const QString& id) {
    for (QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("usbDeviceRow"))) {
      if (row->property("deviceId").toString() == id) return row;
    }
    return nullptr;
  }

  // Comes before the window so that it is destroyed after it; the screen inside works on this
  // session's container.
  sessiontest::Session session;
  screentest::Window ui;
  QString ana;
  workspace::UserWorkspace alpha;
  // Not deleted by the fixture. After a test deletes the screen itself, the helpers above must not
  // be called again.
  impressoras::ImpressorasScreen* screen = nullptr;
};

TEST_F(ImpressorasScreenTest, CardsFollowTheListAndTheConnectedDevices) {
  withWorkspace();
  open();
  EXPECT_EQ(screen->page()->topbar()->title(), "Impressoras");
  EXPECT_EQ(screen->page()->topbar()->subtitle(), "Dispositivos USB do workspace");
  EXPECT_EQ(screen->createButton()->text(), "Nova impressora");
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return screen->view() == impressoras::ImpressorasScreen::View::Placeholder; }));
  EXPECT_EQ(screen->placeholder()->title(), "Nenhuma impressora cadastrada.");
  EXPECT_EQ(screen->placeholder()->subtitle(),
            QString("Conecte uma impressora USB e cadastre para usar na impressão."));

  // Created before Argox but expected after it, so the order check below cannot pass on creation
  // order.
  const impressoras::LabelImpressora zebra = addPrinter("Zebra balcão", "ZD220", "0x0A5F:0x0120");
  const impressoras::LabelImpressora argox = addPrinter("Argox expedição", "OS-214 Plus", "0x1664:0x015B");
  session.connect({device("0x0A5F:0x0120")});
  ASSERT_TRUE(waitForCards({argox.id, zebra.id}));  // by name
  // The online state comes from the device list, not from the stored printer, so it can arrive
  // after the card and is waited for separately.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return labelText(screen->card(zebra.id), "impressoraStatus") == "Online"; }));

  QWidget* zebraCard = screen->card(zebra.id);
  EXPECT_EQ(labelText(zebraCard, "impressoraNome"), "Zebra balcão");
  EXPECT_EQ(labelText(zebraCard, "impressoraDetails"), "ZD220 · 0x0A5F:0x0120");
  EXPECT_TRUE(zebraCard->findChild<impressoras::PrinterStatusDot*>()->isOnline());
  EXPECT_EQ(zebraCard->findChild<impressoras::PrinterStatusDot*>()->diameter(), 10);
  // The status colour is read from the label's palette, so styling it another way would break this
  // check even if it looked the same.
  EXPECT_EQ(zebraCard->findChild<QLabel*>("impressoraStatus")->palette().color(QPalette::WindowText),
            AppTheme::color(AppTheme::success));
  EXPECT_EQ(labelText(screen->card(argox.id), "impressoraStatus"), "Offline");
  EXPECT_EQ(
      screen->card(argox.id)->findChild<QLabel*>("impressoraStatus")->palette().color(QPalette::WindowText),
      AppTheme::color(AppTheme::error));
  EXPECT_EQ(zebraCard->findChild<QToolButton*>("removeImpressora")->toolTip(), "Remover");
  testsupport::saveScreenshot(&ui.window, "impressoras_screen");

  // Pulling the device out turns the same card offline; nothing is rebuilt.
  const QPointer<QWidget> kept = zebraCard;
  session.connect({});
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return labelText(screen->card(zebra.id), "impressoraStatus") == "Offline"; }));
  // A QPointer turns null when its widget is destroyed, so this fails for a rebuilt card even if
  // the new one landed at the same address.
  EXPECT_EQ(screen->card(zebra.id), kept.data());
  EXPECT_FALSE(kept->findChild<impressoras::PrinterStatusDot*>()->isOnline());
}

TEST_F(ImpressorasScreenTest, AListThatCannotBeLoadedShowsTheSentenceAndTheError) {
  // Installed before the workspace and the screen exist, so no listen can deliver a list before
  // the failure.
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Listen, "impressoras",
                                     "permission-denied");
  withWorkspace();
  open();
  // The title is part of the condition because the same placeholder also announces an empty list.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return screen->view() == impressoras::ImpressorasScreen::View::Placeholder &&
           screen->placeholder()->title() == "Não foi possível carregar impressoras.";
  }));
  // The expected subtitle comes from the provider the screen shows, so the test does not repeat
  // the error's wording. The check that it is not empty keeps the comparison from passing on two
  // blanks.
  const auto state = session.container.read(impressoras::impressoraListItemsProvider);
  ASSERT_TRUE(state.hasError());
  EXPECT_EQ(screen->placeholder()->subtitle(), state.errorMessage());
  EXPECT_FALSE(state.errorMessage().isEmpty());
}

TEST_F(ImpressorasScreenTest, ManualEntryIsCheckedBeforeTheDialogCloses) {
  withWorkspace();
  open();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return screen->view() == impressoras::ImpressorasScreen::View::Placeholder; }));
  ModalOverlay* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(labelText(dialog, "dialogTitle"), "Nova impressora");
  EXPECT_EQ(dialog->panel()->width(), 460);
  // The hint is in the dialog from the start and only its visibility changes, once the device list
  // is known to be empty.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return dialog->findChild<QLabel*>("usbNoDevices")->isVisible(); }));
  EXPECT_EQ(labelText(dialog, "usbNoDevices"),
            "Nenhum dispositivo USB detectado no momento. Conecte a impressora ou informe o identificador "
            "manualmente.");
  EXPECT_TRUE(field(dialog, "nomeField")->lineEdit()->hasFocus());
  EXPECT_EQ(field(dialog, "nomeField")->lineEdit()->placeholderText(), "Ex.: Zebra balcão 1");
  EXPECT_EQ(field(dialog, "modeloField")->lineEdit()->placeholderText(), "Ex.: GK420d");
  EXPECT_FALSE(field(dialog, "manualIdentifierField")->isVisible());

  // Blank fields, or no identifier: "Cadastrar" does nothing and says nothing.
  press(dialog, "Cadastrar");
  EXPECT_EQ(ui.dialog(), dialog);
  typeInto(field(dialog, "nomeField"), "  Zebra balcão 1 ");
  typeInto(field(dialog, "modeloField"), "GK420d");
  // Name and model are filled now, which leaves the missing identifier as the sole reason to stay
  // open.
  press(dialog, "Cadastrar");
  EXPECT_EQ(ui.dialog(), dialog);
  EXPECT_EQ(ui.snackbar(), QString());

  // Turning the switch on reveals the identifier field, which was checked as hidden above.
  QTest::mouseClick(dialog->findChild<QAbstractButton*>("manualSwitch"), Qt::LeftButton);
  ASSERT_TRUE(field(dialog, "manualIdentifierField")->isVisible());
  EXPECT_EQ(field(dialog, "manualIdentifierField")->lineEdit()->placeholderText(), "0x0A5F:0x0120");
  EXPECT_EQ(field(dialog, "manualIdentifierField")->label(), "Identificador USB");

  // The digits are fine; it is the capital X in the prefix that gets refused. The lower-case form
  // further down is accepted.
  typeInto(field(dialog, "manualIdentifierField"), "0X0A5F:0X0120");
  press(dialog, "Cadastrar");
  EXPECT_EQ(ui.snackbar(), "Identificador USB inválido. Use 0x0A5F:0x0120");
  EXPECT_EQ(ui.dialog(), dialog);
  // Removes the old message, so the empty snackbar checked after the next press speaks for that
  // press alone.
  ui.expireSnackbar();

  // A blank name stops the dialog before the repository's own check can speak.
  typeInto(field(dialog, "nomeField"), "   ");
  // Valid this time, so the blank name is the one thing left to stop the dialog.
  typeInto(field(dialog, "manualIdentifierField"), "0x0a5f:0x120");
  press(dialog, "Cadastrar");
  EXPECT_EQ(ui.dialog(), dialog);
  EXPECT_EQ(ui.snackbar(), QString());

  typeInto(field(dialog, "nomeField"), "  Zebra balcão 1 ");
  press(dialog, "Cadastrar");
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Impressora cadastrada."; }));
  EXPECT_EQ(ui.dialog(), nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->cardIds().size() == 1; }));
  QWidget* card = screen->card(screen->cardIds().front());
  // Typed with two spaces before and one after; the stored name has them trimmed.
  EXPECT_EQ(labelText(card, "impressoraNome"), "Zebra balcão 1");
  // Typed as 0x0a5f:0x120 and stored in normal form: hex digits in upper case and padded to four
  // places, so 120 becomes 0120.
  EXPECT_EQ(labelText(card, "impressoraDetails"), "GK420d · 0x0A5F:0x0120");
}

TEST_F(ImpressorasScreenTest, APickedDeviceGivesItsIdentifier) {
  withWorkspace();
  // Connected before the dialog opens. Its rows still arrive asynchronously, so the test waits for
  // one of them below.
  session.connect({device("0x0A5F:0x0120", "Zebra ZD220"), device("0x2D84:0x7589", "Elgin L42 Pro")});
  open();
  ModalOverlay* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return deviceRow(dialog, "0x2D84:0x7589") != nullptr; }));
  EXPECT_FALSE(dialog->findChild<QLabel*>("usbNoDevices")->isVisible());
  EXPECT_EQ(labelText(deviceRow(dialog, "0x2D84:0x7589"), "usbDeviceLabel"), "Elgin L42 Pro");
  EXPECT_EQ(labelText(deviceRow(dialog, "0x2D84:0x7589"), "usbDeviceId"), "0x2D84:0x7589");

  // Picks Elgin, so that the switch below has a choice to forget.
  QTest::mouseClick(deviceRow(dialog, "0x2D84:0x7589"), Qt::LeftButton);
  // Manual entry forgets the picked device and locks the rows; switching it off does not bring it back.
  auto* manual = dialog->findChild<QAbstractButton*>("manualSwitch");
  QTest::mouseClick(manual, Qt::LeftButton);
  EXPECT_FALSE(deviceRow(dialog, "0x2D84:0x7589")->isEnabled());
  // The rows are locked while manual entry is on, so this click must pick nothing. If it did,
  // "Cadastrar" below would find an identifier and close the dialog.
  QTest::mouseClick(deviceRow(dialog, "0x0A5F:0x0120"), Qt::LeftButton);
  QTest::mouseClick(manual, Qt::LeftButton);
  typeInto(field(dialog, "nomeField"), "Zebra balcão 1");
  typeInto(field(dialog, "modeloField"), "GK420d");
  press(dialog, "Cadastrar");
  EXPECT_EQ(ui.dialog(), dialog);  // nothing picked

  // The list follows the devices while the dialog is open.
  session.connect({device("0x0A5F:0x0120", "Zebra ZD220"), device("0x2D84:0x7589", "Elgin L42 Pro"),
                   device("0x1664:0x015B", "Argox OS-214")});
  // Waits for the third device, which shows that the open dialog has taken in the new list before
  // a row is clicked.
  ASSERT_TRUE(testsupport::waitUntil([&] { return deviceRow(dialog, "0x1664:0x015B") != nullptr; }));
  QTest::mouseClick(deviceRow(dialog, "0x0A5F:0x0120"), Qt::LeftButton);
  testsupport::saveScreenshot(&ui.window, "create_impressora_dialog");
  press(dialog, "Cadastrar");
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Impressora cadastrada."; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->cardIds().size() == 1; }));
  QWidget* card = screen->card(screen->cardIds().front());
  // The identifier comes from the picked row, but the model stays as typed: GK420d, although the
  // device calls itself ZD220.
  EXPECT_EQ(labelText(card, "impressoraDetails"), "GK420d · 0x0A5F:0x0120");
  ASSERT_TRUE(testsupport::waitUntil([&] { return labelText(card, "impressoraStatus") == "Online"; }));
}

TEST_F(ImpressorasScreenTest, WithoutAnActiveWorkspaceACompletedDialogCreatesNothing) {
  // Waits for the session to settle with no active workspace, so the dialog is not completed while
  // that is still undecided.
  ASSERT_TRUE(session.waitForActive(""));
  open();
  ModalOverlay* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  typeInto(field(dialog, "nomeField"), "Zebra");
  typeInto(field(dialog, "modeloField"), "ZD220");
  QTest::mouseClick(dialog->findChild<QAbstractButton*>("manualSwitch"), Qt::LeftButton);
  typeInto(field(dialog, "manualIdentifierField"), "0x0A5F:0x0120");
  press(dialog, "Cadastrar");
  // The dialog accepts its input and closes as usual; it is the step after it that finds no
  // workspace and stops without a message.
  EXPECT_EQ(ui.dialog(), nullptr);
  testsupport::drainEvents();
  EXPECT_EQ(ui.snackbar(), QString());
  // Asks the store directly, since an empty screen would not prove that nothing was written under
  // some other workspace.
  const auto docs = testsupport::run(session.backend.store->collection("impressoras").get());
  EXPECT_TRUE(docs.docs.empty());
}

// A printer named with 250 characters: the name and the details are cut with an ellipsis (whole in their
// tooltips), the remove button stays in sight, and the question names the printer cut short.
TEST_F(ImpressorasScreenTest, ALongNameIsCutAndTheRemoveButtonStaysInSight) {
  withWorkspace();
  const QString longName = QStringLiteral("Zebra do balcão de expedição ").repeated(9).trimmed();
  // The phrase has 29 characters with its trailing space; nine times makes 261, and trimming the
  // last space leaves 260.
  ASSERT_GE(longName.size(), 250);
  const impressoras::LabelImpressora zebra = addPrinter(longName, longName, "0x0A5F:0x0120");
  open();
  ASSERT_TRUE(waitForCards({zebra.id}));
  // Checks a wide window and a narrow one; the drain after the resize lets the layout settle
  // before labels are measured.
  for (const int width : {1280, 740}) {
    SCOPED_TRACE(width);
    ui.window.resize(width, 720);
    testsupport::drainEvents();
    QWidget* card = screen->card(zebra.id);
    for (const char* name : {"impressoraNome", "impressoraDetails"}) {
      auto* label = card->findChild<widgets::ElidedLabel*>(QLatin1String(name));
      ASSERT_NE(label, nullptr) << name;
      EXPECT_TRUE(label->isElided()) << name;
      EXPECT_EQ(label->toolTip(), label->fullText()) << name;
    }
    EXPECT_EQ(testsupport::controlsCutSideways(&ui.window), QStringList());
  }
  QTest::mouseClick(screen->card(zebra.id)->findChild<QToolButton*>("removeImpressora"), Qt::LeftButton);
  testsupport::drainEvents();
  ModalOverlay* dialog = ui.dialog();
  ASSERT_NE(dialog, nullptr);
  // The expected text is built with the shared shortening helper, so a change to the cut length
  // there does not break this test.
  EXPECT_EQ(labelText(dialog, "dialogMessage"),
            "Remover \"" + widgets::shortenedName(longName) +
                "\"? O histórico de impressão manterá a referência como impressora removida.");
  EXPECT_EQ(testsupport::controlsCutSideways(dialog), QStringList());
  // Declines, so the test ends with no question open and the printer still stored.
  press(dialog, "Cancelar");
}

TEST_F(ImpressorasScreenTest, RemovalAsksFirstAndReportsTheOutcome) {
  withWorkspace();
  const impressoras::LabelImpressora zebra = addPrinter("Zebra balcão", "ZD220", "0x0A5F:0x0120");
  open();
  ASSERT_TRUE(waitForCards({zebra.id}));
  // Fetched once and clicked through the whole test, which relies on the card not being rebuilt
  // after a refusal or a failure.
  auto* remove = screen->card(zebra.id)->findChild<QToolButton*>("removeImpressora");

  enum class Answer { Cancel, Outside };
  // Both ways of declining must come out the same: dialog gone, no message, card still listed.
  for (const Answer answer : {Answer::Cancel, Answer::Outside}) {
    QTest::mouseClick(remove, Qt::LeftButton);
    testsupport::drainEvents();
    ModalOverlay* dialog = ui.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "dialogTitle"), "Remover impressora");
    EXPECT_EQ(
        labelText(dialog, "dialogMessage"),
        "Remover \"Zebra balcão\"? O histórico de impressão manterá a referência como impressora removida.");
    if (answer == Answer::Cancel) {
      press(dialog, "Cancelar");
    } else {
      // The overlay reaches beyond its panel, so a click at (5, 5), near its top-left corner,
      // lands beside the panel and dismisses the question.
      QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    }
    testsupport::drainEvents();
    EXPECT_EQ(ui.dialog(), nullptr);
    EXPECT_EQ(ui.snackbar(), QString());
    EXPECT_EQ(screen->cardIds(), QStringList{zebra.id});
  }

  // A failed removal says so and keeps the card.
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Delete, "impressoras", "unavailable");
  QTest::mouseClick(remove, Qt::LeftButton);
  testsupport::drainEvents();
  press(ui.dialog(), "Remover");
  // Two sentences are joined here: what failed, then the explanation for the injected
  // "unavailable" error.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return ui.snackbar() ==
           "Não foi possível remover a impressora. Sem conexão com o servidor: verifique a rede e tente de "
           "novo.";
  }));
  EXPECT_EQ(screen->cardIds(), QStringList{zebra.id});
  ui.expireSnackbar();

  // The fault was used up by the attempt before, so the same button now succeeds without any
  // reset.
  QTest::mouseClick(remove, Qt::LeftButton);
  testsupport::drainEvents();
  press(ui.dialog(), "Remover");
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Impressora removida."; }));
  // Removing the last printer brings the placeholder back, again through the list and not through
  // the removal itself.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return screen->view() == impressoras::ImpressorasScreen::View::Placeholder; }));
}

TEST_F(ImpressorasScreenTest, AFailedCreationSaysSo) {
  withWorkspace();
  open();
  // Strikes the write of the new printer and leaves listening alone, so the screen and its dialog
  // work normally up to "Cadastrar".
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Set, "impressoras", "unavailable");
  ModalOverlay* dialog = openDialog();
  typeInto(field(dialog, "nomeField"), "Zebra");
  typeInto(field(dialog, "modeloField"), "ZD220");
  QTest::mouseClick(dialog->findChild<QAbstractButton*>("manualSwitch"), Qt::LeftButton);
  typeInto(field(dialog, "manualIdentifierField"), "0x0A5F:0x0120");
  press(dialog, "Cadastrar");
  // The dialog's input is valid, so this message comes from the failed write and not from a check
  // of the fields.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return ui.snackbar() ==
           "Não foi possível cadastrar a impressora. Sem conexão com o servidor: verifique a rede e tente de "
           "novo.";
  }));
}

TEST_F(ImpressorasScreenTest, AScreenClosedDuringTheQuestionRemovesNothing) {
  withWorkspace();
  const impressoras::LabelImpressora zebra = addPrinter("Zebra balcão", "ZD220", "0x0A5F:0x0120");
  open();
  ASSERT_TRUE(waitForCards({zebra.id}));
  QTest::mouseClick(screen->card(zebra.id)->findChild<QToolButton*>("removeImpressora"), Qt::LeftButton);
  testsupport::drainEvents();
  // The answer reaches the screen on a later turn; the screen is gone by then.
  QTest::mouseClick(buttonWithText<QPushButton>(ui.dialog(), "Remover"), Qt::LeftButton);
  // Deleted without draining events after the click, so the confirmed answer is still on its way.
  // This is why press() is not used here: it would deliver the answer first.
  delete screen;
  testsupport::drainEvents();
  EXPECT_EQ(ui.snackbar(), QString());
  // A repository of its own reads the store, as the screen can no longer show whether the printer
  // survived.
  impressoras::ImpressoraRepository repository(session.backend.store);
  EXPECT_TRUE(testsupport::run(repository.getImpressora(zebra.id)).has_value());
}

}  // namespace
