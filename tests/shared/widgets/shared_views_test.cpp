/*
 * Builds the shared widgets in windows of known size, drives them with simulated clicks, keys and
 * clock steps, and checks geometry, painted pixels, focus and answers. The tests drain the event
 * loop after showing or changing a window, so that layout, focus and deferred deletion settle
 * before they are read. Snackbar tests install a host with a fake scheduler and step the time by
 * hand. Confirmation tests start a task, act on the overlay found through the window, and then run
 * the task to collect the answer.
 */
#include <algorithm>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <optional>

#include "app/shell/app_shell.h"
#include "platform/time/scheduler.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/brand_logo.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/external_link_button.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"
#include "support/test_support.h"

namespace {

using theme::AppTheme;
using widgets::Chip;
using widgets::ModalOverlay;
using widgets::showConfirmationDialog;
using widgets::showSnackbar;
using widgets::SnackbarHost;
using widgets::StateStack;

// Gives the whole application the registered fonts and the light theme before each test, so checks
// of colours, font sizes and wrapped lines do not depend on which test ran earlier.
class SharedViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theme::AppTypography::registerFonts();
    AppTheme::light().applyTo(*qApp);
  }
};

// Compares the colour channels and leaves alpha out; the transparent corner of the logo is
// therefore checked with qAlpha instead.
bool sameRgb(QRgb a, QRgb b) { return qRed(a) == qRed(b) && qGreen(a) == qGreen(b) && qBlue(a) == qBlue(b); }

TEST_F(SharedViewsTest, BrandLogoDrawsInItsVariantColourWithTheAccentSquare) {
  for (const bool light : {true, false}) {
    SCOPED_TRACE(light ? "light" : "dark");
    widgets::BrandLogo logo(56, light);
    // The points below are for a 56 pixel logo at a device pixel ratio of 1. The grabbed image is
    // addressed in device pixels, so at another ratio the same coordinates would fall on other
    // parts of the drawing.
    const QImage image = logo.grab().toImage();
    const QRgb expected = light ? AppTheme::paper : AppTheme::ink;
    EXPECT_TRUE(sameRgb(image.pixel(17, 33), AppTheme::accent));  // the small square at the left
    EXPECT_TRUE(sameRgb(image.pixel(27, 33), expected));          // the second square
    EXPECT_TRUE(sameRgb(image.pixel(22, 41), expected));          // the bar under them
    EXPECT_TRUE(sameRgb(image.pixel(20, 8), expected));           // the sheet's top edge
    EXPECT_TRUE(sameRgb(image.pixel(50, 35), expected));          // its right edge
    EXPECT_EQ(qAlpha(image.pixel(44, 12)), 0);                    // outside the folded corner
  }
  // Scaled: a 24 square keeps the proportions.
  widgets::BrandLogo small(24, true);
  EXPECT_EQ(small.size(), QSize(24, 24));
  // The accent point (17, 33) of the 56 logo scaled by 24/56 is about (7.3, 14.1), hence (7, 14).
  EXPECT_TRUE(sameRgb(small.grab().toImage().pixel(7, 14), AppTheme::accent));
}

TEST_F(SharedViewsTest, PlaceholderShowsTheSubtitleOnlyWhenGiven) {
  widgets::PlaceholderSection alone(QStringLiteral("Nada aqui."));
  EXPECT_EQ(alone.title(), QStringLiteral("Nada aqui."));
  EXPECT_FALSE(alone.subtitle().has_value());
  // This widget is not shown, so isVisible would be false whatever the subtitle's state. isHidden
  // tells whether the label itself is hidden.
  EXPECT_TRUE(alone.findChild<QLabel*>(QStringLiteral("placeholderSubtitle"))->isHidden());

  widgets::PlaceholderSection both(QStringLiteral("Falhou."), QStringLiteral("detalhe"));
  both.resize(1000, 400);
  both.show();
  testsupport::drainEvents();
  auto* subtitle = both.findChild<QLabel*>(QStringLiteral("placeholderSubtitle"));
  EXPECT_TRUE(subtitle->isVisible());
  EXPECT_EQ(subtitle->text(), QStringLiteral("detalhe"));
  EXPECT_EQ(subtitle->font().pixelSize(), 12);
  EXPECT_LE(subtitle->parentWidget()->width(), widgets::PlaceholderSection::maxWidth);
  // Centred horizontally.
  const QRect block = subtitle->parentWidget()->geometry();
  // The tolerance absorbs integer rounding, both in the layout and in QRect::center.
  EXPECT_NEAR(block.center().x(), both.width() / 2, 2);
}

