/*
 * Carries a state change from the node that receives it to its dependents, listeners and awaiting
 * coroutines, and finds or creates nodes on demand. A new node is registered in its table and then
 * adopted, which runs its first build. setState() and setFailure() store the outcome and pass
 * control to Container::changed(), which marks dependents dirty, runs the delivery to listeners
 * and then resumes the waiters. Ref's methods go through lock(), so they throw CellError once the
 * container is gone, and those that tie something to the current build first compare generations.
 */
#pragma once

// The template definitions of the nodes, the container and Ref, once every kind is declared.
// One part of the cells; code includes "platform/cells/cells.h", which holds the rules and the parts.
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "platform/cells/async_value.h"
#include "platform/cells/cell_kinds.h"
#include "platform/cells/cell_node.h"
#include "platform/cells/container.h"
#include "platform/cells/notifier.h"
#include "platform/cells/stream.h"

namespace cells {

// ---- template definitions ----

namespace detail {

template <typename S>
void StateNode<S>::setState(S next) {
  if (!this->attached()) return;
  // For a type without operator==, sameState() is false, so each set counts as a change.
  if (state_ && !failure_ && sameState(*state_, next)) return;
  bool settled = false;
  // Loading to data 5 is settled: a dependent that only awaits this cell is resumed with 5 instead
  // of being rebuilt. Data 5 to data 6 is not, so that dependent is rebuilt.
  if constexpr (IsAsyncValue<S>::value) settled = state_ && state_->isLoading() && !next.isLoading();
  std::optional<S> prev = std::move(state_);
  state_ = std::move(next);
  failure_ = nullptr;
  this->container->changed(*this, settled, [this, &prev] { deliver(std::move(prev)); });
}

template <typename S>
void StateNode<S>::setFailure(std::exception_ptr e) {
  if (!this->attached()) return;
  // With no state left, current() rethrows the failure. Listeners are not told, but dependents and
  // waiters still are. The next setState() finds no previous state, so deliver() passes the new
  // one as both arguments.
  state_.reset();
  failure_ = std::move(e);
  this->container->changed(*this, false, [] {});
}

template <typename S>
void StateNode<S>::deliver(std::optional<S> prev) {
  S next = *state_;
  pending_.emplace_back(prev ? std::move(*prev) : next, std::move(next));
  // A listener that sets this cell again queues its change behind the one being told, so every listener
  // sees every change in order.
  if (notifying_) return;
  // If a listener told (0, 1) sets 2, the nested call only queues (1, 2) and returns; this loop
  // tells the remaining listeners (0, 1) before it takes (1, 2).
  notifying_ = true;
  while (!pending_.empty()) {
    auto [p, n] = std::move(pending_.front());
    pending_.pop_front();
    // Listeners may register or cancel during the calls, so the loop runs over a copy. One
    // cancelled midway is skipped by its active flag; one added midway hears only later queued
    // changes.
    auto snapshot = listeners;
    for (const auto& l : snapshot) {
      if (!l->active) continue;
      try {
        l->fn(p, n);
      } catch (...) {
        reportListenerFailure(std::current_exception());
      }
    }
  }
  notifying_ = false;
}

template <typename F, typename S>
std::function<void(const S&, const S&)> adaptListener(F fn) {
  if constexpr (std::is_invocable_v<F&, const S&, const S&>) {
    return std::function<void(const S&, const S&)>(std::move(fn));
  } else {
    static_assert(std::is_invocable_v<F&, const S&>, "a listener takes (previous, next) or (next)");
    return [fn = std::move(fn)](const S&, const S& next) mutable { fn(next); };
  }
}

// Suspends until the node's state next changes (or its container goes away).
struct NextChange {
  // Not owning: the awaiting coroutine must keep the node alive, as awaitValue() does with its
  // shared_ptr.
  NodeBase* node;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { node->waiters.push_back(h); }
  void await_resume() const noexcept {}
};

// When a coroutine stops awaiting a cell, the cell's keep-alive starts again if nothing else holds it.
struct ReleaseWhenDone {
  std::shared_ptr<NodeBase> node;
  ~ReleaseWhenDone();
};

template <typename T>
QCoro::Task<T> awaitValue(std::shared_ptr<StateNode<AsyncValue<T>>> node) {
  const ReleaseWhenDone release{node};
  // A wake-up only says that something changed. The state may be loading again or the container
  // gone, so each round checks everything anew.
  for (;;) {
    if (!node->attached()) throw CellError("the cell's container is gone");
    node->container->ensureFresh(*node);
    const AsyncValue<T>& state = node->current();
    if (!state.isLoading()) {
      if constexpr (std::is_void_v<T>) {
        state.value();
        co_return;
      } else {
        co_return state.value();
      }
    }
    co_await NextChange{node.get()};
  }
}

}  // namespace detail

template <typename Node, typename Make>
std::shared_ptr<Node> Container::nodeFor(const void* key, bool create, Make make) {
  if (auto it = byKey_.find(key); it != byKey_.end()) return std::static_pointer_cast<Node>(it->second);
  if (!create) return nullptr;
  if (closing_) throw CellError("the container is being destroyed");
  std::shared_ptr<Node> n = make();
  // Registered before adopt() builds it, so a build that leads back to this cell finds the node
  // marked as building and Ref::watch() throws, rather than creating nodes without end.
  byKey_.emplace(key, n);
  n->forget = [this, key] { byKey_.erase(key); };
  adopt(n);
  return n;
}

template <typename Node, typename Arg, typename Make>
std::shared_ptr<Node> Container::familyNodeFor(const void* family, const Arg& arg, bool create, Make make) {
  using Table = std::map<Arg, std::shared_ptr<detail::NodeBase>>;
  // Each family has its own table, keyed by the address of its function. The cast below relies on
  // one address being used with a single Arg type.
  auto& slot = families_[family];
  if (!slot) slot = std::make_shared<Table>();
  auto& table = *std::static_pointer_cast<Table>(slot);
  if (auto it = table.find(arg); it != table.end()) return std::static_pointer_cast<Node>(it->second);
  if (!create) return nullptr;
  if (closing_) throw CellError("the container is being destroyed");
  std::shared_ptr<Node> n = make();
  table.emplace(arg, n);
  // Holds its own copy of the argument, since the caller's reference does not outlive this call.
  n->forget = [t = &table, arg] { t->erase(arg); };
  adopt(n);
  return n;
}

template <typename S, typename F>
Subscription Container::listen(const Watchable<S>& cell, F fn, ListenOptions options) {
  auto n = cell.node(*this);
  // Brought up to date before the listener is added, so the listener is not told of that catch-up
  // change.
  ensureFresh(*n);
  auto entry = std::make_shared<typename detail::StateNode<S>::Listener>();
  entry->fn = detail::adaptListener<F, S>(std::move(fn));
  n->listeners.push_back(entry);
  std::weak_ptr<detail::StateNode<S>> weak = n;
  stopKeepAlive(*n);
  Subscription sub([weak, entry] {
    // Erasing the entry does not reach a snapshot that deliver() is working through; the flag
    // does.
    entry->active = false;
    if (auto node = weak.lock()) {
      std::erase(node->listeners, entry);
      if (node->attached()) node->container->releaseIfUnwatched(*node);
    }
  });
  if (options.fireImmediately && n->hasState()) {
    // A copy, because the listener may set this cell and replace the stored state during the call.
    const S s = n->current();
    entry->fn(s, s);
  }
  return sub;
}

template <typename T>
QCoro::Task<T> Container::future(const Watchable<AsyncValue<T>>& cell) {
  return detail::awaitValue<T>(cell.node(*this));
}

template <typename N>
N& Container::notifier(const NotifierCell<N>& cell) {
  return cell.notifierIn(*this);
}
template <typename N>
N& Container::notifier(const AsyncNotifierCell<N>& cell) {
  return cell.notifierIn(*this);
}

template <typename S>
S Ref::watch(const Watchable<S>& cell) const {
  auto self = lock();
  auto n = cell.node(*self->container);
  // Also catches a cell that watches itself. The check comes before addDependency(), so a refused
  // watch leaves no link behind.
  if (n->building) throw CellError("circular dependency between cells");
  // A build that has been superseded only reads: its result is dropped anyway.
  if (self->generation == generation_) self->container->addDependency(*self, *n);
  self->container->ensureFresh(*n);
  return n->current();
}

template <typename S>
S Ref::read(const Watchable<S>& cell) const {
  return lock()->container->read(cell);
}

template <typename S, typename F>
void Ref::listen(const Watchable<S>& cell, F fn, ListenOptions options) const {
  auto self = lock();
  // The disposers now belong to a newer build, so a late listen from an old one registers nothing.
  if (self->generation != generation_) return;
  // std::function needs a copyable callable, hence the shared subscription.
  auto sub = std::make_shared<Subscription>(self->container->listen(cell, std::move(fn), options));
  self->disposers.push_back([sub] { sub->cancel(); });
}

// Records no dependency: the cell is held only while the coroutine waits, and later changes do not
// rebuild the caller.
template <typename T>
QCoro::Task<T> Ref::future(const Watchable<AsyncValue<T>>& cell) const {
  return detail::awaitValue<T>(cell.node(*lock()->container));
}

template <typename T>
QCoro::Task<T> Ref::watchFuture(const Watchable<AsyncValue<T>>& cell) const {
  auto self = lock();
  auto n = cell.node(*self->container);
  if (n->building) throw CellError("circular dependency between cells");
  // The dependency is recorded at the call, not at the co_await. If the same build also uses
  // watch() on this cell, addDependency() clears the await-only mark and any change rebuilds it.
  if (self->generation == generation_) self->container->addDependency(*self, *n, true);
  return detail::awaitValue<T>(n);
}

// Adds no dependency, so calling a notifier's operations does not make the caller rebuild when its
// state changes.
template <typename N>
N& Ref::notifier(const NotifierCell<N>& cell) const {
  return cell.notifierIn(*lock()->container);
}
template <typename N>
N& Ref::notifier(const AsyncNotifierCell<N>& cell) const {
  return cell.notifierIn(*lock()->container);
}

template <typename S>
void Ref::invalidate(const Watchable<S>& cell) const {
  lock()->container->invalidate(cell);
}

template <typename S>
S Ref::refresh(const Watchable<S>& cell) const {
  return lock()->container->refresh(cell);
}

}  // namespace cells
