/*
 * Lays out a page as a fixed-height bar above a body that takes the remaining height. The page
 * hands title, subtitle and actions to the bar, then installs the body through the same method
 * that later swaps use. The bar paints its own surface and border. Replaced actions and bodies are
 * deleted at once, not deferred, so neither may be swapped from code still running inside the
 * widget being replaced.
 */
#include "shared/widgets/shell_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/elided_label.h"

namespace widgets {

using theme::AppTheme;

AppTopbar::AppTopbar(const QString& title, const QString& subtitle, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("AppTopbar"));
  setAttribute(Qt::WA_StyledBackground, false);
  setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(24, 14, 24, 16);  // 16 below: 14 + the 2-wide bottom border
  layout->setSpacing(12);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Titles and subtitles carry names users chose: cut, never widening the bar past its actions.
  title_ = new ElidedLabel(title);
  title_->setObjectName(QStringLiteral("topbarTitle"));
  theme::AppTypography::textTheme().headlineMedium.applyTo(title_);
  subtitle_ = new ElidedLabel(subtitle);
  subtitle_->setObjectName(QStringLiteral("topbarSubtitle"));
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 13).applyTo(subtitle_);
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  // Stretch 1 gives the texts all the spare width, which pushes the actions to the right edge.
  layout->addLayout(texts, 1);

  actionsLayout_ = new QHBoxLayout;
  actionsLayout_->setSpacing(8);
  layout->addLayout(actionsLayout_);
  setActions(std::move(actions));
  setMinimumHeight(64);
}

QString AppTopbar::title() const { return title_->fullText(); }
QString AppTopbar::subtitle() const { return subtitle_->fullText(); }
void AppTopbar::setTitle(const QString& title) { title_->setFullText(title); }
void AppTopbar::setSubtitle(const QString& subtitle) {
  subtitle_->setFullText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

// Widgets present in both lists survive. Going from {A, B} to {B, C} deletes A; adding B again
// takes it out of its old slot, so the layout ends in the new order.
void AppTopbar::setActions(QList<QWidget*> actions) {
  for (QWidget* old : actions_) {
    if (!actions.contains(old)) delete old;
  }
  actions_ = std::move(actions);
  for (QWidget* action : actions_) actionsLayout_->addWidget(action, 0, Qt::AlignVCenter);
}

void AppTopbar::paintEvent(QPaintEvent*) {
  // Surface colour with a 2-wide line-coloured border at the bottom.
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::color(AppTheme::paper));
  // At height 64 this fills rows 62 and 63.
  painter.fillRect(QRect(0, height() - 2, width(), 2), AppTheme::color(AppTheme::line));
}

ShellPage::ShellPage(const QString& title, const QString& subtitle, QWidget* body, QList<QWidget*> actions,
                     QWidget* parent)
    : QWidget(parent), body_(nullptr) {
  setObjectName(QStringLiteral("ShellPage"));
  AppTheme::setRole(this, "page");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  topbar_ = new AppTopbar(title, subtitle, std::move(actions));
  layout_->addWidget(topbar_);
  setBody(body);
}

void ShellPage::setBody(QWidget* body) {
  // Without this check, passing the current body again would delete the very widget being
  // installed.
  if (body_ == body) return;
  delete body_;
  body_ = body ? body : new QWidget;
  layout_->addWidget(body_, 1);
}

}  // namespace widgets
