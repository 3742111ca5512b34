/*
 * These tests run the template list screen against a test store and cover its cards, the delete
 * and duplicate questions, scrolling with many templates, live changes and keyboard use. Templates
 * are written through the repository or straight into the store, and the screen follows by live
 * updates, so the helpers poll until names, dialogs or snackbars appear. Only rows near the view
 * have card widgets, which makes a card pointer meaningful only while its row stays in view. The
 * workspace id has to be set before templates are added, and the list opened before its cards are
 * read.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "features/templates/presentation/screen_fixture.h"
#include "features/templates/presentation/templates_list_screen.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"

using Op = firestore::FaultInjectingFirestore::Operation;
using templatescreens::ScreenTest;
using templates::TemplateCard;

namespace {

const QString kZpl = QStringLiteral("^XA^FD{{produto}}^FS^FD{{preco}}^FS^XZ");
const templates::TemplateVariables kVariables = {
    templates::TemplateVariable::create("produto"),
    templates::TemplateVariable::create("preco", templates::VariableType::numero)};

// Shares the workspace, the opened list and the dialog helpers among the tests. Both members start
// empty: add needs workspaceId, and nearly every other helper needs open to have run.
class TemplatesListTest : public ScreenTest {
 protected:
  templates::TemplatesListScreen* open() {
    list = place(new templates::TemplatesListScreen(context));
    return list;
  }
  templates::LabelTemplate add(const QString& nome, const templates::LabelDimensions& dimensions = {}) {
    return createTemplate(workspaceId, nome, kZpl, kVariables, dimensions);
  }
  // Waits until the list shows these names, in this order.
  bool showsNames(const QStringList& expected) {
    // Names are compared in full, not as drawn, so a name cut with an ellipsis still matches. The
    // order counts as well, which makes this a check of the sorting too.
    return testsupport::waitUntil([&] {
      QStringList names;
      for (TemplateCard* card : list->cards()) names << card->nameLabel()->fullText();
      return names == expected;
    });
  }
  // Finds a card only among the rows in view and returns null otherwise, so with many templates a
  // null does not mean that the template is gone.
  TemplateCard* card(const QString& nome) {
    for (TemplateCard* c : list->cards()) {
      if (c->nameLabel()->fullText() == nome) return c;
    }
    return nullptr;
  }
  widgets::ModalOverlay* dialog() { return widgets::ModalOverlay::current(&window); }
  // Waits for the dialog and clicks the button with exactly this text. A failed assertion leaves
  // only this helper, not the test that called it, so the test goes on with its next line.
  void answer(const QString& button) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
    for (QPushButton* b : dialog()->findChildren<QPushButton*>()) {
      if (b->text() == button) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    }
    FAIL() << "no button " << button.toStdString();
  }
  // The overlay covers more than its panel, so a click 4 pixels from its corner lands beside the
  // question.
  void tapOutside() {
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(4, 4));
  }
  // Reads the stored flag rather than the screen. A deleted template can still be fetched this
  // way, but one removed from the store cannot, and the result is dereferenced without a check.
  bool deleted(const QString& id) { return testsupport::run(repo.getTemplate(id))->deletado; }
  // The active workspace's templates as stored, by name.
  QList<templates::TemplateListItem> stored() {
    // Drops the provider's earlier answer first, so that the next line reads what is stored now.
    container.invalidate(templates::workspaceTemplatesProvider);
    return testsupport::run(container.future(templates::workspaceTemplatesProvider));
  }
  // Writes below the repository, which allows states that the repository would not produce.
  // Merging keeps the fields that are not named.
  void setDoc(const QString& path, firestore::Map data) {
    testsupport::run(backend.store->doc(path).set(std::move(data), firestore::SetOptions::mergeAll()));
  }

  // Two digits make the order by name equal the order by number: without padding, T10 would come
  // before T2. This holds up to 99, and tests turn a name back into its index by cutting off the
  // T.
  static QString numbered(int i) { return QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')); }
  // The list opened over templates "T00", "T01", … (stored in that order, so the list shows them in it);
  // true once it lists them all.
  bool openWithMany(int count, QList<templates::LabelTemplate>* made = nullptr) {
    workspaceId = activeWorkspace().workspace.id;
    QList<templates::LabelTemplate> added;
    for (int i = 0; i < count; ++i) added << add(numbered(i));
    if (made) *made = added;
    open();
    return testsupport::waitUntil([&] { return list->list()->items().size() == count; });
  }
  // Keys go to the focused widget of an active window only.
  bool activate() {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
  }
  QScrollBar* scrollBar() { return list->list()->verticalScrollBar(); }
  // The names of the cards in view, top to bottom.
  QStringList namesInView() {
    QStringList names;
    for (TemplateCard* c : list->cards()) names << c->nameLabel()->fullText();
    return names;
  }
  // Every card in view sits where its row is, inside the viewport, in list order with no row missing, and
  // no other card is showing.
  void expectCardsMatchRows() {
    const QList<templates::TemplateListItem>& items = list->list()->items();
    const QList<TemplateCard*> inView = list->cards();
    ASSERT_FALSE(inView.isEmpty());
    const QRect viewport = list->list()->viewport()->rect();
    // Stays at -1 when the first card's template is no longer among the items, which the assertion
    // after the loop catches before it is used as an index.
    qsizetype row = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
      if (items[i].template_.id == inView.first()->item().template_.id) row = i;
    }
    ASSERT_GE(row, 0);
    for (TemplateCard* c : inView) {
      ASSERT_LT(row, items.size());
      EXPECT_EQ(c->item().template_.id, items[row].template_.id);
      EXPECT_EQ(c->nameLabel()->fullText(), items[row].template_.nome);
      EXPECT_TRUE(c->isVisible());
      EXPECT_TRUE(c->geometry().intersects(viewport)) << c->nameLabel()->fullText().toStdString();
      ++row;
    }
    // The rows just above and below the cards are out of sight.
    const int step = list->list()->rowHeight() + 8;
    if (inView.first()->item().template_.id != items.first().template_.id) {
      // The row above starts one step higher, and adding the row height gives its bottom edge. At
      // or above 0 means that no card is missing at the top.
      EXPECT_LE(inView.first()->y() - step + list->list()->rowHeight(), 0);
    }
    // After the loop, row is the index just past the last card, so this runs only if another row
    // follows. That row would have to start at or below the bottom of the viewport.
    if (row < items.size()) {
      EXPECT_GE(inView.last()->y() + step, viewport.height());
    }
    int showing = 0;
    // Counts every card widget in the viewport, including those kept hidden for reuse; each
    // visible one adds 1. A higher total means that a spare card was left showing.
    for (TemplateCard* c : list->list()->viewport()->findChildren<TemplateCard*>()) showing += c->isVisible();
    EXPECT_EQ(showing, inView.size());
  }

  QString workspaceId;
  templates::TemplatesListScreen* list = nullptr;
};

TEST_F(TemplatesListTest, EmptyAndFailedListsShowTheirSentences) {
  workspaceId = activeWorkspace().workspace.id;
  open();
  EXPECT_EQ(list->page()->topbar()->title(), "Templates");
  EXPECT_EQ(list->page()->topbar()->subtitle(), "Estruturas ZPL reutilizáveis");
  EXPECT_EQ(list->newButton()->text(), "Novo template");
  ASSERT_TRUE(testsupport::waitUntil([&] { return list->states()->currentWidget() == list->placeholder(); }));
  EXPECT_EQ(list->placeholder()->title(), "Nenhum template ainda.");
  EXPECT_EQ(list->placeholder()->subtitle(), "Crie um template ZPL para reutilizar em fichelas.");

  // Breaks the live query after the empty result was shown, so the placeholder must switch
  // sentence and lose its subtitle. The button for a new template still has to work afterwards.
  backend.faults->breakListeners("templates", "permission-denied", "sem acesso");
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return list->placeholder()->title() == "Não foi possível carregar templates."; }));
  EXPECT_FALSE(list->placeholder()->subtitle().has_value());

  QTest::mouseClick(list->newButton(), Qt::LeftButton);
  EXPECT_EQ(location(), "/templates/new");
}

// Checks that the cards follow their templates: the pointers taken here must stay with the same
// names through an insertion above them, a change in the store and an edit.
TEST_F(TemplatesListTest, CardsShowNameVariablesAndVersionAndAreKeptPerTemplate) {
  workspaceId = activeWorkspace().workspace.id;
  const templates::LabelTemplate bolsa = add("Bolsa");
  const templates::LabelTemplate caixa = add("Caixa");
  open();
  ASSERT_TRUE(showsNames({"Bolsa", "Caixa"}));
  TemplateCard* caixaCard = card("Caixa");
  EXPECT_EQ(caixaCard->countLabel()->text(), "2 variáveis");
  EXPECT_EQ(caixaCard->versionChip()->text(), "v1");
  EXPECT_EQ(caixaCard->historyButton()->toolTip(), "Histórico de versões");
  EXPECT_EQ(caixaCard->duplicateButton()->toolTip(), "Duplicar");
  EXPECT_EQ(caixaCard->deleteButton()->toolTip(), "Excluir");

  // A new template slots in by name; the other cards stay the same widgets.
  TemplateCard* bolsaCard = card("Bolsa");
  add("Amostra");
  ASSERT_TRUE(showsNames({"Amostra", "Bolsa", "Caixa"}));
  EXPECT_EQ(card("Bolsa"), bolsaCard);
  EXPECT_EQ(card("Caixa"), caixaCard);

  // A template without its current version counts 0 variables; a stored number 0 reads v?.
  setDoc("templates/" + caixa.id, {{"versao_atual", "naoExiste"}, {"numero_versao_atual", 0}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return caixaCard->countLabel()->text() == "0 variáveis"; }));
  EXPECT_EQ(caixaCard->versionChip()->text(), "v?");
  EXPECT_EQ(card("Caixa"), caixaCard);

  // The empty name leaves the stored one as it is, so only the version number changes, even though
  // the content is the same as before.
  testsupport::run(repo.editTemplate(bolsa.id, ana, "", kZpl, kVariables, {}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return bolsaCard->versionChip()->text() == "v2"; }));
}

// A name of 250 characters is cut with an ellipsis, whole in the tooltip; every card keeps its chip and
// buttons in sight, the list never scrolls sideways, and the questions about the template keep to the
// dialog's width with the name cut short.
TEST_F(TemplatesListTest, ALongNameIsCutAndKeepsEveryButtonInSight) {
  workspaceId = activeWorkspace().workspace.id;
  // The phrase has 25 characters with its trailing space, so ten of them make 250, and trimming
  // leaves 249.
  const QString longName = QStringLiteral("Etiqueta de caixa grande ").repeated(10).trimmed();
  ASSERT_GE(longName.size(), 245);
  add(longName);
  add("Caixa");
  open();
  ASSERT_TRUE(showsNames({"Caixa", longName}));
  // The second width is the narrow case: the name has to give up space before the chip and the
  // buttons do.
  for (const int width : {1280, 740}) {
    SCOPED_TRACE(width);
    window.resize(width, 720);
    testsupport::drainEvents();
    TemplateCard* c = card(longName);
    EXPECT_TRUE(c->nameLabel()->isElided());
    EXPECT_TRUE(c->nameLabel()->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(c->nameLabel()->toolTip(), longName);
    // A short name in the same list must stay whole, which shows that the cut depends on the text
    // and is not applied to every card.
    EXPECT_FALSE(card("Caixa")->nameLabel()->isElided());
    EXPECT_EQ(testsupport::controlsCutSideways(&window), QStringList());
    // Maps the right edge of the last button into window coordinates, so a card wider than the
    // window is noticed even if its own layout is intact.
    EXPECT_LE(c->deleteButton()->mapTo(&window, QPoint(c->deleteButton()->width(), 0)).x(), width);
    EXPECT_FALSE(list->list()->horizontalScrollBar()->isVisible());
  }

  for (QToolButton* action : {card(longName)->deleteButton(), card(longName)->duplicateButton()}) {
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
    testsupport::drainEvents();
    auto* message = dialog()->findChild<QLabel*>("dialogMessage");
    // The question must use the shortened form and not the full name, while the tooltip still
    // carries all of it.
    EXPECT_TRUE(message->text().contains(widgets::shortenedName(longName)));
    EXPECT_FALSE(message->text().contains(longName));
    EXPECT_EQ(message->toolTip(), longName);
    EXPECT_LE(dialog()->panel()->width(), 420);
    EXPECT_EQ(testsupport::controlsCutSideways(dialog()), QStringList());
    answer("Cancelar");
    // The old dialog has to be gone before the next button is pressed, otherwise the wait at the
    // start of the loop would accept it as the new one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() == nullptr; }));
  }
}

// A long name and its copy (" (cópia)" at the end) read apart in both questions: the cut keeps the end.
TEST_F(TemplatesListTest, TheQuestionsTellALongNameFromItsCopy) {
  workspaceId = activeWorkspace().workspace.id;
  const QString original = QStringLiteral("Etiqueta de expedição com Código de Barras EAN-13 e lote");
  const QString longName = original + QStringLiteral(" para paletes do galpão");
  // The copy's name starts with the whole original name, so cutting both at the end would give two
  // identical questions.
  const QString copyName = longName + QStringLiteral(" (cópia)");
  add(longName);
  add(copyName);
  open();
  ASSERT_TRUE(showsNames({longName, copyName}));
  // Runs both questions over both names. The texts are collected for each kind, so a delete
  // question is compared only with another delete question.
  for (const bool deleting : {true, false}) {
    SCOPED_TRACE(deleting);
    QStringList shown;
    for (const QString& name : {longName, copyName}) {
      TemplateCard* c = card(name);
      QTest::mouseClick(deleting ? c->deleteButton() : c->duplicateButton(), Qt::LeftButton);
      ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
      auto* message = dialog()->findChild<QLabel*>("dialogMessage");
      EXPECT_EQ(message->toolTip(), name);
      EXPECT_TRUE(message->text().contains(QStringLiteral("Etiqueta de expedição")));
      shown << message->text();
      answer("Cancelar");
      ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() == nullptr; }));
    }
    EXPECT_NE(shown.at(0), shown.at(1));
    // The closing quote directly after the suffix shows that the end of the name survived and that
    // the cut was made before it.
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("(cópia)\""))) << shown.at(1).toStdString();
  }
}

TEST_F(TemplatesListTest, ACardOpensItsTemplateAndItsButtonsDoOnlyTheirOwnAction) {
  workspaceId = activeWorkspace().workspace.id;
  const templates::LabelTemplate caixa = add("Caixa");
  open();
  ASSERT_TRUE(showsNames({"Caixa"}));
  // The point lies at the left of the card, away from its buttons, so the press counts as one on
  // the card itself.
  QTest::mouseClick(card("Caixa"), Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(location(), "/templates/" + caixa.id);
  // Navigation changes only the location here and the list stays in place, so the same card can be
  // used again. The location must end in the history path, not in the plain template path that the
  // card would open.
  QTest::mouseClick(card("Caixa")->historyButton(), Qt::LeftButton);
  EXPECT_EQ(location(), "/templates/" + caixa.id + "/history");
}

// Goes through the three ways to answer: a tap outside, the cancel button and the confirmation.
// Only the last may change the stored flag.
TEST_F(TemplatesListTest, DeletingAsksFirstThenDropsTheCard) {
  workspaceId = activeWorkspace().workspace.id;
  const templates::LabelTemplate caixa = add("Caixa");
  add("Bolsa");
  open();
  ASSERT_TRUE(showsNames({"Bolsa", "Caixa"}));
  TemplateCard* bolsaCard = card("Bolsa");

  QTest::mouseClick(card("Caixa")->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->findChild<QLabel*>("dialogTitle")->text(), "Excluir template?");
  EXPECT_EQ(
      dialog()->findChild<QLabel*>("dialogMessage")->text(),
      "O template \"Caixa\" deixará de aparecer na lista e não poderá ser usado para criar novas fichelas. "
      "Fichelas já criadas a partir dele continuam funcionando e imprimindo normalmente.");
  EXPECT_EQ(location(), "/start");  // the press did not open the card
  tapOutside();
  // Draining lets the closing and whatever the answer triggered run first. Checking the stored
  // flag at once could pass before a mistaken deletion had happened.
  testsupport::drainEvents();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_FALSE(deleted(caixa.id));

  QTest::mouseClick(card("Caixa")->deleteButton(), Qt::LeftButton);
  answer("Cancelar");
  testsupport::drainEvents();
  EXPECT_FALSE(deleted(caixa.id));

  QTest::mouseClick(card("Caixa")->deleteButton(), Qt::LeftButton);
  answer("Excluir");
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbarText() == "Template excluído."; }));
  EXPECT_TRUE(deleted(caixa.id));
  ASSERT_TRUE(showsNames({"Bolsa"}));
  // The remaining card must be the same widget as before, so dropping one row does not rebuild its
  // neighbours.
  EXPECT_EQ(card("Bolsa"), bolsaCard);
}

TEST_F(TemplatesListTest, DeletingATemplateThatIsGoneSaysSo) {
  workspaceId = activeWorkspace().workspace.id;
  const templates::LabelTemplate caixa = add("Caixa");
  open();
  ASSERT_TRUE(showsNames({"Caixa"}));
  QTest::mouseClick(card("Caixa")->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
  // Removes the document while the question is open, so the confirmation acts on a template that
  // existed when it was asked but is gone when it is answered.
  testsupport::run(backend.store->doc("templates/" + caixa.id).remove());
  answer("Excluir");
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbarText() == "Template não encontrado"; }));

  add("Bolsa");
  ASSERT_TRUE(showsNames({"Bolsa"}));
  // The deletion depends on reading the template, so a failed read is enough to make it fail. The
  // connection problem then has to appear as a sentence of its own, different from the one for a
  // missing template.
  backend.faults->fail(Op::Get, "templates", "unavailable", 1, "offline");
  QTest::mouseClick(card("Bolsa")->deleteButton(), Qt::LeftButton);
  answer("Excluir");
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return snackbarText() ==
           "Não foi possível excluir o template. Sem conexão com o servidor: verifique a rede e tente de "
           "novo.";
  }));
}

TEST_F(TemplatesListTest, AConfirmationAnsweredAfterTheScreenWentDoesNothing) {
  workspaceId = activeWorkspace().workspace.id;
  const templates::LabelTemplate caixa = add("Caixa");
  open();
  ASSERT_TRUE(showsNames({"Caixa"}));
  QTest::mouseClick(card("Caixa")->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
  // The dialog belongs to the window and outlives the screen, so it can still be answered. The
  // pointer is cleared because it no longer points to a live widget, and list must not be used
  // from here on.
  delete screen;
  screen = nullptr;
  answer("Excluir");
  testsupport::drainEvents();
  // Neither a deletion nor a message may follow: the handler has to notice that its screen is gone
  // before it does anything.
  EXPECT_FALSE(deleted(caixa.id));
  EXPECT_EQ(snackbarText(), "");
}

TEST_F(TemplatesListTest, DuplicatingCreatesACopyAtVersionOneAndOpensIt) {
  workspaceId = activeWorkspace().workspace.id;
  // Size and density differ from the usual ones, so a copy that fell back to default dimensions
  // would be noticed.
  const templates::LabelTemplate caixa = add("Caixa", {2.0, 3.0, 12});
  // Brings the source to version 2 with a line break added to the ZPL. The copy can then be
  // checked for two things: it takes the current text, not the first one, and it starts its own
  // count at 1.
  testsupport::run(repo.editTemplate(caixa.id, ana, "", kZpl + "\n", kVariables, {2.0, 3.0, 12}));
  open();
  // The card is tested for null first, because the list may still be loading when the condition is
  // polled.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return card("Caixa") && card("Caixa")->versionChip()->text() == "v2"; }));

  QTest::mouseClick(card("Caixa")->duplicateButton(), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->findChild<QLabel*>("dialogTitle")->text(), "Criar cópia do template?");
  EXPECT_EQ(dialog()->findChild<QLabel*>("dialogMessage")->text(),
            "Um novo template será criado com o mesmo ZPL e variáveis de \"Caixa\". "
            "Você poderá editar os campos antes de salvar.");
  tapOutside();
  testsupport::drainEvents();
  // Reads the store itself to show that dismissing the question created nothing.
  EXPECT_EQ(stored().size(), 1);

  QTest::mouseClick(card("Caixa")->duplicateButton(), Qt::LeftButton);
  answer("Criar cópia");
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbarText() == "Cópia criada."; }));
  const QList<templates::TemplateListItem> items = stored();
  // Stops here if the copy is missing, since the next line takes the second item. The list is
  // ordered by name, so the source comes first and its copy, with the longer name, second.
  ASSERT_EQ(items.size(), 2);
  const templates::TemplateListItem& copy = items[1];
  EXPECT_EQ(copy.template_.nome, "Caixa (cópia)");
  EXPECT_EQ(copy.template_.numeroVersaoAtual, 1);
  ASSERT_TRUE(copy.currentVersion);
  EXPECT_EQ(copy.currentVersion->zplRaw, kZpl + "\n");
  EXPECT_EQ(copy.currentVersion->variaveis, kVariables);
  EXPECT_EQ(copy.currentVersion->dimensions, (templates::LabelDimensions{2.0, 3.0, 12}));
  EXPECT_EQ(location(), "/templates/" + copy.template_.id);
  EXPECT_EQ(items[0].template_.numeroVersaoAtual, 2);  // the source is unchanged
}

// Three templates fail for three different reasons: a missing current version, a density that is
// not accepted, and a write that does not get through. Each needs its own message.
TEST_F(TemplatesListTest, ACopyThatCannotBeMadeSaysWhy) {
  workspaceId = activeWorkspace().workspace.id;
  const templates::LabelTemplate semVersao = add("Sem versão");
  const templates::LabelTemplate densa = add("Densa");
  add("Normal");
  setDoc("templates/" + semVersao.id, {{"versao_atual", "naoExiste"}});
  // Changes only the density of the stored version. A density of 10 is outside the accepted 6, 8
  // and 12, so reading the template works and creating the copy is what gets refused.
  setDoc("templates/" + densa.id + "/versions/" + densa.versaoAtual, {{"dpmm", 10}});
  open();
  // Waits until the cards reflect the values written directly to the store. Pressing earlier could
  // copy from an item without its version loaded and give a different message.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return card("Sem versão") && card("Sem versão")->countLabel()->text() == "0 variáveis" && card("Densa") &&
           card("Densa")->item().currentVersion &&
           card("Densa")->item().currentVersion->dimensions.dpmm == 10;
  }));

  QTest::mouseClick(card("Sem versão")->duplicateButton(), Qt::LeftButton);
  answer("Criar cópia");
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return snackbarText() == "Não foi possível ler os dados do template."; }));
  QTest::mouseClick(card("Densa")->duplicateButton(), Qt::LeftButton);
  answer("Criar cópia");
  ASSERT_TRUE(testsupport::waitUntil([&] { return snackbarText() == "Densidade deve ser 6, 8 ou 12 dpmm"; }));
  // Lets the template be read and makes the write fail, so the message is about the connection and
  // not about the template's data.
  backend.faults->fail(Op::Commit, "", "unavailable", 1, "offline");
  QTest::mouseClick(card("Normal")->duplicateButton(), Qt::LeftButton);
  answer("Criar cópia");
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return snackbarText() ==
           "Não foi possível criar a cópia. Sem conexão com o servidor: verifique a rede e tente de novo.";
  }));
  // Only the three originals are stored, and the location has not moved, so none of the failures
  // left a partial copy or opened one.
  EXPECT_EQ(stored().size(), 3);
  EXPECT_EQ(location(), "/start");
}

// Many templates: only the cards in view exist, the wheel brings each row into view with its own template,
// and the buttons of a card far down act on that card's template.
TEST_F(TemplatesListTest, ACardScrolledIntoViewShowsItsTemplateAndActsOnIt) {
  QList<templates::LabelTemplate> made;
  ASSERT_TRUE(openWithMany(40, &made));
  ASSERT_TRUE(testsupport::waitUntil([&] { return namesInView().value(0) == "T00"; }));
  expectCardsMatchRows();
  // Far fewer widgets than the 40 rows, counting hidden ones as well, which shows that cards are
  // reused rather than made for every row.
  EXPECT_LT(list->list()->viewport()->findChildren<TemplateCard*>().size(), 20);

  // Starts at a value the scroll bar does not have, so the first pass always runs. The loop ends
  // when a turn of the wheel no longer moves the list, which should be at its maximum.
  int before = -1;
  while (scrollBar()->value() != before) {
    before = scrollBar()->value();
    // Over the cards: a card passes the wheel on to the list.
    testsupport::wheel(list->list()->viewport(), -2);
    SCOPED_TRACE(scrollBar()->value());
    expectCardsMatchRows();
  }
  EXPECT_EQ(scrollBar()->value(), scrollBar()->maximum());
  ASSERT_EQ(namesInView().last(), "T39");
  // Repeated after the whole way down, because a card left behind at each step would only add up
  // by now.
  EXPECT_LT(list->list()->viewport()->findChildren<TemplateCard*>().size(), 20);

  // This widget may have served other rows on the way, so its texts and all three actions are
  // checked against T39 and the id stored for it.
  TemplateCard* last = list->cards().last();
  EXPECT_EQ(last->versionChip()->text(), "v1");
  EXPECT_EQ(last->countLabel()->text(), "2 variáveis");
  QTest::mouseClick(last->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_TRUE(dialog()->findChild<QLabel*>("dialogMessage")->text().contains("\"T39\""));
  answer("Cancelar");
  ASSERT_TRUE(testsupport::waitUntil([&] { return dialog() == nullptr; }));
  QTest::mouseClick(last->historyButton(), Qt::LeftButton);
  EXPECT_EQ(location(), "/templates/" + made[39].id + "/history");
  QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(location(), "/templates/" + made[39].id);

  // Back to the top: the first card is T00's again.
  while (scrollBar()->value() > 0) testsupport::wheel(list->list()->viewport(), 3);
  expectCardsMatchRows();
  EXPECT_EQ(namesInView().first(), "T00");
  QTest::mouseClick(list->cards().first(), Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(location(), "/templates/" + made[0].id);
}

// Live changes while the list is scrolled halfway: the scroll stays, a renamed template's card is the same
// widget with the new name, a removed one's row closes up, and an empty list gives way to a new template.
TEST_F(TemplatesListTest, LiveChangesWhileScrolledKeepTheScrollAndTheCards) {
  QList<templates::LabelTemplate> made;
  ASSERT_TRUE(openWithMany(40, &made));
  scrollBar()->setValue(scrollBar()->maximum() / 2);
  const int scrolled = scrollBar()->value();
  // The cards are placed for the new position only once events have run, so cards() is not read
  // before that.
  testsupport::drainEvents();
  expectCardsMatchRows();
  TemplateCard* middle = list->cards()[2];
  const QString middleName = middle->nameLabel()->fullText();
  // The digits after the T are the index into made, so T17 leads to made[17].
  const templates::LabelTemplate& renamed = made[middleName.mid(1).toInt()];

  // With its old name as the start of the new one, the template keeps its place in the order: T17
  // followed by a suffix still sorts before T18. The card can therefore be expected at the same
  // position.
  testsupport::run(repo.editTemplate(renamed.id, ana, middleName + " renomeado", kZpl, kVariables, {}));
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return middle->nameLabel()->fullText() == middleName + " renomeado"; }));
  EXPECT_EQ(middle->versionChip()->text(), "v2");
  EXPECT_EQ(list->cards()[2], middle);
  EXPECT_EQ(scrollBar()->value(), scrolled);
  expectCardsMatchRows();

  // One above the view and one in it go; the scroll stays and the rows close up.
  const QStringList inViewBefore = namesInView();
  const QString firstInView = inViewBefore.first();
  testsupport::run(repo.deleteTemplate(made[0].id, ana));
  // The first card in view was not the renamed one, so its name still ends in digits and converts
  // to the right index.
  testsupport::run(repo.deleteTemplate(made[firstInView.mid(1).toInt()].id, ana));
  ASSERT_TRUE(testsupport::waitUntil([&] { return list->list()->items().size() == 38; }));
  EXPECT_EQ(scrollBar()->value(), scrolled);
  EXPECT_FALSE(namesInView().contains(firstInView));
  // Removing one row above moves the rest up by one, and removing the top row itself moves them by
  // another. With the scroll unchanged and T10 on top, index 10 then holds T12, the third name
  // seen before.
  EXPECT_EQ(namesInView().first(), inViewBefore[2]);
  expectCardsMatchRows();

  // All gone: the placeholder; a new template: one card at the top.
  for (const templates::LabelTemplate& t : made) {
    // Skips the two that are already deleted. The names in made are the original ones, so the
    // renamed template is not skipped and is deleted by its id.
    if (t.id != made[0].id && t.nome != firstInView) testsupport::run(repo.deleteTemplate(t.id, ana));
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return list->states()->currentWidget() == list->placeholder(); }));
  EXPECT_EQ(list->placeholder()->title(), "Nenhum template ainda.");
  EXPECT_TRUE(list->cards().isEmpty());
  add("Novo");
  ASSERT_TRUE(showsNames({"Novo"}));
  EXPECT_EQ(list->states()->currentWidget(), list->list());
  // The scroll position reached with many rows must not be kept for a list of one, or the new card
  // would lie outside the view.
  EXPECT_EQ(scrollBar()->value(), 0);
  EXPECT_EQ(list->cards().first()->y(), 24);
  EXPECT_TRUE(list->cards().first()->isVisible());
}

// Tab walks the buttons card by card in list order, past the cards in view, and out of the list at its end;
// Shift+Tab walks back.
TEST_F(TemplatesListTest, TabWalksTheCardsInListOrderAndScrollsThemIntoView) {
  ASSERT_TRUE(openWithMany(20));
  ASSERT_TRUE(activate());
  list->newButton()->setFocus(Qt::TabFocusReason);

  // Forward from the button above the list: the list itself (its keys scroll it), then every card and its
  // three buttons, T00 to T19.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), list->list());
  const QStringList tooltips = {"Histórico de versões", "Duplicar", "Excluir"};
  // Every row takes four stops, the card and its three buttons, which makes 80 presses for 20
  // rows.
  for (int row = 0; row < 20; ++row) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Yields null if the focus went to something other than a card, so the assertion stops the
    // walk before the name is read.
    auto* focusedCard = qobject_cast<TemplateCard*>(QApplication::focusWidget());
    ASSERT_NE(focusedCard, nullptr) << row;
    EXPECT_EQ(focusedCard->nameLabel()->fullText(), numbered(row));
    EXPECT_TRUE(list->list()->viewport()->rect().contains(focusedCard->geometry())) << row;
    for (const QString& tooltip : tooltips) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      // A button is a direct child of its card, so the parent tells which row the focused button
      // belongs to.
      auto* card = qobject_cast<TemplateCard*>(focus->parentWidget());
      ASSERT_NE(card, nullptr) << row;
      EXPECT_EQ(card->nameLabel()->fullText(), numbered(row));
      EXPECT_EQ(focus->toolTip(), tooltip);
      // The focused card is wholly in view.
      EXPECT_TRUE(list->list()->viewport()->rect().contains(card->geometry())) << row;
    }
  }
  EXPECT_EQ(scrollBar()->value(), scrollBar()->maximum());
  // Past the last card the focus leaves the list.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(list->list()->isAncestorOf(QApplication::focusWidget()));

  // Back into the list and up again, card by card.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  // Five rows from the end are enough here, and the buttons come in reverse order before the card
  // itself.
  for (int row = 19; row >= 15; --row) {
    for (qsizetype b = tooltips.size() - 1; b >= 0; --b) {
      QWidget* focus = QApplication::focusWidget();
      auto* card = qobject_cast<TemplateCard*>(focus->parentWidget());
      ASSERT_NE(card, nullptr) << row;
      EXPECT_EQ(card->nameLabel()->fullText(), numbered(row));
      EXPECT_EQ(focus->toolTip(), tooltips[b]);
      QTest::keyClick(focus, Qt::Key_Backtab);
    }
    auto* focusedCard = qobject_cast<TemplateCard*>(QApplication::focusWidget());
    ASSERT_NE(focusedCard, nullptr) << row;
    EXPECT_EQ(focusedCard->nameLabel()->fullText(), numbered(row));
    QTest::keyClick(focusedCard, Qt::Key_Backtab);
  }
}

// A card opens from the keyboard: Tab reaches it (drawn with a ring), Return, Enter or Space open its
// template in the editor.
TEST_F(TemplatesListTest, ACardOpensFromTheKeyboard) {
  ASSERT_TRUE(openWithMany(3));
  ASSERT_TRUE(activate());
  list->list()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list->list(), Qt::Key_Tab);
  // Three of these presses pass the buttons and the fourth reaches the card of T01.
  for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // past T00's buttons
  auto* second = qobject_cast<TemplateCard*>(QApplication::focusWidget());
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->nameLabel()->fullText(), numbered(1));
  const QImage focused = second->grab().toImage();
  second->clearFocus();
  // The card is drawn once with and once without the focus, and the two pictures must differ,
  // whatever the ring looks like.
  EXPECT_NE(second->grab().toImage(), focused) << "the focus shows";

  // One key for each row, so each press has to lead to a different template and an unchanged
  // location cannot pass as a success.
  const int keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    TemplateCard* c = card(numbered(row));
    ASSERT_NE(c, nullptr);
    c->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c, Qt::Key(keys[row]));
    EXPECT_EQ(location(), "/templates/" + c->item().template_.id);
  }
}

// The card holding the focus scrolls out of view and serves another row: the focus does not stay on its
// button, where a key would act on another template, but goes to the list, which the keys scroll.
TEST_F(TemplatesListTest, AFocusedCardScrolledAwayLeavesTheFocusOnTheList) {
  ASSERT_TRUE(openWithMany(30));
  ASSERT_TRUE(activate());
  list->list()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list->list(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list->cards().first());
  // Moves on from the card to its first button, because the focus has to be taken off a child of
  // the card as well as off the card itself.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list->cards().first()->historyButton());

  while (scrollBar()->value() < scrollBar()->maximum()) testsupport::wheel(list->list()->viewport(), -3);
  expectCardsMatchRows();
  EXPECT_EQ(namesInView().last(), "T29");
  EXPECT_EQ(QApplication::focusWidget(), list->list());
  // The keys show that the list really reacts to them and does not just hold the focus. The limit
  // of 100 ends the loop if they have no effect, so the check below fails instead of the test
  // hanging.
  for (int i = 0; i < 100 && scrollBar()->value() > 0; ++i) QTest::keyClick(list->list(), Qt::Key_PageUp);
  EXPECT_EQ(scrollBar()->value(), 0);
  expectCardsMatchRows();
}

TEST_F(TemplatesListTest, Screenshot) {
  workspaceId = activeWorkspace().workspace.id;
  add("Caixa de transporte");
  const templates::LabelTemplate preco =
      createTemplate(workspaceId, "Etiqueta de preço", "^XA^FD{{preco}}^FS^XZ",
                     {templates::TemplateVariable::create("preco", templates::VariableType::numero)}, {});
  // Saving the same content again still makes a new version, so this card shows v2 beside the
  // others at v1.
  testsupport::run(
      repo.editTemplate(preco.id, ana, "", "^XA^FD{{preco}}^FS^XZ",
                        {templates::TemplateVariable::create("preco", templates::VariableType::numero)}, {}));
  createTemplate(workspaceId, "Patrimônio", "^XA^FD{{codigo}}^FS^FD{{setor}}^FS^FD{{data}}^FS^XZ",
                 {templates::TemplateVariable::create("codigo", templates::VariableType::codigo),
                  templates::TemplateVariable::create("setor"),
                  templates::TemplateVariable::create("data", templates::VariableType::dataHora)},
                 {});
  open();
  ASSERT_TRUE(showsNames({"Caixa de transporte", "Etiqueta de preço", "Patrimônio"}));
  // Takes the focus off the buttons and cards so that no focus ring appears in the picture.
  list->setFocusPolicy(Qt::ClickFocus);
  list->setFocus();
  testsupport::drainEvents();
  testsupport::saveScreenshot(&window, "templates_list");
}

}  // namespace
