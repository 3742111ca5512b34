/*
 * Draws a vector logo at whatever size is asked for and stacks it above a word label as a page
 * heading. The widget only picks the colours and its side length; a static painter routine does
 * the drawing, so it also works on a painter the caller supplies. Nothing is cached: each paint
 * event rebuilds the paths.
 */
#include "shared/widgets/brand_logo.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"

namespace widgets {

using theme::AppTheme;

BrandLogo::BrandLogo(int size, bool light, QWidget* parent) : QWidget(parent), size_(size), light_(light) {
  // The fixed square lets paintEvent pass width() alone as the side.
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

QColor BrandLogo::stroke() const { return AppTheme::color(light_ ? AppTheme::paper : AppTheme::ink); }
QColor BrandLogo::fill() const { return stroke(); }

void BrandLogo::paintLogo(QPainter& painter, qreal side, const QColor& stroke, const QColor& fill) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen scales along with the shapes: at side 48 the factor is about 0.857, so the 2.5 outline
  // comes out near 2.1 units wide.
  const qreal scale = side / 56.0;
  painter.scale(scale, scale);

  // Clockwise corner arcs of radius 2 (y grows downwards, so clockwise on screen).
  QPainterPath sheet;
  sheet.moveTo(6, 8);
  sheet.lineTo(36, 8);
  sheet.lineTo(50, 22);
  sheet.lineTo(50, 48);
  // Qt measures angles counter-clockwise from three o'clock, so a negative sweep turns clockwise.
  // Each arc starts where the previous line ended, here (50, 48); otherwise arcTo would add a
  // joining line.
  sheet.arcTo(QRectF(46, 46, 4, 4), 0, -90);  // to (48, 50)
  sheet.lineTo(6, 50);
  sheet.arcTo(QRectF(4, 46, 4, 4), 270, -90);  // to (4, 48)
  sheet.lineTo(4, 10);
  sheet.arcTo(QRectF(4, 8, 4, 4), 180, -90);  // to (6, 8)
  sheet.closeSubpath();

  QPainterPath fold;
  fold.moveTo(36, 8);
  fold.lineTo(36, 20);
  fold.arcTo(QRectF(36, 18, 4, 4), 180, 90);  // to (38, 22)
  // Left open, since the sheet's outline already draws the diagonal edge.
  fold.lineTo(50, 22);

  QPen pen(stroke, 2.5);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(sheet);
  painter.drawPath(fold);

  painter.setPen(Qt::NoPen);
  painter.fillRect(QRectF(QPointF(14, 30), QPointF(20, 36)), AppTheme::color(AppTheme::accent));
  painter.fillRect(QRectF(QPointF(24, 30), QPointF(30, 36)), fill);
  painter.fillRect(QRectF(QPointF(14, 40), QPointF(30, 43)), fill);
  painter.restore();
}

void BrandLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintLogo(painter, width(), stroke(), fill());
}

void addBrandHeading(QVBoxLayout* column) {
  column->addWidget(new BrandLogo(48, false), 0, Qt::AlignHCenter);
  column->addSpacing(10);
  auto* word = new QLabel(QStringLiteral("marvilo"));
  word->setObjectName(QStringLiteral("brandWord"));
  word->setAlignment(Qt::AlignHCenter);
  // With no colour given, the style's default equals the ink of the dark logo above.
  theme::AppTypography::monoFont(std::nullopt, 24, 600).applyTo(word);
  column->addWidget(word);
  column->addSpacing(32);
}

}  // namespace widgets