TEST_F(SharedViewsTest, ShellPageShowsTitleSubtitleActionsInOrderAndTheBodyBelow) {
  auto* first = new QPushButton(QStringLiteral("A"));
  auto* second = new QPushButton(QStringLiteral("B"));
  auto* body = new QLabel(QStringLiteral("corpo"));
  widgets::ShellPage page(QStringLiteral("Membros"), QStringLiteral("Galpão"), body, {first, second});
  page.resize(800, 400);
  page.show();
  testsupport::drainEvents();
  EXPECT_EQ(page.topbar()->title(), QStringLiteral("Membros"));
  EXPECT_EQ(page.topbar()->subtitle(), QStringLiteral("Galpão"));
  EXPECT_LT(first->geometry().x(), second->geometry().x());
  EXPECT_GT(first->geometry().x(), page.width() / 2);
  EXPECT_GE(body->geometry().top(), page.topbar()->geometry().bottom());
  EXPECT_EQ(body->width(), page.width());
  auto* title = page.topbar()->findChild<QLabel*>(QStringLiteral("topbarTitle"));
  EXPECT_EQ(title->font().pixelSize(), 20);
  EXPECT_EQ(title->font().weight(), QFont::Medium);

  const QImage image = page.grab().toImage();
  // QRect::bottom is the last row inside the rectangle, not the one after it. The line is thus the
  // rows barBottom and barBottom - 1, and barBottom - 2 is already the bar's background.
  const int barBottom = page.topbar()->geometry().bottom();
  EXPECT_TRUE(sameRgb(image.pixel(5, barBottom), AppTheme::line));
  EXPECT_TRUE(sameRgb(image.pixel(5, barBottom - 1), AppTheme::line));
  EXPECT_TRUE(sameRgb(image.pixel(5, barBottom - 2), AppTheme::paper));

  // An empty subtitle takes no space.
  page.topbar()->setSubtitle(QString());
  EXPECT_TRUE(page.topbar()->findChild<QLabel*>(QStringLiteral("topbarSubtitle"))->isHidden());
}

// Empty lists show the whole message: every line of the title and of the subtitle gets its height, and a
// message that fits in the block's width is not wrapped.
TEST_F(SharedViewsTest, PlaceholderShowsEveryLineOfItsTexts) {
  const QString longTitle = QStringLiteral(
      "Nenhuma fichela neste workspace ainda, nem em qualquer outra pasta que possa ser escolhida agora.");
  const QString longSubtitle = QStringLiteral(
      "Crie uma fichela a partir de um template para imprimir: escolha o template, dê um nome à fichela e "
      "preencha os valores de cada variável.");
  for (const int width : {1060, 740, 400}) {
    SCOPED_TRACE(width);
    QWidget window;
    window.resize(width, 500);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty widget serves as the list, since only the placeholder is examined here.
    auto* stack = new StateStack(new QWidget);
    layout->addWidget(stack);
    window.show();
    stack->showPlaceholder(longTitle, longSubtitle);
    testsupport::drainEvents();
    for (const char* name : {"placeholderTitle", "placeholderSubtitle"}) {
      SCOPED_TRACE(name);
      auto* label = stack->findChild<QLabel*>(QLatin1String(name));
      ASSERT_TRUE(label->isVisible());
      // heightForWidth is what the wrapped text needs at the width the label really got; a smaller
      // height would cut lines off.
      EXPECT_GE(label->height(), label->heightForWidth(label->width()));
      EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());  // both texts need two lines
    }
    // The same stack now gets short texts, so height left over from the long ones would show up as
    // a second line.
    stack->showPlaceholder(QStringLiteral("Nenhum template ainda."),
                           QStringLiteral("Crie um template ZPL para reutilizar em fichelas."));
    testsupport::drainEvents();
    auto* subtitle = stack->findChild<QLabel*>(QStringLiteral("placeholderSubtitle"));
    EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
    EXPECT_LT(subtitle->height(), 2 * subtitle->fontMetrics().lineSpacing());  // one line is enough
  }
}

