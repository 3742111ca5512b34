#include "shared/widgets/state_stack.h"

#include <QVBoxLayout>

#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/progress_ring.h"

StateStack::StateStack(QWidget* list, QWidget* parent) : QStackedWidget(parent), list_(list) {
  loading_ = new QWidget;
  auto* loadingLayout = new QVBoxLayout(loading_);
  loadingLayout->addWidget(new ProgressRing(32, 3), 0, Qt::AlignCenter);
  placeholder_ = new PlaceholderSection(QString());
  addWidget(loading_);
  addWidget(placeholder_);
  addWidget(list_);
}

StateStack::View StateStack::view() const {
  if (currentWidget() == placeholder_) return View::Placeholder;
  if (currentWidget() == list_) return View::List;
  return View::Loading;
}

void StateStack::showLoading() { setCurrentWidget(loading_); }

void StateStack::showPlaceholder(const QString& title, std::optional<QString> subtitle) {
  placeholder_->setTexts(title, std::move(subtitle));
  setCurrentWidget(placeholder_);
}

void StateStack::showList() { setCurrentWidget(list_); }
