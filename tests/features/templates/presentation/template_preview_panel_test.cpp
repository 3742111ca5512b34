/*
 * These tests drive the template preview panel through its public state and check what a user
 * would see of it. The pure size calculation is checked first, then the rendered box, message,
 * hint and refresh button for each state, and finally the enlarged picture opened by a click. The
 * fixture finds child widgets by object name, so renaming one in the panel makes its lookup return
 * null here. A test has to call makePanel before the other helpers, and layout or dialog checks
 * follow a drain of pending events.
 */
#include <cmath>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/templates/presentation/screen_fixture.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "shared/widgets/progress_ring.h"

using templatescreens::ScreenTest;

namespace {

using widgets::ModalOverlay;

// Converts millimetres to the inches that the dimensions store, with the density fixed at 8. For
// example, 100 x 150 becomes about 3.937 x 5.906 inches.
templates::LabelDimensions mm(double width, double height) { return {width / 25.4, height / 25.4, 8}; }

// Holds one panel per test. The lookups run anew on each call, so they follow the current widgets,
// but they dereference what they find and therefore need the panel to exist.
class TemplatePreviewPanelTest : public ScreenTest {
 protected:
  templates::TemplatePreviewPanel* makePanel(bool compact = false) {
    panel = place(new templates::TemplatePreviewPanel(compact));
    // Counts refresh requests in the fixture instead of rendering anything, so a test can tell one
    // press from none or several.
    panel->setOnRefresh([this] { ++refreshes; });
    return panel;
  }
  QWidget* box() { return panel->findChild<QWidget*>("previewBox"); }
  QString hint() { return panel->findChild<QLabel*>("previewHint")->text(); }
  QLabel* message() { return panel->findChild<QLabel*>("previewMessage"); }
  QPushButton* refresh() { return panel->findChild<QPushButton*>("previewRefresh"); }
  // Visibility is asked relative to the box, so the answer does not depend on whether the window
  // itself is showing.
  bool ringShown() { return box()->findChild<widgets::ProgressRing*>()->isVisibleTo(box()); }
  // The enlarged picture is an overlay on the window, not a child of the panel, so it is looked up
  // there; null means that none is open.
  ModalOverlay* zoom() { return ModalOverlay::current(&window); }

