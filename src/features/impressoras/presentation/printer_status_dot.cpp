/*
 * Paints a filled disc whose colour follows a flag, either as a live widget or once into a pixmap.
 * Both forms take their colour from colorFor, so they agree. The widget holds the flag and the
 * diameter, and setOnline schedules a repaint only when the flag really changes.
 */
#include "features/impressoras/presentation/printer_status_dot.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "shared/theme/app_theme.h"

namespace impressoras {

PrinterStatusDot::PrinterStatusDot(bool isOnline, int size, QWidget* parent)
    : QWidget(parent), online_(isOnline), size_(size) {
  setObjectName(QStringLiteral("PrinterStatusDot"));
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void PrinterStatusDot::setOnline(bool isOnline) {
  if (online_ == isOnline) return;
  online_ = isOnline;
  update();
}

QColor PrinterStatusDot::colorFor(bool isOnline) {
  return theme::AppTheme::color(isOnline ? theme::AppTheme::success : theme::AppTheme::error);
}

QPixmap PrinterStatusDot::pixmap(bool isOnline, int size) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With a ratio of 1.5 a size of 10 gets a 15 by 15 pixel buffer, while the drawing below stays
  // in logical pixels. Without a screen the ratio is 1.
  const qreal ratio = screen ? qMax<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
  QPixmap result(qCeil(size * ratio), qCeil(size * ratio));
  result.setDevicePixelRatio(ratio);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colorFor(isOnline));
  painter.drawEllipse(QRectF(0, 0, size, size));
  return result;
}

void PrinterStatusDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colorFor(online_));
  painter.drawEllipse(QRectF(0, 0, size_, size_));
}

}  // namespace impressoras