// An inline list in a panel: one state at a time, and the stack only as tall as the state shown, so the
// panel shrinks to a ring or a message line and grows with its rows. The two messages differ in colour only.
TEST_F(SharedViewsTest, InlineStatesShowOneAtATimeAsTallAsTheStateShown) {
  QWidget panel;
  panel.resize(400, 600);
  auto* column = new QVBoxLayout(&panel);
  column->setContentsMargins(0, 0, 0, 0);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // Four rows of 50 with no margins or spacing give the list a height of exactly 200, which is
  // checked once it is shown.
  for (int i = 0; i < 4; ++i) {
    auto* row = new QWidget;
    row->setFixedHeight(50);
    rows->addWidget(row);
  }
  auto* stack = new StateStack(list, StateStack::Style::Inline);
  stack->message()->setWordWrap(true);
  column->addWidget(stack);
  // Takes up the panel's spare height. Without it the stack could be stretched towards the panel's
  // 600 and its height would say nothing about the state shown.
  column->addStretch(1);
  panel.show();
  testsupport::drainEvents();

  // Collects each state that is visible at the moment, so comparing with a one-element list proves
  // both that the expected state is shown and that the other two are not.
  const auto shown = [&] {
    QStringList out;
    if (stack->loadingPage()->isVisible()) out << "ring";
    if (stack->message()->isVisible()) out << stack->message()->text();
    if (list->isVisible()) out << "list";
    return out;
  };
  // The inline style has a message label and no placeholder block. The default style is the
  // reverse, with a null message().
  EXPECT_EQ(stack->placeholder(), nullptr);
  EXPECT_EQ(stack->view(), StateStack::View::Loading);
  EXPECT_EQ(shown(), QStringList({"ring"}));
  EXPECT_EQ(stack->height(), 28);

  stack->showList();
  testsupport::drainEvents();
  EXPECT_EQ(stack->view(), StateStack::View::List);
  EXPECT_EQ(shown(), QStringList({"list"}));
  EXPECT_EQ(stack->height(), 200);

  stack->showPlaceholder(QStringLiteral("Nenhum membro encontrado."));
  testsupport::drainEvents();
  EXPECT_EQ(stack->view(), StateStack::View::Placeholder);
  EXPECT_EQ(shown(), QStringList({"Nenhum membro encontrado."}));
  // The message wraps, so its expected height is computed from the stack's current width rather
  // than fixed like the ring's 28.
  EXPECT_EQ(stack->height(), stack->message()->heightForWidth(stack->width()));
  EXPECT_EQ(stack->message()->palette().color(QPalette::WindowText), AppTheme::color(AppTheme::muted));

  stack->showLoading();
  testsupport::drainEvents();
  EXPECT_EQ(shown(), QStringList({"ring"}));
  EXPECT_EQ(stack->height(), 28);

  stack->showFailure(QStringLiteral("Não foi possível carregar membros."));
  testsupport::drainEvents();
  EXPECT_EQ(stack->view(), StateStack::View::Placeholder);
  EXPECT_EQ(shown(), QStringList({"Não foi possível carregar membros."}));
  EXPECT_EQ(stack->message()->palette().color(QPalette::WindowText), AppTheme::color(AppTheme::error));
}

// A whole page shows a failure as it shows an empty list: in the placeholder block.
TEST_F(SharedViewsTest, APageShowsAFailureInItsPlaceholder) {
  StateStack stack(new QWidget);
  EXPECT_EQ(stack.message(), nullptr);
  stack.showFailure(QStringLiteral("Não foi possível carregar versões."), QStringLiteral("Sem rede."));
  EXPECT_EQ(stack.view(), StateStack::View::Placeholder);
  // The stack is never shown in this test, so the current page is compared directly instead of
  // asking for visibility.
  EXPECT_EQ(stack.currentWidget(), stack.placeholder());
  EXPECT_EQ(stack.placeholder()->title(), QStringLiteral("Não foi possível carregar versões."));
  EXPECT_EQ(stack.placeholder()->subtitle(), std::optional<QString>(QStringLiteral("Sem rede.")));
  stack.showList();
  EXPECT_EQ(stack.view(), StateStack::View::List);
}

