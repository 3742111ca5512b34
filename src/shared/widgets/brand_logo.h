#pragma once

// The painted brand logo: a label sheet with a folded corner and three small blocks, on a square of `size`.
// `light` draws it for dark backgrounds (paper colour); otherwise it is drawn in ink. The left block is
// always the accent colour.
#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace widgets {

class BrandLogo : public QWidget {
  Q_OBJECT

 public:
  explicit BrandLogo(int size, bool light, QWidget* parent = nullptr);

  int logoSize() const { return size_; }
  bool light() const { return light_; }
  QColor stroke() const;
  QColor fill() const;

  QSize sizeHint() const override { return {size_, size_}; }

  // Paints the 56 × 56 design scaled to `side` at the painter's origin.
  static void paintLogo(QPainter& painter, qreal side, const QColor& stroke, const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  bool light_;
};

// The heading of the pages outside the shell (sign-in, onboarding): the logo over the word "marvilo",
// centred, and the gap that keeps the page's title below.
void addBrandHeading(QVBoxLayout* column);

}  // namespace widgets
