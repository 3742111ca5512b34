/*
 * Draws a three-quarter arc that a timer turns while the widget is shown; each tick advances the
 * angle and requests a repaint.
 */
#include "shared/widgets/progress_ring.h"

#include <QPainter>

#include "shared/theme/app_theme.h"

namespace widgets {

ProgressRing::ProgressRing(int size, qreal stroke, QColor color, QWidget* parent)
    : QWidget(parent),
      size_(size),
      stroke_(stroke),
      color_(color.isValid() ? color : theme::AppTheme::color(theme::AppTheme::accent)) {
  setObjectName(QStringLiteral("ProgressRing"));
  setFixedSize(size, size);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Steps of 8 degrees every 16 ms make a full turn in 45 ticks, about 0.72 s.
    angle_ = (angle_ + 8) % 360;
    update();
  });
}

void ProgressRing::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, stroke_);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const qreal inset = stroke_ / 2 + 0.5;
  // Angles are in sixteenths of a degree and grow counterclockwise, so the negated start turns the
  // arc clockwise.
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -angle_ * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent*) { timer_.start(); }
void ProgressRing::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace widgets