// The lines of a label as it lays them out: its explicit line breaks, and its own wrapping when it wraps.
QStringList shownLines(QLabel* label) {
  QString text = label->text();
  // QTextLayout breaks at the Unicode line separator, not at '\n'. Both are one character long, so
  // the positions used to cut the text below stay the same.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, label->font());
  QTextOption option;
  option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set before the line's start and length are read, because setting it is
    // what decides how much text the line takes.
    line.setLineWidth(label->contentsRect().width());
    // A wrapped line keeps the space it was broken at. Trimming it lets callers rejoin the lines
    // with single spaces and compare the result with the message.
    lines << text.mid(line.textStart(), line.textLength()).trimmed().remove(QChar::LineSeparator);
  }
  layout.endLayout();
  return lines;
}

TEST_F(SharedViewsTest, SnackbarBreaksLinesAtSpacesOnly) {
  timekit::FakeClock clock;
  // Declared before the windows, so the scheduler outlives each host installed with it. Nothing
  // advances the clock here, so the message cannot expire while events are drained.
  timekit::FakeScheduler scheduler(clock);
  const QString message = QStringLiteral("Identificador USB inválido. Use 0x0A5F:0x0120");
  // 86 widths in steps of 4 move the wrapping point gradually through the message, so some of them
  // would split the identifier if breaks inside a word were allowed.
  for (int width = 300; width <= 640; width += 4) {
    SCOPED_TRACE(width);
    QWidget window;
    window.resize(width, 400);
    SnackbarHost* host = SnackbarHost::install(&window, scheduler);
    window.show();
    showSnackbar(&window, message);
    testsupport::drainEvents();
    EXPECT_EQ(host->currentMessage(), message);
    const QStringList lines = shownLines(host->findChild<QLabel*>(QStringLiteral("snackbarText")));
    // A break inside the identifier would gain a space when rejoined, for example "0x0A5F:
    // 0x0120", and no longer match. The check after this one also wants the identifier whole at
    // the end of a line.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), message);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
      return line.endsWith(QStringLiteral("0x0A5F:0x0120"));
    })) << lines.join(QStringLiteral(" | ")).toStdString();
  }
}

// A message never covers the buttons a user needs next: with a button where it would go, it goes elsewhere.
TEST_F(SharedViewsTest, SnackbarStaysClearOfTheControlsUnderIt) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  QWidget window;
  window.resize(900, 600);
  SnackbarHost* host = SnackbarHost::install(&window, scheduler);
  auto* save = new QPushButton(QStringLiteral("Salvar"), &window);
  // Together with the button at the top this blocks both obvious places: each covers x 350 to 549
  // around the centre at 450, so simply swapping the bottom for the top would still hit a control.
  save->setGeometry(350, 520, 200, 44);  // across the bottom centre
  auto* history = new QPushButton(QStringLiteral("Histórico de versões"), &window);
  history->setGeometry(350, 20, 200, 44);  // across the top centre
  window.show();
  testsupport::drainEvents();
  showSnackbar(&window, QStringLiteral("Nova versão salva."));
  testsupport::drainEvents();
  EXPECT_FALSE(host->geometry().intersects(save->geometry()));
  EXPECT_FALSE(host->geometry().intersects(history->geometry()));
  // Leaving the window would also avoid both buttons, so the message is required to stay fully
  // inside it.
  EXPECT_TRUE(window.rect().contains(host->geometry()));
}

// The same under a card drawn with a drop shadow (the fichela overlay), where the toolkit reports no visible
// region for the card's buttons under X11 (seen through the real window; the offscreen platform reports
// one): the message still rises above the button at the bottom centre.
TEST_F(SharedViewsTest, SnackbarStaysClearOfAButtonOnAShadowedCard) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  QWidget window;
  window.resize(900, 600);
  SnackbarHost* host = SnackbarHost::install(&window, scheduler);
  auto* card = new QWidget(&window);
  card->setGeometry(50, 40, 800, 560);
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(24);
  card->setGraphicsEffect(shadow);
  auto* print = new QPushButton(QStringLiteral("Imprimir 1 fichela(s)"), card);
  print->setGeometry(100, 500, 600, 44);  // across the bottom centre of the window
  window.show();
  testsupport::drainEvents();
  showSnackbar(&window, QStringLiteral("Preencha {{nome}}"));
  testsupport::drainEvents();
  // The button's geometry is relative to the card, while the host's is compared in window
  // coordinates. Mapping gives (50 + 100, 40 + 500) = (150, 540) with a size of 600 by 44.
  const QRect button(print->mapTo(&window, QPoint(0, 0)), print->size());
  EXPECT_FALSE(host->geometry().intersects(button));
  // The centre stays at half of 900, so the message avoided the button by moving vertically and
  // not sideways.
  EXPECT_NEAR(host->geometry().center().x(), 450, 2);
}

