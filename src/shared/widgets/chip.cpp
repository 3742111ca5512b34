/*
 * Draws a rounded, focusable box around a label and turns left clicks and Space, Return or Enter
 * into the tap callback. One ChipLook sets the appearance: setLook passes its text colour, font
 * and padding to the child widgets and layout, and keeps it in look_ for paintEvent. The optional
 * close button is a child that takes its own clicks, so these reach onClose_ and not onTap_.
 * Either callback may be empty.
 */
#include "shared/widgets/chip.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "shared/widgets/icons.h"

namespace widgets {

Chip::Chip(const QString& text, const ChipLook& look, bool closable, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("Chip"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(4);
  label_ = new QLabel(text);
  label_->setObjectName(QStringLiteral("chipText"));
  layout->addWidget(label_);
  if (closable) {
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("chipClose"));
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(16, 16);
    close_->setIconSize(QSize(12, 12));
    close_->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border-radius: 8px; }"));
    layout->addWidget(close_);
    connect(close_, &QToolButton::clicked, this, [this] {
      // A copy: the callback may delete this chip (and the member with it) while it runs.
      if (auto onClose = onClose_) onClose();
    });
  }
  // Comes last, since it needs the label, the layout and, when closable, the close button to
  // exist.
  setLook(look);
}

QString Chip::text() const { return label_->text(); }

void Chip::setLook(const ChipLook& look) {
  look_ = look;
  label_->setFont(look.font);
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, look.text);
  label_->setPalette(p);
  // A style sheet colour wins over the palette, so the colour is set in both; HexArgb keeps its
  // alpha.
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(look.text.name(QColor::HexArgb)));
  if (close_) close_->setIcon(appicons::icon(AppIcon::Close, look.text, 12));
  // The end padding is 2 less beside the close button: 8 becomes 6.
  layout()->setContentsMargins(look.horizontalPadding, look.verticalPadding,
                               close_ ? look.horizontalPadding - 2 : look.horizontalPadding,
                               look.verticalPadding);
  update();
}

void Chip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(look_.border, 1));
  painter.setBrush(look_.fill);
  // A 1 wide pen straddles its path, so the half pixel inset puts the border on whole pixels
  // inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius, look_.radius);
  if (hasFocus()) {
    painter.setPen(QPen(look_.text, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), look_.radius, look_.radius);
  }
}

void Chip::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void Chip::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  // A tap needs the left button for both press and release, and the release inside, so dragging
  // off the chip cancels it.
  if (pressed_ && inside && event->button() == Qt::LeftButton) {
    // Reset before the callback, so that no member is touched once the callback has run.
    pressed_ = false;
    if (auto onTap = onTap_) onTap();
    return;
  }
  pressed_ = false;
}

void Chip::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto onTap = onTap_) onTap();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace widgets
