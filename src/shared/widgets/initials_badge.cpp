/*
 * Paints a filled circle or rounded square with centred text on each repaint, from stored fields
 * that the setters change before asking for an update.
 */
#include "shared/widgets/initials_badge.h"

#include <QPainter>

#include "shared/theme/app_typography.h"

namespace widgets {

InitialsBadge::InitialsBadge(const QString& text, int size, Shape shape, QColor fill, QColor textColor,
                             QWidget* parent)
    : QWidget(parent), text_(text), shape_(shape), fill_(fill), textColor_(textColor) {
  setObjectName(QStringLiteral("InitialsBadge"));
  setFixedSize(size, size);
}

void InitialsBadge::setText(const QString& text) {
  text_ = text;
  update();
}

void InitialsBadge::setColors(QColor fill, QColor textColor) {
  fill_ = fill;
  textColor_ = textColor;
  update();
}

void InitialsBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  if (shape_ == Shape::Circle) {
    painter.drawEllipse(rect());
  } else {
    painter.drawRoundedRect(rect(), 6, 6);
  }
  // The font follows the badge height in whole-number arithmetic, multiplying before dividing: 26
  // gives 11, 52 gives 22. At 23 the result would be 9, so the floor of 10 applies.
  QFont font = theme::AppTypography::monoFont(std::nullopt, qMax(10, height() * 11 / 26), 600).font();
  painter.setFont(font);
  painter.setPen(textColor_);
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace widgets
