#include <algorithm>

#include <QPushButton>

#include <gtest/gtest.h>

#include "features/fichelas/presentation/bulk_print_bar.h"
#include "features/screen_window.h"
#include "shared/widgets/progress_ring.h"

namespace {

// The most any pixel of `area` (in `widget`'s coordinates) differs in lightness from the pixel at `fillAt`.
int strongestMark(QWidget* widget, QRect area, QPoint fillAt) {
  const QImage image = widget->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const int fill = image.pixelColor(fillAt * ratio).lightness();
  int most = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x)
      most = std::max(most, std::abs(image.pixelColor(QPoint(x, y) * ratio).lightness() - fill));
  }
  return most;
}

// What the print button shows besides its label, the printer icon or the turning ring, stands out from the
// button's fill whether the button can print (accent fill) or not (the light disabled fill).
TEST(BulkPrintBarTest, TheIconAndTheRingShowOnTheButtonsFillEnabledOrNot) {
  struct Case {
    const char* name;
    int selected;
    bool printing;
    bool canPrint;
  };
  const Case cases[] = {
      {"nothing selected", 0, false, false},
      {"ready to print", 3, false, true},
      {"printing", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screentest::Window ui;
    auto* bar = ui.show(new fichelas::BulkPrintBar);
    bar->setState(c.selected, 5, c.printing, c.canPrint);
    testsupport::drainEvents();
    QPushButton* button = bar->printButton();
    const QPoint fillAt(button->width() - 6, button->height() / 2);
    QRect mark;
    if (c.printing) {
      auto* ring = button->findChild<widgets::ProgressRing*>();
      ASSERT_NE(ring, nullptr);
      ASSERT_TRUE(ring->isVisible());
      mark = ring->geometry();
    } else {
      ASSERT_FALSE(button->icon().isNull());
      // The icon sits left of the label, after the button's padding.
      const int left = (button->width() - button->sizeHint().width()) / 2 + 20;
      mark = QRect(left, (button->height() - 18) / 2, 22, 18);
    }
    EXPECT_GT(strongestMark(button, mark, fillAt), 60) << "nothing to see on the button";
  }
}

}  // namespace