TEST_F(SharedViewsTest, SnackbarShowsEachMessageForFourSeconds) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  QWidget window;
  window.resize(800, 600);
  SnackbarHost* host = SnackbarHost::install(&window, scheduler);
  window.show();

  auto* child = new QLabel(&window);
  // Any widget inside the window will do as the starting point: the host is found from the child,
  // and of(child) returns the same one.
  showSnackbar(child, QStringLiteral("Primeira"));
  EXPECT_EQ(host->currentMessage(), QStringLiteral("Primeira"));
  EXPECT_EQ(SnackbarHost::of(child), host);
  // Near the bottom, centred.
  EXPECT_NEAR(host->geometry().center().x(), 400, 2);
  EXPECT_GT(host->geometry().top(), 500);

  // Checks both sides of the limit: at 3999 ms the message is still there, and the next
  // millisecond removes it.
  scheduler.advance(std::chrono::milliseconds(3999));
  EXPECT_EQ(host->currentMessage(), QStringLiteral("Primeira"));
  scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(host->currentMessage(), QString());

  // A new message replaces the one on screen and gets its own four seconds.
  showSnackbar(child, QStringLiteral("A"));
  scheduler.advance(std::chrono::milliseconds(3000));
  showSnackbar(child, QStringLiteral("B"));
  // This is 6000 ms after "A" but only 3000 ms after "B". Had the timer of "A" survived the
  // replacement, it would have cleared "B" 1000 ms after it appeared.
  scheduler.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(host->currentMessage(), QStringLiteral("B"));
  scheduler.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(host->currentMessage(), QString());
}

TEST_F(SharedViewsTest, ConfirmationDialogAnswersYesOnlyForTheConfirmButton) {
  enum class Answer { Confirm, Cancel, Outside, Escape };
  const struct {
    Answer answer;
    bool expected;
  } cases[] = {
      {Answer::Confirm, true}, {Answer::Cancel, false}, {Answer::Outside, false}, {Answer::Escape, false}};
  for (const auto& c : cases) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    // The call runs up to its first wait before returning, so the overlay already exists on the
    // next line. The task must be kept, as it carries the answer.
    auto task = showConfirmationDialog(
        &window, {QStringLiteral("Remover membro"), QStringLiteral("O membro perderá acesso imediatamente."),
                  QStringLiteral("Remover"), true});
    ModalOverlay* overlay = ModalOverlay::current(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
              QStringLiteral("Remover membro"));
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
    // The buttons are told apart by their text. The confirm button has the label passed in, while
    // "Cancelar" comes from the dialog itself.
    for (auto* b : overlay->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("Remover")) confirm = b;
      if (b->text() == QStringLiteral("Cancelar")) cancel = b;
    }
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(confirm->property("variant").toString(), QStringLiteral("danger"));
    switch (c.answer) {
      case Answer::Confirm:
        QTest::mouseClick(confirm, Qt::LeftButton);
        break;
      case Answer::Cancel:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
      case Answer::Outside:
        // The point (10, 10) lies in the corner of the overlay, far from the centred panel, so the
        // click lands on the barrier.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
        break;
      case Answer::Escape:
        QTest::keyClick(overlay, Qt::Key_Escape);
        break;
    }
    // The answer was given while the task was suspended; running it now only collects the result.
    // The events are drained afterwards so that the overlay is gone when current() is asked again.
    EXPECT_EQ(testsupport::run(std::move(task)), c.expected);
    testsupport::drainEvents();
    EXPECT_EQ(ModalOverlay::current(&window), nullptr);
  }
}

