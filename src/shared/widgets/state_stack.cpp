/*
 * Switches a loading list between three states in one of two layouts. Page stacks three separate
 * pages; Inline puts ring, message and list in a single column on one page. The show methods fill
 * in the texts and end in present, which records the view and then changes the current page or the
 * visibilities. message_ is created for Inline alone, so a null message_ is the test for Page
 * throughout.
 */
#include "shared/widgets/state_stack.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/progress_ring.h"

namespace widgets {

using theme::AppTheme;

StateStack::StateStack(QWidget* list, Style style, QWidget* parent) : QStackedWidget(parent), list_(list) {
  if (style == Style::Page) {
    loading_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new ProgressRing(32, 3), 0, Qt::AlignCenter);
    placeholder_ = new PlaceholderSection(QString());
    // Added first, so the stack opens on the ring, in step with the initial view_.
    addWidget(loading_);
    addWidget(placeholder_);
    addWidget(list_);
    return;
  }
  // One page holding the three: a stacked page would be as tall as the tallest of them, where only the one
  // shown may count.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  loading_ = new ProgressRing(28, 3);
  column->addWidget(loading_, 0, Qt::AlignHCenter);
  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("stateMessage"));
  column->addWidget(message_);
  column->addWidget(list_);
  message_->hide();
  list_->hide();
  addWidget(page);
  setMessageStyles(theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 13),
                   theme::AppTypography::sansFont(AppTheme::color(AppTheme::error), 13));
}

// Only stored: a message already on screen keeps its look until the next showPlaceholder or
// showFailure.
void StateStack::setMessageStyles(theme::TextStyle empty, theme::TextStyle failure) {
  emptyStyle_ = std::move(empty);
  failureStyle_ = std::move(failure);
}

void StateStack::present(View view, QWidget* page) {
  view_ = view;
  if (!message_) {
    setCurrentWidget(page);
    return;
  }
  // Hidden widgets take no room in the column, so its height follows the one shown. `page` plays
  // no part Inline.
  loading_->setVisible(view == View::Loading);
  message_->setVisible(view == View::Placeholder);
  list_->setVisible(view == View::List);
}

void StateStack::showLoading() { present(View::Loading, loading_); }

void StateStack::showPlaceholder(const QString& title, std::optional<QString> subtitle) {
  if (message_) {
    message_->setText(title);
    // Applied on each call, since an earlier failure may have left its style on the label.
    emptyStyle_.applyTo(message_);
  } else {
    placeholder_->setTexts(title, std::move(subtitle));
  }
  present(View::Placeholder, placeholder_);
}

void StateStack::showFailure(const QString& title, std::optional<QString> subtitle) {
  if (!message_) {
    showPlaceholder(title, std::move(subtitle));
    return;
  }
  message_->setText(title);
  failureStyle_.applyTo(message_);
  present(View::Placeholder, nullptr);
}

void StateStack::showList() { present(View::List, list_); }

}  // namespace widgets
