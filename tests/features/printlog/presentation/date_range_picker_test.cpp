/*
 * Checks the date range picker by what it paints and by how it answers clicks. The picker is
 * opened as a coroutine task over a bare window, its calendar grid is grabbed into an image, and
 * pixels of day cells are compared with the theme's colours. That image is a snapshot, so a test
 * that changes the calendar has to repaint before it reads pixels again. The chosen range comes
 * back through the task once the picker closes; until then a label in the picker shows it.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/printlog/presentation/date_range_picker.h"
#include "features/screen_window.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/icons.h"

using screentest::buttonWithText;

namespace {

using theme::AppTheme;

// The picker on the log's window, opened with 5–10 March 2026 chosen and 20 March 2026 as today.
class DateRangePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.show(new QWidget);
    // A QCoro task runs at once up to its first wait, so the picker can be looked up after the
    // events are drained, while the task itself stays unfinished until the picker closes.
    task.emplace(printlog::showDateRangePicker(&ui.window, QDate(2024, 1, 1), kToday,
                                               printlog::DateRange{kStart, kEnd}));
    testsupport::drainEvents();
    picker = ui.dialog();
    ASSERT_NE(picker, nullptr);
    calendar = picker->findChild<printlog::RangeCalendar*>();
    ASSERT_NE(calendar, nullptr);
    repaint();
  }
  // A picker left open is closed, and its caller resumed, while the event loop still runs.
  void TearDown() override {
    if (task && !task->isReady()) {
      picker->finish(widgets::ModalOverlay::Rejected);
      ASSERT_TRUE(testsupport::waitUntil([&] { return task->isReady(); }));
    }
  }

  void repaint() { image = calendar->grid()->grab().toImage(); }
  QRect cell(QDate date) const { return calendar->paintedRect(date); }
  // Cells are given in logical pixels but the grab holds device pixels: at a ratio of 2 the point
  // (10, 7) is read from the image at (20, 14).
  QColor pixel(QPoint p) const { return image.pixelColor(p * image.devicePixelRatio()); }
  // The darkest pixel of a day's cell: its digits' colour.
  int darkest(QDate date) const {
    // 255 is the lightest value there is, so an empty cell, for which the loops never run, counts
    // as white and not as ink.
    int lightness = 255;
    const QRect r = cell(date);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) lightness = std::min(lightness, pixel({x, y}).lightness());
    }
    return lightness;
  }
  // The tolerance holds for each channel on its own: with 12, a red of 100 matches 88 to 112.
  static bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }
  QString shownRange() const { return picker->findChild<QLabel*>("rangePickerValue")->text(); }

  static inline const QDate kToday{2026, 3, 20};
  static inline const QDate kStart{2026, 3, 5};
  static inline const QDate kEnd{2026, 3, 10};
  screentest::Window ui;
  std::optional<QCoro::Task<std::optional<printlog::DateRange>>> task;
  widgets::ModalOverlay* picker = nullptr;
  printlog::RangeCalendar* calendar = nullptr;
  QImage image;
};

TEST_F(DateRangePickerTest, TheChosenRangeIsPaintedAsABandBetweenTwoFilledEnds) {
  const QColor accent = AppTheme::color(AppTheme::accent);
  const QColor paper = AppTheme::color(AppTheme::paper);
  QColor band = accent;
  band.setAlphaF(0.16f);
  // An alpha of 0.16 is about 41 of 255 (0.16 × 255 = 40.8), which leaves 214 for the paper. A
  // channel with 0 in the accent and 255 in the paper gives 255 × 214 / 255 = 214.
  const QColor bandOnPaper((band.red() * 41 + paper.red() * 214) / 255,
                           (band.green() * 41 + paper.green() * 214) / 255,
                           (band.blue() * 41 + paper.blue() * 214) / 255);
  ASSERT_FALSE(cell(kStart).isEmpty());
  const auto leftEdge = [&](QDate d) { return QPoint(cell(d).left() + 1, cell(d).center().y()); };
  // In a cell 40 pixels high the centre lies 19 below the top, so this point is 19 − 20 + 5 = 4
  // pixels below the top.
  const auto aboveDigits = [&](QDate d) {
    return QPoint(cell(d).center().x(), cell(d).center().y() - cell(d).height() / 2 + 5);
  };

  EXPECT_TRUE(near(pixel(aboveDigits(kStart)), accent)) << "start filled";
  EXPECT_TRUE(near(pixel(aboveDigits(kEnd)), accent)) << "end filled";
  // 5 March 2026 is a Thursday and 10 March a Tuesday, so the band has to go on in the next week's
  // row.
  for (QDate inside : {QDate(2026, 3, 6), QDate(2026, 3, 8), QDate(2026, 3, 9)})
    EXPECT_TRUE(near(pixel(leftEdge(inside)), bandOnPaper)) << inside.toString().toStdString();
  // 4 and 11 March touch the range from outside, so a band one day too long would show here.
  for (QDate outside : {QDate(2026, 3, 4), QDate(2026, 3, 11), QDate(2026, 3, 18)})
    EXPECT_TRUE(near(pixel(leftEdge(outside)), paper)) << outside.toString().toStdString();

  // A new start alone is filled, the old range gone.
  QTest::mouseClick(calendar->grid(), Qt::LeftButton, {}, cell(QDate(2026, 3, 12)).center());
  // The image still holds the old range until the grid is grabbed again.
  repaint();
  EXPECT_TRUE(near(pixel(aboveDigits(QDate(2026, 3, 12))), accent));
  EXPECT_TRUE(near(pixel(leftEdge(QDate(2026, 3, 8))), paper));
  EXPECT_EQ(shownRange(), "Mar 12, 2026 – End Date");
}

TEST_F(DateRangePickerTest, DaysAfterTodayLookFadedAndCannotBePicked) {
  const QDate tomorrow = kToday.addDays(1);
  ASSERT_FALSE(cell(tomorrow).isEmpty());
  const int offered = darkest(QDate(2026, 3, 19));
  const int future = darkest(tomorrow);
  EXPECT_LT(offered, 80) << "a pickable day is drawn in ink";
  EXPECT_GT(future, offered + 80) << "a day after today is faded";

  // Two clicks, because accepted ones would have made a new start and a new end.
  QTest::mouseClick(calendar->grid(), Qt::LeftButton, {}, cell(tomorrow).center());
  QTest::mouseClick(calendar->grid(), Qt::LeftButton, {}, cell(QDate(2026, 3, 25)).center());
  testsupport::drainEvents();
  EXPECT_EQ(shownRange(), "Mar 5, 2026 – Mar 10, 2026") << "the range is unchanged";
  QTest::mouseClick(buttonWithText<QPushButton>(picker, "Save"), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return task->isReady(); }));
  EXPECT_EQ(testsupport::run(std::move(*task)), (printlog::DateRange{kStart, kEnd}));
}

TEST_F(DateRangePickerTest, TheMonthArrowsAreTheApplicationsChevrons) {
  const QImage chevron =
      appicons::pixmap(widgets::AppIcon::ChevronDown, AppTheme::color(AppTheme::ink), 20).toImage();
  // A positive angle turns clockwise on screen, so the downward chevron points left at 90 and
  // right at −90.
  const std::pair<const char*, qreal> arrows[] = {{"qt_calendar_prevmonth", 90},
                                                  {"qt_calendar_nextmonth", -90}};
  for (const auto& [name, degrees] : arrows) {
    auto* button = calendar->findChild<QToolButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    const QImage expected = chevron.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Both sides are brought to one pixel format, since images in different formats can compare as
    // unequal.
    const QImage shown = button->icon().pixmap(expected.size()).toImage().convertToFormat(expected.format());
    EXPECT_EQ(shown, expected) << name;
    EXPECT_EQ(button->iconSize(), QSize(20, 20));
  }
  // They still turn the page, and the toolkit's own texts stay.
  const QString month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton")->text();
  // Comparing with the text read before the click works for any starting month and any language.
  QTest::mouseClick(calendar->findChild<QToolButton*>("qt_calendar_prevmonth"), Qt::LeftButton);
  EXPECT_NE(calendar->findChild<QToolButton*>("qt_calendar_monthbutton")->text(), month);
  EXPECT_NE(buttonWithText<QPushButton>(picker, "Cancel"), nullptr);
  EXPECT_EQ(picker->findChild<QLabel*>("rangePickerHeading")->text(), "Select range");
}

}  // namespace