// The keyboard reaches both buttons: the focus starts on "Cancelar" for a deletion (on the confirm button
// otherwise), Tab and Shift+Tab go round the two, Enter and Space answer the focused one, Escape cancels.
TEST_F(SharedViewsTest, ConfirmationDialogAnswersTheKeyboard) {
  const struct {
    bool destructive;
    QList<int> keys;  // pressed in turn on the focused widget
    bool expected;
  } cases[] = {
      {true, {Qt::Key_Return}, false},
      {true, {Qt::Key_Enter}, false},
      {true, {Qt::Key_Space}, false},
      {true, {Qt::Key_Tab, Qt::Key_Return}, true},
      {true, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, false},
      {true, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, false},
      {true, {Qt::Key_Backtab, Qt::Key_Return}, true},
      {true, {Qt::Key_Tab, Qt::Key_Escape}, false},
      {false, {Qt::Key_Return}, true},
      {false, {Qt::Key_Tab, Qt::Key_Return}, false},
      {false, {Qt::Key_Escape}, false},
  };
  // With a deletion and the keys Tab, Tab, Return, the focus goes from "Cancelar" to "Excluir" and
  // back to "Cancelar", so the answer is false. One Tab less stops at "Excluir" and gives true.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.destructive << " " << c.keys.size() << " " << c.keys.value(0));
    QWidget window;
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit);  // a field behind the dialog, in the window's Tab order
    layout->addWidget(new QPushButton(QStringLiteral("Atrás")));
    window.show();
    window.activateWindow();
    // QApplication::focusWidget reports a widget only for an active window, so the focus checks
    // depend on activation having completed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString confirmLabel = c.destructive ? QStringLiteral("Excluir") : QStringLiteral("Criar cópia");
    auto task = showConfirmationDialog(&window, {QStringLiteral("?"), QStringLiteral("."), confirmLabel,
                                                 c.destructive});
    testsupport::drainEvents();
    ModalOverlay* overlay = ModalOverlay::current(&window);
    ASSERT_NE(overlay, nullptr);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), c.destructive ? QStringLiteral("Cancelar") : confirmLabel);
    for (const int key : c.keys) {
      // Read anew for each key because the previous one may have moved the focus. The panel check
      // then proves that Tab never reached the field or the button behind the dialog.
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr);
      EXPECT_TRUE(overlay->panel()->isAncestorOf(target));
      // A keyboard produces Backtab with Shift held, so the simulated key carries the same
      // modifier.
      const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
      QTest::keyClick(target, Qt::Key(key), modifiers);
      testsupport::drainEvents();
    }
    EXPECT_EQ(testsupport::run(std::move(task)), c.expected);
  }
}

// A confirmation opened by a double click on the control that asks for it (a bin): the second click lands on
// the barrier over that control; the dialog stays with its button focused, and Enter answers it.
TEST_F(SharedViewsTest, AConfirmationOpenedByADoubleClickHasItsButtonFocusedAndAnswersEnter) {
  QWidget window;
  window.resize(900, 600);
  auto* layout = new QVBoxLayout(&window);
  auto* bin = new QToolButton;
  bin->setText(QStringLiteral("Excluir"));
  layout->addWidget(bin, 0, Qt::AlignTop | Qt::AlignRight);
  // Empty until the first click. The handler tests it so that a further clicked signal cannot open
  // a second dialog or replace a task that is still waiting.
  std::optional<QCoro::Task<bool>> task;
  QObject::connect(bin, &QToolButton::clicked, &window, [&] {
    if (!task)
      task.emplace(showConfirmationDialog(&window, {QStringLiteral("Excluir template?"), QStringLiteral("."),
                                                    QStringLiteral("Excluir"), true}));
  });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Sent to the native window rather than to the button, so Qt routes each press to whatever lies
  // under that point. The second one therefore meets the barrier, which a click sent straight to
  // the bin would bypass.
  QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, bin->mapTo(&window, bin->rect().center()));
  testsupport::drainEvents();
  ModalOverlay* overlay = ModalOverlay::current(&window);
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(task.has_value());
  auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
  ASSERT_NE(focused, nullptr) << "the focus is on no button";
  EXPECT_EQ(focused->text(), QStringLiteral("Cancelar"));
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_FALSE(testsupport::run(std::move(*task)));
  testsupport::drainEvents();
  EXPECT_EQ(ModalOverlay::current(&window), nullptr);
}

