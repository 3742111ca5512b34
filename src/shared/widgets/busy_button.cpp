/*
 * Swaps a button's label for a small progress ring and disables the button while work runs; label_
 * keeps the words so that they come back when the work ends.
 */
#include "shared/widgets/busy_button.h"

#include "shared/theme/app_theme.h"
#include "shared/widgets/progress_ring.h"

namespace widgets {

using theme::AppTheme;

BusyButton::BusyButton(const QString& label, QWidget* parent) : QPushButton(label, parent), label_(label) {
  AppTheme::setButtonVariant(this, AppTheme::ButtonVariant::Filled);
  setCursor(Qt::PointingHandCursor);
  ring_ = new ProgressRing(18, 2, AppTheme::color(AppTheme::muted), this);
  ring_->hide();
}

void BusyButton::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  setText(busy ? QString() : label_);
  ring_->setVisible(busy);
  // Half the free space goes on each side: at a width of 120 the 18 wide ring starts at (120 - 18)
  // / 2 = 51.
  ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

}  // namespace widgets
