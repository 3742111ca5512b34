// The application-wide input rules the theme installs: the wheel over value widgets, and where the focus
// goes when the focused widget is disabled or hidden.
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/busy_button.h"
#include "support/test_support.h"

namespace {

using widgets::BusyButton;

class InputGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theme::AppTypography::registerFonts();
    theme::AppTheme::light().applyTo(*qApp);
  }
};

// A page that scrolls, with a drop-down and a number field in the middle of it.
struct ScrollingForm {
  ScrollingForm() {
    window.resize(400, 300);
    auto* outer = new QVBoxLayout(&window);
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addSpacing(200);
    combo = new QComboBox;
    combo->addItems({"100 × 100 mm", "100 × 150 mm", "60 × 40 mm"});
    spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    other = new QLineEdit;
    column->addWidget(combo);
    column->addWidget(spin);
    column->addWidget(other);
    column->addSpacing(800);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    testsupport::drainEvents();
    scroll->verticalScrollBar()->setValue(150);
    testsupport::drainEvents();
  }
  int scrolled() const { return scroll->verticalScrollBar()->value(); }

  QWidget window;
  QScrollArea* scroll;
  QComboBox* combo;
  QSpinBox* spin;
  QLineEdit* other;
};

TEST_F(InputGuardTest, TheWheelChangesAValueOnlyWithTheFocusAndOtherwiseScrollsThePage) {
  struct Case {
    const char* name;
    std::function<QWidget*(ScrollingForm&)> widget;
    std::function<int(ScrollingForm&)> value;
  };
  const Case cases[] = {
      {"drop-down", [](ScrollingForm& f) -> QWidget* { return f.combo; },
       [](ScrollingForm& f) { return f.combo->currentIndex(); }},
      {"number field", [](ScrollingForm& f) -> QWidget* { return f.spin; },
       [](ScrollingForm& f) { return f.spin->value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollingForm form;
    QWidget* target = c.widget(form);
    form.other->setFocus();
    const int before = c.value(form);
    const int scrolledBefore = form.scrolled();

    testsupport::wheel(target, -1);
    EXPECT_EQ(c.value(form), before) << "an unfocused field took the wheel";
    EXPECT_GT(form.scrolled(), scrolledBefore) << "the page did not scroll";
    EXPECT_EQ(QApplication::focusWidget(), form.other) << "the wheel gave the field the focus";

    // Chosen by the user (a click or Tab), the field takes the wheel and the page stays.
    target->setFocus(Qt::TabFocusReason);
    const int scrolledNow = form.scrolled();
    testsupport::wheel(target, -1);
    EXPECT_NE(c.value(form), before);
    EXPECT_EQ(form.scrolled(), scrolledNow);
  }
}

// A form: a button that works for a while, then a text field with a name in it.
struct ButtonThenField {
  explicit ButtonThenField(QPushButton* b) : button(b) {
    window.resize(400, 200);
    auto* column = new QVBoxLayout(&window);
    field = new QLineEdit(QStringLiteral("Etiqueta de caixa"));
    column->addWidget(button);
    column->addWidget(field);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    testsupport::drainEvents();
    QTest::mouseClick(button, Qt::LeftButton);  // the user's press puts the focus on the button
    button->setFocus(Qt::MouseFocusReason);
  }
  QWidget window;
  QPushButton* button;
  QLineEdit* field;
};

TEST_F(InputGuardTest, AButtonThatStopsWhileItWorksKeepsTheFocusOffTheNextField) {
  struct Case {
    const char* name;
    std::function<QPushButton*()> make;
    std::function<void(QPushButton*, bool)> working;
  };
  const Case cases[] = {
      {"busy button", [] { return new BusyButton(QStringLiteral("Salvar")); },
       [](QPushButton* b, bool on) { static_cast<BusyButton*>(b)->setBusy(on); }},
      {"disabled button", [] { return new QPushButton(QStringLiteral("Atualizar")); },
       [](QPushButton* b, bool on) { b->setEnabled(!on); }},
      {"hidden button", [] { return new QPushButton(QStringLiteral("Imprimir")); },
       [](QPushButton* b, bool on) { b->setVisible(!on); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonThenField form(c.make());
    ASSERT_EQ(QApplication::focusWidget(), form.button);

    c.working(form.button, true);
    testsupport::drainEvents();
    EXPECT_NE(QApplication::focusWidget(), form.field);
    EXPECT_EQ(form.field->selectedText(), "");
    // The next key goes nowhere near the name.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z);
    EXPECT_EQ(form.field->text(), "Etiqueta de caixa");

    // Done: the focus is back where the user left it.
    c.working(form.button, false);
    testsupport::drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.button);
  }
}

TEST_F(InputGuardTest, TheFocusIsNotTakenBackFromWhereTheUserPutItMeanwhile) {
  ButtonThenField form(new BusyButton(QStringLiteral("Salvar")));
  static_cast<BusyButton*>(form.button)->setBusy(true);
  form.field->setFocus(Qt::MouseFocusReason);
  static_cast<BusyButton*>(form.button)->setBusy(false);
  testsupport::drainEvents();
  EXPECT_EQ(QApplication::focusWidget(), form.field);
}

}  // namespace

namespace {

// A quick double click through the window system, as a mouse gives it (Qt makes the double click itself).
void doubleClickAt(QWidget& window, const QPoint& at) {
  QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
  testsupport::drainEvents();
}

}  // namespace

// "Salvar" closes its page on the first click; the second click of the same double click lands on what the
// next page has there ("Novo template") and must press nothing. A double click on a control that stays
// still reaches it, and a later click on the new control works.
TEST_F(InputGuardTest, TheSecondClickOfADoubleClickPressesOnlyTheFirstClicksControl) {
  QWidget window;
  window.resize(400, 300);
  auto* save = new QPushButton(QStringLiteral("Salvar"), &window);
  save->setGeometry(100, 100, 160, 40);
  auto* create = new QPushButton(QStringLiteral("Novo template"), &window);
  create->setGeometry(100, 100, 160, 40);
  create->hide();
  auto* field = new QLineEdit(QStringLiteral("caixa grande"), &window);
  field->setGeometry(100, 200, 200, 30);
  int saved = 0;
  int created = 0;
  QObject::connect(save, &QPushButton::clicked, [&] {
    ++saved;
    save->hide();
    create->show();
  });
  QObject::connect(create, &QPushButton::clicked, [&] { ++created; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  doubleClickAt(window, QPoint(180, 120));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(created, 0);
  EXPECT_FALSE(create->isDown());

  // A click of its own, later, presses the new button.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(180, 120));
  testsupport::drainEvents();
  EXPECT_EQ(created, 1);

  // A double click on a control that stays is its own: the field selects the word under the pointer.
  doubleClickAt(window, field->geometry().topLeft() + QPoint(20, 15));
  EXPECT_EQ(field->selectedText(), QStringLiteral("caixa"));
}