TEST_F(SharedViewsTest, KeyboardFocusStaysInsideAnOpenDialog) {
  QWidget window;
  window.resize(900, 600);
  auto* layout = new QVBoxLayout(&window);
  auto* behind = new QLineEdit;
  layout->addWidget(behind);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Gives the field the focus before the dialog opens, so there is a known place for it to return
  // to at the end.
  behind->setFocus(Qt::MouseFocusReason);
  auto task =
      showConfirmationDialog(&window, {QStringLiteral("?"), QStringLiteral("."), QStringLiteral("Ok")});
  testsupport::drainEvents();
  // Asks for the focus directly, without going through the dialog's Tab handling, so the overlay
  // has to take it back by itself.
  behind->setFocus(Qt::TabFocusReason);
  testsupport::drainEvents();
  EXPECT_FALSE(behind->hasFocus());
  ModalOverlay* overlay = ModalOverlay::current(&window);
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->panel()->isAncestorOf(QApplication::focusWidget()));
  overlay->finish(ModalOverlay::Rejected);
  EXPECT_FALSE(testsupport::run(std::move(task)));
  // Closed, the dialog gives the focus back to where it was when it opened.
  EXPECT_TRUE(behind->hasFocus());
}

TEST_F(SharedViewsTest, AnOverlayWhoseWindowCloseAnswersNo) {
  // Held by pointer so that the window can be destroyed while the task is still waiting.
  auto window = std::make_unique<QWidget>();
  window->resize(600, 400);
  auto task =
      showConfirmationDialog(window.get(), {QStringLiteral("?"), QStringLiteral("."), QStringLiteral("Ok")});
  // Destroys the window with the dialog open. The waiting task must still finish, and with false;
  // otherwise the run below would not return.
  window.reset();
  EXPECT_FALSE(testsupport::run(std::move(task)));
}

