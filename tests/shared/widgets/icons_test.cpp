#include <gtest/gtest.h>

#include "shared/widgets/icons.h"

namespace {

using widgets::AppIcon;

// Screens ask for the same icons again for every row and every state change: each (icon, colour, size) is
// drawn once and then shared.
TEST(AppIcons, AreDrawnOncePerIconColourAndSize) {
  const QPixmap first = appicons::pixmap(AppIcon::Printer, Qt::white, 18);
  EXPECT_EQ(appicons::pixmap(AppIcon::Printer, Qt::white, 18).cacheKey(), first.cacheKey());
  EXPECT_NE(appicons::pixmap(AppIcon::Printer, Qt::black, 18).cacheKey(), first.cacheKey());
  EXPECT_NE(appicons::pixmap(AppIcon::Printer, Qt::white, 20).cacheKey(), first.cacheKey());
  EXPECT_NE(appicons::pixmap(AppIcon::Edit, Qt::white, 18).cacheKey(), first.cacheKey());
  EXPECT_EQ(first.width(), 18 * static_cast<int>(first.devicePixelRatio()));

  const QIcon icon = appicons::icon(AppIcon::Check, Qt::red, 20);
  EXPECT_EQ(appicons::icon(AppIcon::Check, Qt::red, 20).cacheKey(), icon.cacheKey());
  // The disabled state is drawn fainter than the normal one.
  const QImage normal = icon.pixmap(20, QIcon::Normal).toImage();
  const QImage disabled = icon.pixmap(20, QIcon::Disabled).toImage();
  int normalAlpha = 0;
  int disabledAlpha = 0;
  for (int y = 0; y < normal.height(); ++y) {
    for (int x = 0; x < normal.width(); ++x) {
      normalAlpha += qAlpha(normal.pixel(x, y));
      disabledAlpha += qAlpha(disabled.pixel(x, y));
    }
  }
  EXPECT_GT(normalAlpha, 0);
  EXPECT_LT(disabledAlpha, normalAlpha);
}

}  // namespace
