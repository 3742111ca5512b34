#pragma once

// Subscriptions of widgets to cells that end with the widget.
//
//   cells::watch(this, container, activeWorkspaceProvider, [this](const AsyncValue<Ws>& ws) { showWs(ws); });
//   cells::listen(this, container, authStateProvider, [this](const auto& prev, const auto& next) { ... });
//
// Or keep a cells::Subscription member (declare it last so it ends first):
//   cells::Subscription sub_ = container.listen(cell, ...);

#include <QObject>

#include "platform/cells/cells.h"

namespace cells {

// Keeps `sub` until `owner` is destroyed.
void bindToLifetime(QObject* owner, Subscription sub);

// Calls fn(previous, next) or fn(next) at every change of `cell` until `owner` is destroyed.
template <typename S, typename F>
void listen(QObject* owner, Container& container, const Watchable<S>& cell, F fn,
            ListenOptions options = {}) {
  bindToLifetime(owner, container.listen(cell, std::move(fn), options));
}

// Calls fn(state) now and at every change of `cell` until `owner` is destroyed.
template <typename S, typename F>
void watch(QObject* owner, Container& container, const Watchable<S>& cell, F fn) {
  ListenOptions options;
  options.fireImmediately = true;
  bindToLifetime(owner, container.listen(
                            cell, [fn = std::move(fn)](const S& next) mutable { fn(next); }, options));
}

}  // namespace cells