// A view's event may be what removes the view (a tapped chip whose tag goes, a link that navigates away):
// the callback runs to its end and nothing of the view is touched afterwards.
TEST_F(SharedViewsTest, AViewMayBeDeletedByItsOwnCallback) {
  const widgets::ChipLook look{Qt::white, Qt::gray, Qt::black, QFont(), 8, 8, 4};
  struct Case {
    const char* name;
    // Makes the view in `host`, hands it `callback`, and returns it with the action that raises the event.
    std::function<std::pair<QWidget*, std::function<void(QWidget*)>>(QWidget* host, std::function<void()>)>
        make;
  };
  // Each entry pairs a view with the input that triggers it, so the loop can apply the same
  // deleting callback to a mouse click, a key press, a close icon and a navigation link.
  const std::vector<Case> cases = {
      {"chip pressed",
       [&](QWidget* host, std::function<void()> callback) {
         auto* chip = new Chip(QStringLiteral("a"), look, false, host);
         chip->setOnTap(std::move(callback));
         return std::pair<QWidget*, std::function<void(QWidget*)>>(
             chip, [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); });
       }},
      {"chip by the keyboard",
       [&](QWidget* host, std::function<void()> callback) {
         auto* chip = new Chip(QStringLiteral("a"), look, false, host);
         chip->setOnTap(std::move(callback));
         return std::pair<QWidget*, std::function<void(QWidget*)>>(
             chip, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); });
       }},
      {"chip's close icon",
       [&](QWidget* host, std::function<void()> callback) {
         auto* chip = new Chip(QStringLiteral("a"), look, true, host);
         chip->setOnClose(std::move(callback));
         return std::pair<QWidget*, std::function<void(QWidget*)>>(chip, [](QWidget* w) {
           QTest::mouseClick(static_cast<Chip*>(w)->closeButton(), Qt::LeftButton);
         });
       }},
      {"navigation link",
       [&](QWidget* host, std::function<void()> callback) {
         auto* link = new shell::NavLink(
             {QStringLiteral("Templates"), QStringLiteral("/templates"), widgets::AppIcon::Close}, host);
         link->setOnTap(std::move(callback));
         return std::pair<QWidget*, std::function<void(QWidget*)>>(
             link, [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    host.resize(300, 100);
    int calls = 0;
    // Turns null when the widget is destroyed, which makes the deletion observable without
    // touching the dead view.
    QPointer<QWidget> view;
    // Held by the callback alone: deleting the view must not free it while the call runs.
    auto [made, raise] =
        c.make(&host, [&calls, &view, payload = std::make_shared<QString>(QStringLiteral("ainda aqui"))] {
          delete view.data();
          EXPECT_EQ(*payload, QStringLiteral("ainda aqui"));
          ++calls;
        });
    // The callback captured view by reference while it was still null, so it has to be filled in
    // before the event is raised; otherwise the callback would delete nothing.
    view = made;
    // No layout sizes the view, so it gets at least 120 by 30, enough for a simulated click at its
    // centre to land on it.
    made->resize(made->sizeHint().expandedTo(QSize(120, 30)));
    host.show();
    made->setFocus();
    // From here on made points to a destroyed widget; only calls and view may be read.
    raise(made);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(view.isNull());
  }
}

TEST_F(SharedViewsTest, AnOverlayReportsItsResultOnceAlsoWhenItsWindowGoes) {
  for (const bool windowGoes : {false, true}) {
    SCOPED_TRACE(windowGoes ? "window closed" : "finished");
    auto window = std::make_unique<QWidget>();
    window->resize(600, 400);
    window->show();
    auto* overlay = new ModalOverlay(window.get(), ModalOverlay::Placement::Center);
    // A list rather than a single value, so that a repeated report would show up as a second
    // entry.
    QList<int> codes;
    overlay->setOnFinished([&codes](int code) { codes.append(code); });
    overlay->open();
    if (windowGoes) {
      // The overlay goes with its window without finish having been called, and must still report
      // once, as rejected.
      window.reset();
      EXPECT_EQ(codes, QList<int>{ModalOverlay::Rejected});
    } else {
      overlay->finish(ModalOverlay::Accepted);
      // A second finish with a different code is ignored: neither does it replace the first result
      // nor is it reported.
      overlay->finish(ModalOverlay::Rejected);
      testsupport::drainEvents();
      EXPECT_EQ(codes, QList<int>{ModalOverlay::Accepted});
    }
  }
}

TEST_F(SharedViewsTest, ExternalLinkButtonShowsTheFailureOnlyWhenNothingOpened) {
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler(clock);
  for (const bool opened : {true, false}) {
    QWidget window;
    window.resize(600, 400);
    SnackbarHost* host = SnackbarHost::install(&window, scheduler);
    auto* layout = new QVBoxLayout(&window);
    widgets::ExternalLinkButton* button = widgets::ExternalLinkButton::zplAssistant();
    layout->addWidget(button);
    QStringList asked;
    // Takes the place of the real opener, so no browser starts. It records the requested address
    // and answers with the outcome chosen for this round.
    button->setOpener([&asked, opened](QString url) -> QCoro::Task<bool> {
      asked.append(url);
      co_return opened;
    });
    window.show();
    EXPECT_EQ(button->text(), QStringLiteral("Crie sua fichela com o Chat GPT"));
    EXPECT_EQ(button->font().pixelSize(), 12);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !asked.isEmpty(); }));
    // The button acts on the opener's answer only after it resumes. Draining lets that happen, so
    // an empty message in the successful round really means that none was shown.
    testsupport::drainEvents();
    EXPECT_EQ(asked, QStringList{button->url()});
    EXPECT_EQ(host->currentMessage(), opened ? QString() : widgets::ExternalLinkButton::failureMessage);
  }
}

TEST_F(SharedViewsTest, FlowLayoutWrapsWithItsGaps) {
  QWidget box;
  auto* flow = new widgets::FlowLayout(6, 4, &box);
  QList<QWidget*> items;
  for (int i = 0; i < 5; ++i) {
    auto* w = new QWidget;
    w->setFixedSize(50, 20);
    flow->addWidget(w);
    items.append(w);
  }
  // Five items of 50 with four gaps of 6 need 274, so at 1000 they all fit in one row of 20.
  EXPECT_EQ(flow->heightForWidth(1000), 20);
  EXPECT_EQ(flow->heightForWidth(170), 44);  // three fit (50+6+50+6+50), then a row 4 below
  box.resize(170, 44);
  box.show();
  testsupport::drainEvents();
  // The second item starts after one item and one gap, 50 + 6 = 56. The fourth opens the next row
  // at 20 + 4 = 24.
  EXPECT_EQ(items[1]->geometry().topLeft(), QPoint(56, 0));
  EXPECT_EQ(items[3]->geometry().topLeft(), QPoint(0, 24));
  flow->moveWidget(items[4], 0);
  // The changed width makes the layout run again with the new order. It still holds three items
  // per row, since four would need 218.
  box.resize(171, 44);
  testsupport::drainEvents();
  EXPECT_EQ(items[4]->geometry().topLeft(), QPoint(0, 0));
}

}  // namespace
