/*
 * Builds the page for each router state and swaps it into a margin-free layout. A shell page is
 * reused while its route stays the same, so only the child inside it changes.
 */
#include "shared/router/router_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace router {

RouterView::RouterView(Router& router, QWidget* parent)
    : QWidget(parent), router_(router), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  connect(&router_, &Router::navigated, this, [this] { show(router_.state()); });
  show(router_.state());
}

void RouterView::show(const RouteState& state) {
  if (!state.error.isEmpty() || !state.route) {
    QWidget* page =
        router_.config().errorBuilder ? router_.config().errorBuilder(state) : new QLabel(state.error);
    // Forgetting the route forces a new shell next time, even while the old shell page still
    // awaits deletion.
    shell_ = nullptr;
    replacePage(page);
    return;
  }
  QWidget* childPage = state.route->build(state);
  if (!state.shell) {
    shell_ = nullptr;
    replacePage(childPage);
    return;
  }
  if (shell_ == state.shell && shellPage_) {
    // Same shell: keep it, swap the child.
    QPointer<QWidget> old = child_;
    child_ = childPage;
    shellPage_->setChildPage(childPage, state);
    if (old && old != childPage) retire(old);
    return;
  }
  ShellPage* shellPage = state.shell->build(state);
  shellPage->setChildPage(childPage, state);
  shell_ = state.shell;
  shellPage_ = shellPage;
  replacePage(shellPage);
  // Set last, because replacePage() clears child_.
  child_ = childPage;
}

void RouterView::replacePage(QWidget* page) {
  QPointer<QWidget> old = page_;
  page_ = page;
  child_ = nullptr;
  layout_->addWidget(page);
  if (old) {
    layout_->removeWidget(old);
    retire(old);
  }
}

// Hidden at once, since deletion waits for the event loop and the old page would otherwise stay
// visible beside the new one.
void RouterView::retire(QWidget* w) {
  w->hide();
  w->deleteLater();
}

}  // namespace router
