/*
 * Drives the template editor screen through real widgets: clicks, typed keys, wheel notches and
 * window sizes go in, and field texts, snackbar, location, stored versions and recorded preview
 * requests come out. Tests usually set an active workspace, open an editor through the fixture
 * below, act on it, and wait for asynchronous work before checking. Saving ends in the repository
 * and the store behind it, where faults can be injected; previews go to a server whose answers can
 * be held back. Opening an editor also sets the shared config panel pointer, so an editor must be
 * opened before that pointer is used.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "features/templates/domain/template_validator.h"
#include "features/templates/presentation/screen_fixture.h"
#include "features/templates/presentation/template_editor_panels.h"
#include "features/templates/presentation/template_editor_screen.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/shell_page.h"

using templates::TemplateConfigPanel;
using templates::VariableEditorTile;
using templatescreens::ScreenTest;

namespace {

// Its placeholders, produto and lote, are the names the tests declare when they store a template
// with this text, so such a template can be saved again without a validation error.
const QString kZpl = QStringLiteral("^XA^FO20,20^FD{{produto}}^FS^FO20,60^FD{{lote}}^FS^XZ");

// Label sizes are held in inches, so the millimetres are divided by 25.4: mm(100, 150) gives about
// 3.937 by 5.906 inches at 8 dots per millimetre. Tests can then state sizes in the unit the
// screen shows and still compare them with stored dimensions.
templates::LabelDimensions mm(double width, double height, int dpmm = 8) {
  return {width / 25.4, height / 25.4, dpmm};
}

class TemplateEditorTest : public ScreenTest {
 protected:
  // Without an id the editor starts a new template; with one it starts loading, and this helper
  // does not wait for that. A test passes its own preview service when the service must outlive
  // the editor or be shared by two of them. The config pointer is renewed on each call, because
  // every editor has its own panel.
  templates::TemplateEditorScreen* open(
      std::optional<QString> id = std::nullopt,
      std::shared_ptr<templates::LabelaryPreviewService> service = nullptr) {
    auto* editor = place(
        new templates::TemplateEditorScreen(context, std::move(id), service ? service : previewService()));
    config = editor->configPanel();
    return editor;
  }
  // The stored version arrives asynchronously, so fields read before isLoaded() could still show
  // the sample. The id must exist: an editor for a missing template never becomes loaded, and the
  // wait would fail. EXPECT is used because an ASSERT cannot stand in a function that returns a
  // value.
  templates::TemplateEditorScreen* openLoaded(const QString& id) {
    templates::TemplateEditorScreen* editor = open(id);
    EXPECT_TRUE(testsupport::waitUntil([&] { return editor->isLoaded(); }));
    return editor;
  }
  // Dereferences the lookup's result without a check, as storedVersion() does, so the id must
  // belong to a template that is already in the store.
  templates::LabelTemplate stored(const QString& id) { return *testsupport::run(repo.getTemplate(id)); }
  templates::TemplateVersion storedVersion(const QString& id) {
    return *testsupport::run(repo.getCurrentVersion(id));
  }

  // setCurrentIndex() alone does not emit activated(), which Qt keeps for choices made by the
  // user. Emitting it by hand makes the change count as a user's choice.
  void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }
  // Sends a mouse press and release rather than calling a slot, so a disabled button ignores it.
  // The preview test relies on this when it clicks a second time during a request.
  void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Keeps the editor's order, so comparing the list checks the sequence of the variables as well
  // as their names.
  QStringList names(const templates::TemplateEditorScreen* editor) {
    QStringList list;
    for (const templates::TemplateVariable& v : editor->variables()) list << v.nome;
    return list;
  }
  // Clicks "Salvar" and waits until the save has ended.
  void save(templates::TemplateEditorScreen* editor) {
    click(editor->saveButton());
    // A failed ASSERT leaves this helper but not the test that called it. The wait also ends at
    // once when the save was refused before it began, so callers must look at the snackbar or the
    // location to learn the outcome.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->isSaving(); }));
    // Lets events still queued after the save run before the caller reads the snackbar, the
    // location or the focus.
    testsupport::drainEvents();
  }

  // Points into the editor opened last and is not owned here. It is null before the first open()
  // and must not be used between deleting a screen and opening the next one.
  TemplateConfigPanel* config = nullptr;
};

TEST_F(TemplateEditorTest, ANewTemplateStartsFromTheSample) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  EXPECT_EQ(editor->page()->topbar()->title(), "Novo template");
  EXPECT_EQ(editor->page()->topbar()->subtitle(), "ZPL + variáveis + preview");
  // A template that has never been stored has no versions to list, so the history button is not
  // created at all and "Salvar" is the single action in the top bar.
  EXPECT_EQ(editor->historyButton(), nullptr);
  EXPECT_EQ(editor->page()->topbar()->actions().size(), 1);
  EXPECT_EQ(editor->saveButton()->text(), "Salvar");

  EXPECT_EQ(editor->nameField()->text(), "");
  EXPECT_EQ(editor->zplField()->toPlainText(),
            "^XA\n^FO50,50^A0N,30,30^FD{{nome}}^FS\n^FO50,100^A0N,24,24^FD{{preco}}^FS\n^XZ");
  // The expected text is built by the preset itself, so this checks which preset is chosen and in
  // which unit, not the wording of its label.
  EXPECT_EQ(config->sizeBox()->currentText(),
            templates::LabelSizePreset(templates::LabelSizePreset::mm100x150)
                .labelForUnit(templates::DimensionUnit::mm));
  EXPECT_TRUE(config->unitButton(templates::DimensionUnit::mm)->isChecked());
  EXPECT_FALSE(config->unitButton(templates::DimensionUnit::inches)->isChecked());
  EXPECT_EQ(config->dpmmBox()->currentText(), "8 dpmm (203 dpi)");
  // isVisibleTo() asks whether the row would show if the panel did, so the answer does not depend
  // on the state of the window.
  EXPECT_FALSE(config->customSizeRow()->isVisibleTo(config));

  // The size is asserted first because the lines after it index into the list. The two tiles match
  // the sample's two placeholders, in the order they appear there.
  ASSERT_EQ(config->tiles().size(), 2u);
  EXPECT_EQ(config->tiles()[0]->findChild<QLabel*>("variablePlaceholder")->text(), "{{nome}}");
  EXPECT_EQ(config->tiles()[0]->typeBox()->currentText(), "Texto");
  EXPECT_EQ(config->tiles()[0]->previewField()->text(), "Produto X");
  EXPECT_EQ(config->tiles()[1]->findChild<QLabel*>("variablePlaceholder")->text(), "{{preco}}");
  EXPECT_EQ(config->tiles()[1]->typeBox()->currentText(), "Número");
  EXPECT_EQ(config->tiles()[1]->previewField()->text(), "R$ 29,90");
  EXPECT_EQ(config->tiles()[1]->previewField()->placeholderText(), "Valor exibido no preview");

  templates::TemplatePreviewPanel* preview = editor->previewPanel();
  EXPECT_EQ(preview->findChild<QLabel*>("previewCaption")->text(), "100×150 mm");
  EXPECT_EQ(preview->findChild<QLabel*>("previewHint")->text(), "Clique em Atualizar para gerar o preview.");
  EXPECT_EQ(editor->zplPanel()->findChild<QPushButton*>()->text(), "Crie sua fichela com o Chat GPT");
}

TEST_F(TemplateEditorTest, SavingANewTemplateStoresItAndGoesToTheList) {
  const auto workspace = activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  // The blanks around the name are typed on purpose: the stored name is expected to be "Caixa",
  // which shows that saving trims it.
  QTest::keyClicks(editor->nameField(), "  Caixa ");
  save(editor);

  EXPECT_EQ(location(), "/templates");
  EXPECT_EQ(snackbarText(), "Template criado.");
  // Reads the list through the provider instead of the repository, so the test also shows that the
  // new template reaches the workspace's list.
  const auto list = testsupport::run(container.future(templates::workspaceTemplatesProvider));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].template_.nome, "Caixa");
  EXPECT_EQ(list[0].template_.workspaceId, workspace.workspace.id);
  ASSERT_TRUE(list[0].currentVersion);
  const templates::TemplateVersion& version = *list[0].currentVersion;
  // The text is stored with its {{...}} placeholders still in it. The sample values are kept
  // apart, in the variables' preview values.
  EXPECT_EQ(version.zplRaw, templates::TemplateEditorScreen::sampleZpl);
  EXPECT_EQ(version.dimensions, mm(100, 150));
  ASSERT_EQ(version.variaveis.size(), 2);
  EXPECT_EQ(version.variaveis[1].type, templates::VariableType::numero);
  EXPECT_EQ(version.variaveis[1].previewValue, "R$ 29,90");
}

TEST_F(TemplateEditorTest, ARefusedSaveShowsTheSentenceAndKeepsTheForm) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  // The name is still empty here, so the save is refused before anything is stored. The button
  // must come back enabled with its usual text, or the user could not correct the form and try
  // again.
  save(editor);
  EXPECT_EQ(snackbarText(), "Informe o nome do template");
  EXPECT_EQ(location(), "/start");
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  EXPECT_EQ(editor->saveButton()->text(), "Salvar");

  // The validator's first error, unchanged.
  QTest::keyClicks(editor->nameField(), "Caixa");
  // Adds var_3, which the sample ZPL does not mention. Declared variables and placeholders then
  // disagree, and the validator has an error to report.
  click(config->addButton());
  save(editor);
  // The same names the editor holds at this point. Running the validator on them gives the
  // expected sentence, so the test follows the validator if its wording changes.
  const templates::TemplateVariables declared = {templates::TemplateVariable::create("nome"),
                                                 templates::TemplateVariable::create("preco"),
                                                 templates::TemplateVariable::create("var_3")};
  EXPECT_EQ(snackbarText(),
            templates::TemplateValidator::validate(declared, templates::TemplateEditorScreen::sampleZpl)
                .errors.first());
  EXPECT_EQ(location(), "/start");

  // Sizes that cannot be printed are refused by the same checks.
  click(config->tiles()[2]->removeButton());
  testsupport::drainEvents();
  choose(config->sizeBox(), 9);
  // Zero and a negative width are plain numbers out of range. "nan" and "inf" are also read as
  // numbers, so they do not fall back to the default width as unreadable text does, and the size
  // check itself has to refuse them.
  for (const char* width : {"0", "-3", "nan", "inf"}) {
    SCOPED_TRACE(width);
    editor->widthField()->setText(width);
    save(editor);
    EXPECT_EQ(snackbarText(), "Informe dimensões válidas da fichela");
  }
  EXPECT_EQ(location(), "/start");
}

// "Atualizar" and "Salvar" are disabled while they work. The focus does not jump into "Nome do template" (nor
// onto the link after "Salvar"), so the next key typed changes nothing; it comes back to the button after.
TEST_F(TemplateEditorTest, AButtonThatWorksKeepsTheFocusOutOfTheFields) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  // Qt reports a focus widget only while one of the application's windows is active, so the focus
  // checks below need this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  editor->nameField()->setText("Caixa");
  auto* refresh = editor->previewPanel()->findChild<QPushButton*>("previewRefresh");
  // Holding the answer keeps the preview loading, which gives the test time to look at the focus
  // while the button is disabled.
  server.held = true;
  click(refresh);
  ASSERT_TRUE(editor->previewPanel()->state().isLoading);
  // When a focused widget is disabled, Qt by default hands the focus to the next one in the tab
  // order. A line edit reached that way selects its whole text, so a single key would replace
  // "Caixa"; the checks below cover the focus, the selection and the key.
  EXPECT_NE(QApplication::focusWidget(), editor->nameField());
  EXPECT_EQ(editor->nameField()->selectedText(), "");
  // With no target widget, QTest sends the key to whichever widget has the focus, just as a real
  // keyboard would.
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z);
  EXPECT_EQ(editor->nameField()->text(), "Caixa");
  server.release();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->previewPanel()->state().isLoading; }));
  EXPECT_EQ(QApplication::focusWidget(), refresh);

  // A save that is refused.
  editor->nameField()->clear();
  // The name was cleared just before, so this save ends in a refusal. The focus must return to
  // "Salvar", and the key typed afterwards must not reach the empty name field.
  click(editor->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->isSaving(); }));
  testsupport::drainEvents();
  EXPECT_EQ(snackbarText(), "Informe o nome do template");
  EXPECT_EQ(QApplication::focusWidget(), editor->saveButton());
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z);
  EXPECT_EQ(editor->nameField()->text(), "");
}

// One notch of the wheel over "Tamanho" or over a variable's type, neither of them chosen, changes nothing:
// over the variable list it scrolls the list instead.
TEST_F(TemplateEditorTest, TheWheelChangesNoValueThatWasNotChosen) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  // Eight more variables make ten tiles, enough to overflow the column. Without something to
  // scroll, the checks on the scroll bar would have no meaning.
  for (int i = 0; i < 8; ++i) click(config->addButton());
  testsupport::drainEvents();
  const int preset = config->sizeBox()->currentIndex();
  testsupport::wheel(config->sizeBox(), -1);
  testsupport::wheel(config->dpmmBox(), -1);
  EXPECT_EQ(config->sizeBox()->currentIndex(), preset);
  // Covers both boxes at once, since the dimensions carry the resolution too: still 100 by 150 mm
  // at 8 dots per millimetre.
  EXPECT_EQ(editor->dimensions(), mm(100, 150));

  auto* list = config->findChild<QScrollArea*>("configScroll");
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
  const int scrolled = list->verticalScrollBar()->value();
  // The pointer is over a drop-down without focus. Its type must stay a number while the notch
  // moves the list below it.
  testsupport::wheel(config->tiles()[1]->typeBox(), -1);
  EXPECT_EQ(editor->variables()[1].type, templates::VariableType::numero);
  EXPECT_GT(list->verticalScrollBar()->value(), scrolled);

  // A type drop-down keeps its type under the wheel even with the focus: the list scrolls on.
  config->tiles()[2]->typeBox()->setFocus(Qt::TabFocusReason);
  const int scrolledFocused = list->verticalScrollBar()->value();
  testsupport::wheel(config->tiles()[2]->typeBox(), -1);
  EXPECT_EQ(editor->variables()[2].type, templates::VariableType::texto);
  EXPECT_GT(list->verticalScrollBar()->value(), scrolledFocused);
  // Shows that the list still had room to move. At the end of its range a notch could not scroll
  // it, and the comparison above would not tell a passed-on wheel event from a swallowed one.
  ASSERT_LT(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());

  // Chosen first, the drop-down takes the wheel.
  list->verticalScrollBar()->setValue(0);
  // Focus given as if by the Tab key counts as choosing the drop-down. This holds for the size
  // box, whereas the type boxes inside the scrolling list leave the wheel to the list even with
  // focus.
  config->sizeBox()->setFocus(Qt::TabFocusReason);
  testsupport::wheel(config->sizeBox(), -1);
  EXPECT_NE(config->sizeBox()->currentIndex(), preset);
}

// The editor's area in the application's window (the side navigation takes 220 of its width): the tiles get
// the height the fields leave in one scrolling column, "Adicionar variável" stays in sight, and a narrow tile
// gives its placeholder a line of its own instead of cutting it.
TEST_F(TemplateEditorTest, SmallWindowsKeepTheTilesTheirNamesAndTheAddButtonInSight) {
  activeWorkspace();
  // Each case pairs the editor's area with the fewest tiles that must be wholly visible. The first
  // is 960 - 220 = 740 wide and 600 high and must show two of the eight tiles.
  const struct {
    QSize window;
    int wholeTiles;  // at least, with the column scrolled to the variables
  } cases[] = {{{960 - 220, 600}, 2}, {{1280 - 220, 720}, 3}, {{1600 - 220, 900}, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.width());
    window.resize(c.window);
    templates::TemplateEditorScreen* editor = open();
    // Eight placeholders, some with long names: enough tiles to need scrolling, and enough text to
    // show whether a narrow tile cuts a name.
    editor->zplField()->setPlainText(
        "^XA^FD{{produto_descricao}}^FS^FD{{preco_unitario}}^FS^FD{{codigo_barras}}^FS^FD{{lote}}^FS"
        "^FD{{validade}}^FS^FD{{peso_liquido}}^FS^FD{{origem}}^FS^FD{{destino}}^FS^XZ");
    click(config->syncButton());
    testsupport::drainEvents();
    ASSERT_EQ(config->tiles().size(), 8u);

    auto* column = config->findChild<QScrollArea*>("configScroll");
    EXPECT_EQ(config->findChildren<QScrollArea*>().size(), 1) << "a scrolling list inside the scrolling panel";
    // Scrolled so that the first tile is at the top.
    column->verticalScrollBar()->setValue(config->tiles()[0]->mapTo(column->widget(), QPoint(0, 0)).y());
    testsupport::drainEvents();
    // The viewport and each tile are mapped to window coordinates, so the two rectangles can be
    // compared directly. A tile counts as whole only when its full rectangle lies inside the
    // viewport.
    const QRect viewport(column->viewport()->mapTo(&window, QPoint(0, 0)), column->viewport()->size());
    int whole = 0;
    for (VariableEditorTile* tile : config->tiles()) {
      if (viewport.contains(QRect(tile->mapTo(&window, QPoint(0, 0)), tile->size()))) ++whole;
      const QLabel* placeholder = tile->findChild<QLabel*>("variablePlaceholder");
      // The label must be at least as wide as its text measured in its own font; anything narrower
      // would cut the name.
      EXPECT_GE(placeholder->contentsRect().width(),
                placeholder->fontMetrics().horizontalAdvance(placeholder->text()))
          << placeholder->text().toStdString() << " is cut";
    }
    EXPECT_GE(whole, c.wholeTiles);

    QPushButton* add = config->addButton();
    EXPECT_TRUE(add->isVisible());
    // isVisible() stays true for a widget that lies beyond the window's edge, so the button's
    // rectangle is checked against the window as well.
    EXPECT_TRUE(window.rect().contains(QRect(add->mapTo(&window, QPoint(0, 0)), add->size())))
        << "\"Adicionar variável\" is out of the window";
    // Each size starts with a new editor. The fixture's pointer is cleared with the deletion so
    // that it does not keep pointing at a destroyed screen.
    delete screen;
    screen = nullptr;
  }
}

TEST_F(TemplateEditorTest, WithoutAnActiveWorkspaceSavingDoesNothing) {
  templates::TemplateEditorScreen* editor = open();
  // The name is filled in so that a missing name cannot be what stops the save. With no active
  // workspace there is no message and no navigation either.
  QTest::keyClicks(editor->nameField(), "Caixa");
  click(editor->saveButton());
  testsupport::drainEvents();
  EXPECT_FALSE(editor->isSaving());
  EXPECT_EQ(snackbarText(), "");
  EXPECT_EQ(location(), "/start");
}

TEST_F(TemplateEditorTest, AStoredTemplateOpensWithItsCurrentVersionAndSavesANewOne) {
  const auto workspace = activeWorkspace();
  const templates::TemplateVariables variables = {
      templates::TemplateVariable::create("produto", templates::VariableType::texto, "Café"),
      templates::TemplateVariable::create("lote", templates::VariableType::codigo)};
  // Stored slightly off a preset on purpose: 101.2 by 149 mm is near enough to 100 by 150 for the
  // editor to choose that preset. The 12 dots per millimetre must survive loading and saving.
  const templates::LabelTemplate t =
      createTemplate(workspace.workspace.id, "Caixa", kZpl, variables, mm(101.2, 149, 12));

  templates::TemplateEditorScreen* editor = openLoaded(t.id);
  EXPECT_EQ(editor->page()->topbar()->title(), "Editar template");
  EXPECT_EQ(editor->page()->topbar()->subtitle(), "Caixa");
  ASSERT_NE(editor->historyButton(), nullptr);
  EXPECT_EQ(editor->page()->topbar()->actions(),
            (QList<QWidget*>{editor->historyButton(), editor->saveButton()}));
  EXPECT_EQ(editor->nameField()->text(), "Caixa");
  EXPECT_EQ(editor->zplField()->toPlainText(), kZpl);
  EXPECT_EQ(names(editor), (QStringList{"produto", "lote"}));
  EXPECT_EQ(config->tiles()[0]->previewField()->text(), "Café");
  EXPECT_EQ(config->tiles()[1]->previewField()->placeholderText(),
            "Ex.: FCH-PREVIEW (gerado na fichela real)");
  EXPECT_EQ(editor->sizePreset(), templates::LabelSizePreset::mm100x150);
  EXPECT_EQ(config->dpmmBox()->currentText(), "12 dpmm (300 dpi)");

  // Saved unchanged with a blank name: the preset's size, the stored name kept.
  editor->nameField()->clear();
  // For a stored template a blank name is no error, unlike for a new one: the stored name stays.
  // The save adds version 2 and writes the preset's exact 100 by 150 mm in place of the 101.2 by
  // 149 it loaded.
  save(editor);
  EXPECT_EQ(snackbarText(), "Nova versão salva.");
  EXPECT_EQ(location(), "/templates");
  EXPECT_EQ(stored(t.id).nome, "Caixa");
  EXPECT_EQ(stored(t.id).numeroVersaoAtual, 2);
  EXPECT_EQ(storedVersion(t.id).dimensions, mm(100, 150, 12));
  EXPECT_EQ(storedVersion(t.id).variaveis, variables);

  // Opened again, the screen shows what was just saved.
  delete screen;
  screen = nullptr;
  // Writes through the repository while no editor is open. The next editor must therefore read the
  // store again and show the new name and the 50 by 30 mm preset, not what the earlier one had
  // loaded.
  testsupport::run(repo.editTemplate(t.id, ana, "Caixa nova", kZpl, variables, mm(50, 30)));
  editor = openLoaded(t.id);
  EXPECT_EQ(editor->nameField()->text(), "Caixa nova");
  EXPECT_EQ(editor->sizePreset(), templates::LabelSizePreset::mm50x30);
}

TEST_F(TemplateEditorTest, AnOddStoredSizeOpensAsCustomInWholeMillimetres) {
  const auto workspace = activeWorkspace();
  const templates::LabelTemplate t = createTemplate(
      workspace.workspace.id, "Etiqueta", kZpl,
      {templates::TemplateVariable::create("produto"), templates::TemplateVariable::create("lote")},
      {3.0, 2.0, 8});
  templates::TemplateEditorScreen* editor = openLoaded(t.id);
  EXPECT_EQ(editor->sizePreset(), templates::LabelSizePreset::custom);
  EXPECT_TRUE(config->customSizeRow()->isVisibleTo(config));
  // The stored size is 3 by 2 inches, which is 76.2 by 50.8 mm and matches no preset. The fields
  // round to 76 and 51, and saving stores those rounded values even though nobody edited them.
  EXPECT_EQ(editor->widthField()->text(), "76");
  EXPECT_EQ(editor->heightField()->text(), "51");
  save(editor);
  EXPECT_EQ(storedVersion(t.id).dimensions, mm(76, 51));
}

TEST_F(TemplateEditorTest, AMissingTemplateLeavesTheSampleWithoutAMessage) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open(QStringLiteral("naoExiste"));
  // The lookup of a missing template finishes with a value, not an error. isLoaded() stays false
  // in this case, so the test has to wait on the provider instead.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return container.read(templates::templateProvider("naoExiste")).hasValue(); }));
  testsupport::drainEvents();
  EXPECT_FALSE(editor->isLoaded());
  EXPECT_EQ(editor->zplField()->toPlainText(), templates::TemplateEditorScreen::sampleZpl);
  EXPECT_EQ(names(editor), (QStringList{"nome", "preco"}));
  EXPECT_EQ(snackbarText(), "");
  // Saving it says the template is gone.
  save(editor);
  // The name field is blank here too, but the message is about the template: with an id given, a
  // missing name does not refuse the save.
  EXPECT_EQ(snackbarText(), "Template não encontrado");
}

TEST_F(TemplateEditorTest, AFailedStoreWriteShowsTheFixedSentence) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  QTest::keyClicks(editor->nameField(), "Caixa");
  // The cause shown depends on the message as well as on the code. "unavailable" with "offline"
  // reads as a lost connection, while the next test uses the same code with database messages and
  // expects a full disk or a read-only file.
  backend.faults->fail(firestore::FaultInjectingFirestore::Operation::Commit, "", "unavailable", 1,
                       "offline");
  save(editor);
  // The store could not be reached: the fixed sentence says so.
  EXPECT_EQ(
      snackbarText(),
      "Não foi possível salvar o template. Sem conexão com o servidor: verifique a rede e tente de novo.");
  EXPECT_EQ(location(), "/start");
}

// A failure whose cause is known says it after the screen's sentence, in Portuguese: a ZPL over the store's
// document limit (the real store refuses it before writing), a full disk, a read-only or damaged data file.
TEST_F(TemplateEditorTest, AFailedSaveSaysItsCauseAfterTheFixedSentence) {
  activeWorkspace();
  // Two of the expected sentences name the data file, so the real path is put into both the
  // injected message and the text that must come back.
  const QString file = backend.dbPath;
  struct Case {
    const char* name;
    const char* code;  // injected failure; none for the real store's refusal
    QString message;
    // Left empty, it keeps the sample text in the editor.
    QString zpl;
    QString says;
  };
  // (A version the editor can tell is too large never reaches the store: the repository refuses it first.)
  const std::vector<Case> cases = {
      {"a document over the store's limit",
       "invalid-argument",
       QStringLiteral("The document templates/t/versions/v would be larger than 1048576 bytes."),
       {},
       "Não foi possível salvar o template. O registro passa do limite de 1 MiB (1.048.576 bytes) por "
       "documento. Nada foi gravado."},
      {"a full disk",
       "unavailable",
       QStringLiteral("The database file %1 cannot be used (committing): database or disk is full.")
           .arg(file),
       {},
       "Não foi possível salvar o template. O disco está cheio: libere espaço e tente de novo. Nada foi "
       "gravado."},
      {"a read-only file",
       "unavailable",
       QStringLiteral("The database file %1 cannot be used (committing): attempt to write a readonly "
                      "database.")
           .arg(file),
       {},
       QStringLiteral("Não foi possível salvar o template. O arquivo de dados \"%1\" só permite leitura. "
                      "Nada foi gravado.")
           .arg(file)},
      {"a damaged file",
       "data-loss",
       QStringLiteral("The database file %1 is damaged: Tree 4 page 4 cell 0: invalid page number 7.")
           .arg(file),
       {},
       QStringLiteral("Não foi possível salvar o template. O arquivo de dados \"%1\" está danificado; nada "
                      "foi gravado nele. Restaure uma cópia de segurança.")
           .arg(file)},
  };
  // The sentence is compared whole, so the fixed opening, the cause and the closing words must all
  // match. The location shows that the form stays open after each failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    templates::TemplateEditorScreen* editor = open();
    QTest::keyClicks(editor->nameField(), "Caixa");
    if (!c.zpl.isEmpty()) editor->zplField()->setPlainText(c.zpl);
    if (c.code)
      backend.faults->fail(firestore::FaultInjectingFirestore::Operation::Commit, "", c.code, 1, c.message);
    save(editor);
    EXPECT_EQ(snackbarText(), c.says);
    EXPECT_EQ(location(), "/start");
  }
  // Checked once after all the cases: none of the failed commits may have left a template behind.
  EXPECT_TRUE(testsupport::run(container.future(templates::workspaceTemplatesProvider)).isEmpty());
}

// The room a version has in the store is told while the user types, from four fifths of it on, and not
// first at "Salvar"; a version past it is refused with the repository's sentence and nothing is stored.
TEST_F(TemplateEditorTest, TheEditorTellsTheVersionsSizeAsItNearsTheLimit) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  QLabel* notice = editor->zplPanel()->sizeNotice();
  EXPECT_FALSE(notice->isVisibleTo(editor));

  const QString head = editor->zplField()->toPlainText();
  // 900,000 one-byte characters are about 879 KB, past the 819.2 KB that make four fifths of 1,024
  // KB but still under the limit. The notice must appear on the change of text alone, without a
  // save.
  editor->zplField()->setPlainText(head + QString(900'000, QLatin1Char('Z')));
  EXPECT_TRUE(notice->isVisibleTo(editor));
  EXPECT_TRUE(notice->text().startsWith("Este template ocupa 880 KB dos 1.024 KB"))
      << notice->text().toStdString();

  // 1,048,576 is exactly 1,024 × 1,024, so these characters fill the whole limit by themselves and
  // the text before them takes the version over it.
  editor->zplField()->setPlainText(head + QString(1'048'576, QLatin1Char('Z')));
  EXPECT_TRUE(notice->text().contains("não poderá ser salvo")) << notice->text().toStdString();
  editor->nameField()->setText("Grande");
  save(editor);
  EXPECT_TRUE(snackbarText().startsWith("O template passa do limite de 1 MiB por versão"))
      << snackbarText().toStdString();
  // Looks at the raw collection in the store, so a template document written without its version
  // would be noticed too.
  EXPECT_EQ(testsupport::run(backend.store->collection("templates").get()).size(), 0u);

  // Back under four fifths of the room, the line goes.
  editor->zplField()->setPlainText(head);
  EXPECT_FALSE(notice->isVisibleTo(editor));
}

TEST_F(TemplateEditorTest, SizeInputsFollowTheUnitAndThePreset) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  choose(config->sizeBox(), 9);  // custom
  EXPECT_TRUE(config->customSizeRow()->isVisibleTo(config));
  EXPECT_EQ(config->widthLabel()->text(), "Largura (mm)");
  EXPECT_EQ(config->heightLabel()->text(), "Altura (mm)");
  EXPECT_EQ(editor->widthField()->text(), "100");

  click(config->unitButton(templates::DimensionUnit::inches));
  EXPECT_EQ(editor->unit(), templates::DimensionUnit::inches);
  EXPECT_TRUE(config->unitButton(templates::DimensionUnit::inches)->isChecked());
  EXPECT_FALSE(config->unitButton(templates::DimensionUnit::mm)->isChecked());
  // 100 / 25.4 is 3.937 and 150 / 25.4 is 5.906, shown with two decimals. Going back must give
  // whole millimetres again: even from the rounded text, 3.94 × 25.4 is 100.08, which is shown as
  // 100.
  EXPECT_EQ(editor->widthField()->text(), "3.94");
  EXPECT_EQ(editor->heightField()->text(), "5.91");
  EXPECT_EQ(config->widthLabel()->text(), "Largura (pol)");
  EXPECT_EQ(config->sizeBox()->itemText(0), templates::LabelSizePreset(templates::LabelSizePreset::mm100x150)
                                                .labelForUnit(templates::DimensionUnit::inches));
  click(config->unitButton(templates::DimensionUnit::mm));
  EXPECT_EQ(editor->widthField()->text(), "100");
  EXPECT_EQ(editor->heightField()->text(), "150");

  // Typed values: a comma is a decimal point, an unreadable value is the default in the current unit.
  editor->widthField()->clear();
  QTest::keyClicks(editor->widthField(), "12,5");
  EXPECT_DOUBLE_EQ(editor->dimensions().widthInches, 12.5 / 25.4);
  editor->widthField()->clear();
  EXPECT_DOUBLE_EQ(editor->dimensions().widthInches, 100 / 25.4);
  click(config->unitButton(templates::DimensionUnit::inches));
  editor->widthField()->clear();
  // The default is the number 100 in whatever unit is chosen and is not converted. An empty width
  // means 100 mm above but 100 inches here.
  EXPECT_DOUBLE_EQ(editor->dimensions().widthInches, 100.0);

  // A preset in inches writes its size into the hidden inputs; custom then starts from there.
  choose(config->sizeBox(), 4);  // 60 × 40 mm
  EXPECT_FALSE(config->customSizeRow()->isVisibleTo(config));
  // 60 / 25.4 is 2.362 and 40 / 25.4 is 1.575 (1.5748 before rounding), which give 2.36 and 1.57.
  // The inputs are written although their row is hidden, so switching to custom keeps the preset's
  // size.
  EXPECT_EQ(editor->widthField()->text(), "2.36");
  EXPECT_EQ(editor->heightField()->text(), "1.57");
  choose(config->sizeBox(), 9);
  EXPECT_EQ(editor->widthField()->text(), "2.36");
  EXPECT_EQ(editor->heightField()->text(), "1.57");
  EXPECT_EQ(editor->previewPanel()->findChild<QLabel*>("previewCaption")->text(),
            editor->dimensions().displayLabel(templates::DimensionUnit::inches));

  choose(config->dpmmBox(), 0);
  EXPECT_EQ(editor->dpmm(), 6);
  EXPECT_EQ(editor->dimensions().dpmm, 6);
}

TEST_F(TemplateEditorTest, InchInputsAreWholeNearAWholeNumberElseTwoDecimals) {
  const struct {
    double inches;
    const char* text;
  } cases[] = {{4.0, "4"}, {3.9995, "4"}, {3.937007874015748, "3.94"}, {2.5, "2.50"}, {1.0011, "1.00"}};
  // The cases close in on the tolerance: 3.9995 is 0.0005 away from 4 and counts as whole, while
  // 1.0011 is 0.0011 away from 1 and keeps its decimals.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inches);
    EXPECT_EQ(templates::TemplateEditorScreen::formatInchesInput(c.inches), c.text);
  }
}

TEST_F(TemplateEditorTest, VariablesFollowSyncAddRemoveAndTheTiles) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();

  click(config->addButton());
  // The new name takes the number of variables plus one: two exist, so it is var_3. Further down a
  // single variable is left, and the next one added becomes var_2.
  EXPECT_EQ(names(editor), (QStringList{"nome", "preco", "var_3"}));
  click(config->tiles()[0]->removeButton());
  testsupport::drainEvents();
  EXPECT_EQ(names(editor), (QStringList{"preco", "var_3"}));
  // The first tile now shows another variable: its field takes that variable's preview value.
  ASSERT_EQ(config->tiles().size(), 2u);
  EXPECT_EQ(config->tiles()[0]->previewField()->text(), "R$ 29,90");
  click(config->tiles()[1]->removeButton());
  testsupport::drainEvents();
  click(config->addButton());
  EXPECT_EQ(names(editor), (QStringList{"preco", "var_2"}));

  // Typing reports the text as typed, untrimmed, and the field keeps it.
  QLineEdit* field = config->tiles()[1]->previewField();
  QTest::keyClicks(field, " A ");
  EXPECT_EQ(editor->variables()[1].previewValue, " A ");
  // Reads the field through the tile list again, to show that reporting each key back to the
  // editor did not rewrite the text or trim its blanks.
  EXPECT_EQ(config->tiles()[1]->previewField()->text(), " A ");

  // Sync: the ZPL's order, kept variables as they were, new ones as text, the rest dropped.
  editor->zplField()->setPlainText("^FD{{a}}^FS^FD{{preco}}^FS^FD{{a}}^FS");
  click(config->syncButton());
  ASSERT_EQ(editor->variables().size(), 2);
  // The placeholder a occurs twice in the text but gives one variable, placed first because it
  // appears first. The variable preco keeps its type and preview value, and var_2, which the text
  // lacks, is gone.
  EXPECT_EQ(editor->variables()[0], templates::TemplateVariable::create("a"));
  EXPECT_EQ(editor->variables()[1],
            templates::TemplateVariable::create("preco", templates::VariableType::numero, "R$ 29,90"));
}

// Counts the resizes of one widget.
struct ResizeCounter : QObject {
  int resizes = 0;
  // Returning false lets the event go on to the watched widget, so counting does not change its
  // layout.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) ++resizes;
    return false;
  }
};

// "Sync ZPL" with many placeholders lays the column of tiles out once for all the new tiles. Shown one by
// one, each new tile laid out the whole column again (growing it by one tile each time): a few hundred
// placeholders froze the window for seconds, ten thousand for minutes.
TEST_F(TemplateEditorTest, SyncLaysTheNewTilesOutInOnePass) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  QWidget* column = config->tiles()[0]->parentWidget();
  QScrollBar* scroll = config->findChild<QScrollArea*>("configScroll")->verticalScrollBar();
  // The test needs a scroll position other than zero, since staying at the top would prove
  // nothing. Thirty is used when the column can scroll that far, otherwise its maximum.
  const int at = qMin(30, scroll->maximum());
  ASSERT_GT(at, 0);
  scroll->setValue(at);
  ResizeCounter counter;
  // Installed after the first layout, so the count covers just the sync. Qt drops the filter by
  // itself when the counter is destroyed at the end of the test.
  column->installEventFilter(&counter);
  QString zpl = QStringLiteral("^XA");
  for (int i = 0; i < 60; ++i) zpl += QStringLiteral("^FO20,%1^FD{{campo_%2}}^FS").arg(i * 30).arg(i);
  editor->zplField()->setPlainText(zpl + QStringLiteral("^XZ"));
  click(config->syncButton());
  testsupport::drainEvents();
  ASSERT_EQ(config->tiles().size(), 60u);
  // A few resizes are allowed for the layout to settle. Growing the column tile by tile would
  // cause one for nearly each of the 60 tiles, far above four.
  EXPECT_LE(counter.resizes, 4);
  for (VariableEditorTile* tile : config->tiles()) EXPECT_TRUE(tile->isVisible());
  // The column stays where the user had scrolled it.
  EXPECT_EQ(scroll->value(), at);
}

TEST_F(TemplateEditorTest, OnlyOneVariableMayBeTheLabelCode) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  click(config->addButton());
  // A QComboBox uses a QStandardItemModel unless given another model, and that model can disable a
  // single entry. Entry 3 is the label code, the type only one variable may have.
  auto codigoEnabled = [&](int tile) {
    auto* model = qobject_cast<QStandardItemModel*>(config->tiles()[tile]->typeBox()->model());
    return model->item(3)->isEnabled();
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(codigoEnabled(i));

  choose(config->tiles()[1]->typeBox(), 3);
  EXPECT_EQ(editor->variables()[1].type, templates::VariableType::codigo);
  EXPECT_EQ(config->tiles()[1]->typeBox()->currentText(), "ID da fichela");
  EXPECT_EQ(config->tiles()[1]->previewField()->placeholderText(),
            "Ex.: FCH-PREVIEW (gerado na fichela real)");
  // The other tiles lose the entry while the tile that holds the code keeps its own enabled.
  // Below, choosing another type frees it for all three tiles, and it can then be taken again.
  EXPECT_FALSE(codigoEnabled(0));
  EXPECT_TRUE(codigoEnabled(1));
  EXPECT_FALSE(codigoEnabled(2));

  choose(config->tiles()[1]->typeBox(), 2);
  EXPECT_EQ(editor->variables()[1].type, templates::VariableType::dataHora);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(codigoEnabled(i));
  choose(config->tiles()[1]->typeBox(), 3);
  EXPECT_EQ(editor->variables()[1].type, templates::VariableType::codigo);
}

TEST_F(TemplateEditorTest, HistoryOpensTheTemplatesVersions) {
  const auto workspace = activeWorkspace();
  const templates::LabelTemplate t = createTemplate(
      workspace.workspace.id, "Caixa", kZpl,
      {templates::TemplateVariable::create("produto"), templates::TemplateVariable::create("lote")});
  templates::TemplateEditorScreen* editor = openLoaded(t.id);
  click(editor->historyButton());
  EXPECT_EQ(location(), "/templates/" + t.id + "/history");
}

TEST_F(TemplateEditorTest, ThePreviewIsFetchedOnRequestWithTheSampleValues) {
  activeWorkspace();
  templates::TemplateEditorScreen* editor = open();
  templates::TemplatePreviewPanel* panel = editor->previewPanel();
  auto* refresh = panel->findChild<QPushButton*>("previewRefresh");
  auto* hint = panel->findChild<QLabel*>("previewHint");

  server.held = true;
  click(refresh);
  EXPECT_TRUE(editor->isPreviewLoading());
  EXPECT_FALSE(refresh->isEnabled());
  // Waits until the request has reached the server, so that the second click falls within a
  // running request.
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests.size() == 1; }));
  click(refresh);  // disabled: no second request
  server.release();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->isPreviewLoading(); }));
  EXPECT_EQ(server.requests.size(), 1u);
  // The placeholders are replaced by the preview values before sending. The request line below
  // carries the resolution and the size in inches: 100 by 150 mm becomes 3.94x5.91.
  EXPECT_TRUE(server.requests[0].body.contains("^FDProduto X^FS"));
  EXPECT_TRUE(server.requests[0].body.contains("^FDR$ 29,90^FS"));
  EXPECT_TRUE(server.requests[0].head.startsWith("POST /v1/printers/8dpmm/labels/3.94x5.91/0/ "));
  EXPECT_TRUE(panel->state().pngBytes);
  EXPECT_EQ(hint->text(), "Clique na fichela para ampliar.");
  EXPECT_TRUE(refresh->isEnabled());

  // A failed request drops the last picture.
  editor->zplField()->setPlainText("   ");
  click(refresh);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->isPreviewLoading(); }));
  EXPECT_EQ(server.requests.size(), 1u);  // a blank text is not sent
  EXPECT_FALSE(panel->state().pngBytes);
  EXPECT_EQ(hint->text(), "Preview indisponível. Verifique o ZPL ou a conexão.");
  EXPECT_EQ(panel->findChild<QLabel*>("previewMessage")->text(),
            "Preview indisponível.\nVerifique o ZPL ou a conexão.");
}

// The answer still reaches the service (and its cache), but the screen that asked is gone: nothing is shown,
// nothing navigates, and the next editor starts clean and takes the picture from the cache.
TEST_F(TemplateEditorTest, AnAnswerForAScreenThatIsGoneIsDropped) {
  activeWorkspace();
  // The test holds its own reference, so the service and its cache outlive the screen deleted
  // below.
  const std::shared_ptr<templates::LabelaryPreviewService> service = previewService();
  templates::TemplateEditorScreen* editor = open(std::nullopt, service);
  server.held = true;
  click(editor->previewPanel()->findChild<QPushButton*>("previewRefresh"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests.size() == 1; }));
  // Deleted while the answer is still held, so the reply arrives after the screen that asked for
  // it is gone. The cache reaching one entry is the sign that the service has handled it.
  delete screen;
  screen = nullptr;
  server.release();
  ASSERT_TRUE(testsupport::waitUntil([&] { return service->cacheSize() == 1; }));
  testsupport::drainEvents();
  EXPECT_EQ(snackbarText(), "");
  EXPECT_EQ(location(), "/start");
  EXPECT_EQ(window.findChild<templates::TemplateEditorScreen*>(), nullptr);

  templates::TemplateEditorScreen* again = open(std::nullopt, service);
  const templates::TemplatePreviewPanel::State fresh = again->previewPanel()->state();
  EXPECT_FALSE(fresh.isLoading);
  EXPECT_FALSE(fresh.pngBytes.has_value());
  click(again->previewPanel()->findChild<QPushButton*>("previewRefresh"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return again->previewPanel()->state().pngBytes.has_value(); }));
  // The second editor shows the same sample text at the same size, so its picture comes from the
  // cache and the server has still seen a single request.
  EXPECT_EQ(server.requests.size(), 1u);
}

// Makes pictures to look at and compares none of them. It fails only if the template does not
// load, the preview does not arrive in time or a helper reports an error.
TEST_F(TemplateEditorTest, Screenshot) {
  const auto workspace = activeWorkspace();
  const templates::TemplateVariables variables = {
      templates::TemplateVariable::create("produto", templates::VariableType::texto, "Produto X"),
      templates::TemplateVariable::create("preco", templates::VariableType::numero, "R$ 29,90"),
      templates::TemplateVariable::create("codigo", templates::VariableType::codigo)};
  const QString zpl = QStringLiteral(
      "^XA\n^CI28\n^FO50,50^A0N,40,40^FD{{produto}}^FS\n^FO50,110^A0N,30,30^FD{{preco}}^FS\n"
      "^FO50,400^BY3^BCN,120,Y,N,N^FD{{codigo}}^FS\n^XZ");
  const templates::LabelTemplate t =
      createTemplate(workspace.workspace.id, "Etiqueta de caixa", zpl, variables);
  templates::TemplateEditorScreen* editor = openLoaded(t.id);
  click(editor->previewPanel()->findChild<QPushButton*>("previewRefresh"));
  // The picture must be in place before the first screenshot is taken, or the panel would be
  // captured while still loading.
  ASSERT_TRUE(testsupport::waitUntil([&] { return editor->previewPanel()->state().pngBytes.has_value(); }));
  editor->setFocus();
  testsupport::drainEvents();
  testsupport::saveScreenshot(&window, "template_editor");

  choose(config->sizeBox(), 9);
  click(config->unitButton(templates::DimensionUnit::inches));
  testsupport::drainEvents();
  testsupport::saveScreenshot(&window, "template_editor_custom_inches");
}

}  // namespace