  templates::TemplatePreviewPanel* panel = nullptr;
  int refreshes = 0;
};

// The arguments are the width-to-height ratio, the available height and the available width. The
// full width is tried first and the height limits the result only when that would be too tall.
TEST_F(TemplatePreviewPanelTest, FitsTheLabelWidthFirst) {
  const double portrait = mm(100, 150).widthInches / mm(100, 150).heightInches;
  // At a ratio of 2/3, a width of 400 needs a height of 600. That exceeds 300, so the height
  // becomes 300 and the width 300 x 2/3 = 200.
  EXPECT_EQ(templates::TemplatePreviewPanel::fitSize(portrait, 300, 400).toSize(), QSize(200, 300));
  EXPECT_EQ(templates::TemplatePreviewPanel::fitSize(portrait, 700, 400).toSize(), QSize(400, 600));
  // Exactly the available height keeps the width-first size.
  EXPECT_EQ(templates::TemplatePreviewPanel::fitSize(2.0, 200, 400), QSizeF(400, 200));
  // A ratio that is not a number cannot be compared with the available height, so the width-first
  // result stands: the full width with an undefined height. The height needs isnan because NaN
  // never equals itself.
  const QSizeF undefined = templates::TemplatePreviewPanel::fitSize(NAN, 300, 400);
  EXPECT_EQ(undefined.width(), 400);
  EXPECT_TRUE(std::isnan(undefined.height()));
}

TEST_F(TemplatePreviewPanelTest, ACompactCanvasIsAtMost180High) {
  makePanel(true);
  // 334 less 17 on each side leaves the 300 asserted below. The events must be drained before the
  // canvas has its laid-out size.
  panel->setFixedSize(334, 700);  // 16 of margin and the 1-wide border on each side
  testsupport::drainEvents();
  auto* canvas = panel->findChild<QWidget*>("previewCanvas");
  ASSERT_EQ(canvas->width(), 300);
  ASSERT_GE(canvas->height(), 180);
  // On a 300-wide canvas, 100 x 150 would be 450 high, so the 180 limit applies and the width is
  // 180 x 2/3 = 120. 100 x 50 needs only 150 and keeps the full width.
  const struct {
    templates::LabelDimensions dimensions;
    QSize box;
  } cases[] = {{mm(100, 150), {120, 180}}, {mm(100, 50), {300, 150}}};
  for (const auto& c : cases) {
    panel->setState({false, false, std::nullopt, c.dimensions, templates::DimensionUnit::mm});
    EXPECT_EQ(box()->size(), c.box);
  }
  // Odd sizes being typed fill the canvas instead of breaking it.
  panel->setState({false, false, std::nullopt, {0, 0, 8}, templates::DimensionUnit::mm});
  // 0/0 gives an undefined ratio, so this follows the NaN path of fitSize. Only the width is
  // checked, since no meaningful height comes out of it.
  EXPECT_EQ(box()->width(), 300);
}

// A tall label in a low canvas gives a narrow box: the two-line message is not squeezed into it word by word
// ("Nenhun / preview / ainda."), each of its lines stays whole, centred in the box, and the box holds it with
// its margin instead of letting it run out over the backdrop.
TEST_F(TemplatePreviewPanelTest, TheMessageKeepsItsLinesWholeOverANarrowBox) {
  makePanel();
  // The same portrait label is tried on several canvas sizes, with both the empty and the failed
  // text, because the box width depends on the canvas height.
  for (const QSize size : {QSize(500, 200), QSize(420, 260), QSize(700, 420)}) {
    SCOPED_TRACE(size.width());
    panel->setFixedSize(size);
    for (const bool failed : {false, true}) {
      panel->setState({false, failed, std::nullopt, mm(100, 150), templates::DimensionUnit::mm});
      testsupport::drainEvents();
      QLabel* shown = message();
      ASSERT_TRUE(shown->isVisible());
      const QFontMetrics metrics = shown->fontMetrics();
      for (const QString& line : shown->text().split(QLatin1Char('\n'))) {
        // The content must be at least as wide as each explicit line, otherwise word wrapping
        // would break it again.
        EXPECT_GE(shown->contentsRect().width(), metrics.horizontalAdvance(line)) << line.toStdString();
      }
      // Guards the other direction: at its actual width the label must also be high enough for all
      // its text.
      EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
      // The message is mapped into the coordinates of the box's parent, the same ones that the box
      // geometry uses, so the two rectangles can be compared directly.
      const QRect onCanvas(shown->mapTo(box()->parentWidget(), QPoint(0, 0)), shown->size());
      EXPECT_NEAR(onCanvas.center().x(), box()->geometry().center().x(), 2);
      int textWidth = 0;
      const QStringList lines = shown->text().split(QLatin1Char('\n'));
      for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
      // The label may be wider than the box, so its own rectangle proves nothing about overflow.
      // This builds the rectangle of the text alone, from the longest line and the line count,
      // centred on the label.
      const QRect text(onCanvas.center().x() - textWidth / 2,
                       onCanvas.center().y() - metrics.height() * static_cast<int>(lines.size()) / 2, textWidth,
                       metrics.height() * static_cast<int>(lines.size()));
      EXPECT_TRUE(box()->geometry().adjusted(8, 8, -8, -8).contains(text))
          << "the message runs out of its box of " << box()->width() << " x " << box()->height();
    }
  }
}

// Walks one panel through its states in sequence, so each case also checks that nothing remains
// from the one before it.
TEST_F(TemplatePreviewPanelTest, ShowsEachStateOfItsOwner) {
  makePanel();
  const QByteArray png = templatescreens::labelPng(40, 60);
  // In each state the first flag is loading and the second is failed, followed by the optional
  // picture and the dimensions. A picture keeps the box clickable even while loading or after a
  // failure, and an empty message stands for a hidden label.
  struct Case {
    const char* name;
    templates::TemplatePreviewPanel::State state;
    bool ring;
    QString message;
    QString hint;
    bool refreshEnabled;
    bool tappable;
  };
  const Case cases[] = {
      {"nothing yet",
       {false, false, std::nullopt, mm(100, 150)},
       false,
       "Nenhum preview ainda.\nClique em Atualizar.",
       "Clique em Atualizar para gerar o preview.",
       true,
       false},
      {"loading",
       {true, false, std::nullopt, mm(100, 150)},
       true,
       "",
       "Clique em Atualizar para gerar o preview.",
       false,
       false},
      {"loading over a picture",
       {true, false, png, mm(100, 150)},
       true,
       "",
       "Clique na fichela para ampliar.",
       false,
       true},
      {"failed",
       {false, true, std::nullopt, mm(100, 150)},
       false,
       "Preview indisponível.\nVerifique o ZPL ou a conexão.",
       "Preview indisponível. Verifique o ZPL ou a conexão.",
       true,
       false},
      {"failed with the last picture",
       {false, true, png, mm(100, 150)},
       false,
       "",
       "Preview indisponível. Verifique o ZPL ou a conexão.",
       true,
       true},
      {"picture",
       {false, false, png, mm(100, 150)},
       false,
       "",
       "Clique na fichela para ampliar.",
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel->setState(c.state);
    EXPECT_EQ(ringShown(), c.ring);
    // A hidden label may still hold the text of an earlier state, so it is compared as empty
    // rather than by its stored text.
    EXPECT_EQ(message()->isVisibleTo(box()) ? message()->text() : QString(), c.message);
    EXPECT_EQ(hint(), c.hint);
    EXPECT_EQ(refresh()->isEnabled(), c.refreshEnabled);
    EXPECT_EQ(box()->cursor().shape(), c.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Clicks near the corner, which shows that the whole box reacts and not just its middle.
    QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(2, 2));
    testsupport::drainEvents();
    EXPECT_EQ(zoom() != nullptr, c.tappable);
    // Closes the dialog before the next case; left open, it would make the next check of zoom see
    // the old one.
    if (ModalOverlay* open = zoom()) open->finish(ModalOverlay::Rejected);
    testsupport::drainEvents();
  }
  // The last case leaves the button enabled. A count of exactly one also shows that none of the
  // clicks on the box asked for a refresh.
  refresh()->click();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(panel->findChild<QLabel*>("previewTitle")->text(), "Preview");
  EXPECT_EQ(refresh()->text(), "Atualizar");
}

TEST_F(TemplatePreviewPanelTest, TheZoomShowsWhatWasTappedInTheChosenUnit) {
  makePanel();
  const QByteArray png = templatescreens::labelPng();
  // 100 / 25.4 = 3.937 and 150 / 25.4 = 5.906, which the caption rounds to two decimals.
  panel->setState({false, false, png, mm(100, 150), templates::DimensionUnit::inches});
  EXPECT_EQ(panel->findChild<QLabel*>("previewCaption")->text(), "3.94×5.91″");
  QTest::mouseClick(box(), Qt::LeftButton, {}, box()->rect().center());
  testsupport::drainEvents();
  ModalOverlay* dialog = zoom();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("previewZoomTitle")->text(), "Preview — 3.94×5.91″");
  // Inset from the window and within 85 % of it.
  const QRect frame = dialog->panel()->geometry();
  // The limits are 1088 x 612 for a window of 1280 x 720.
  EXPECT_LE(frame.width(), 1280 * 0.85);
  EXPECT_LE(frame.height(), 720 * 0.85);
  EXPECT_GE(frame.left(), 48);
  EXPECT_GE(frame.top(), 40);

  // A later refresh of the panel does not reach the open dialog.
  panel->setState({false, false, std::nullopt, mm(50, 30), templates::DimensionUnit::mm});
  EXPECT_EQ(dialog->findChild<QLabel*>("previewZoomTitle")->text(), "Preview — 3.94×5.91″");
  // Puts the picture back into the panel behind the dialog before the screenshot is taken.
  panel->setState({false, false, png, mm(100, 150), templates::DimensionUnit::mm});
  testsupport::saveScreenshot(&window, "template_preview_zoom");

  QTest::mouseClick(dialog->findChild<QToolButton*>("previewZoomClose"), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_EQ(zoom(), nullptr);
}

}  // namespace
