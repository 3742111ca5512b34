#pragma once

// The container that holds every cell, and Ref, the handle a build uses to reach other cells.
// One part of the cells; code includes "platform/cells/cells.h", which holds the rules and the parts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QCoroTask>

#include "platform/cells/async_value.h"
#include "platform/cells/cell_node.h"
#include "platform/cells/stream.h"
#include "platform/time/scheduler.h"

namespace cells {

template <typename N>
class NotifierCell;
template <typename N>
class AsyncNotifierCell;

// The handle a cell's build (or a notifier) uses to reach other cells.
class Ref {
 public:
  Ref() = default;
  Ref(std::weak_ptr<detail::NodeBase> node, std::uint64_t generation)
      : node_(std::move(node)), generation_(generation) {}

  // The cell's state; this cell is recomputed whenever it changes.
  template <typename S>
  S watch(const Watchable<S>& cell) const;
  // The cell's state, once.
  template <typename S>
  S read(const Watchable<S>& cell) const;
  // Calls fn(previous, next) (or fn(next)) at each change of the cell until this cell is recomputed.
  template <typename S, typename F>
  void listen(const Watchable<S>& cell, F fn, ListenOptions options = {}) const;
  // The current value of a cell with an AsyncValue state, or its first value (or error) when loading.
  template <typename T>
  QCoro::Task<T> future(const Watchable<AsyncValue<T>>& cell) const;
  // Like future(), and this cell is recomputed whenever that cell changes.
  template <typename T>
  QCoro::Task<T> watchFuture(const Watchable<AsyncValue<T>>& cell) const;
  template <typename N>
  N& notifier(const NotifierCell<N>& cell) const;
  template <typename N>
  N& notifier(const AsyncNotifierCell<N>& cell) const;
  // Recomputes the cell (if it exists) now; its onDispose callbacks run first.
  template <typename S>
  void invalidate(const Watchable<S>& cell) const;
  // invalidate() and then read().
  template <typename S>
  S refresh(const Watchable<S>& cell) const;
  // Recomputes this cell: at once, or right after its build when called from inside it.
  void invalidateSelf() const;
  // Runs fn when this cell is next recomputed or invalidated, or when the container goes away.
  void onDispose(std::function<void()> fn) const;
  Container& container() const;

 private:
  std::shared_ptr<detail::NodeBase> lock() const;
  std::weak_ptr<detail::NodeBase> node_;
  std::uint64_t generation_ = 0;
};

// Holds every cell. Cells are built on first use and disposed when the container is destroyed; those disposed
// when unwatched go earlier, `keepAlive` after the last listener, watcher or awaiter left them, timed on
// `scheduler` (Qt timers when none is given).
class Container {
 public:
  static constexpr std::chrono::milliseconds kDefaultKeepAlive{5000};

  explicit Container(timekit::Scheduler* scheduler = nullptr,
                     std::chrono::milliseconds keepAlive = kDefaultKeepAlive);
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  template <typename S>
  S read(const Watchable<S>& cell) {
    auto n = cell.node(*this);
    ensureFresh(*n);
    releaseIfUnwatched(*n);  // a read is a use: the keep-alive counts from here
    return n->current();
  }
  // fn(previous, next) or fn(next) at every change, until the subscription ends.
  template <typename S, typename F>
  [[nodiscard]] Subscription listen(const Watchable<S>& cell, F fn, ListenOptions options = {});
  template <typename T>
  QCoro::Task<T> future(const Watchable<AsyncValue<T>>& cell);
  template <typename N>
  N& notifier(const NotifierCell<N>& cell);
  template <typename N>
  N& notifier(const AsyncNotifierCell<N>& cell);
  template <typename S>
  void invalidate(const Watchable<S>& cell) {
    if (auto n = cell.node(*this, false)) invalidateNode(*n);
  }
  template <typename S>
  S refresh(const Watchable<S>& cell) {
    invalidate(cell);
    return read(cell);
  }
  // Whether the cell has been created in this container.
  template <typename S>
  bool contains(const Watchable<S>& cell) {
    return cell.node(*this, false) != nullptr;
  }

  // Lookup and creation of nodes; used by the cell kinds.
  template <typename Node, typename Make>
  std::shared_ptr<Node> nodeFor(const void* key, bool create, Make make);
  template <typename Node, typename Arg, typename Make>
  std::shared_ptr<Node> familyNodeFor(const void* family, const Arg& arg, bool create, Make make);

  // Engine; used by nodes and Ref.
  void ensureFresh(detail::NodeBase& n);
  // Starts the keep-alive of a cell that nothing watches any more (cells disposed when unwatched only).
  void releaseIfUnwatched(detail::NodeBase& n);
  void invalidateNode(detail::NodeBase& n);
  void addDependency(detail::NodeBase& dependent, detail::NodeBase& dep, bool awaitsOnly = false);
  // After a state change of n: marks its dependents for recomputation, runs notify, then recomputes.
  // `settled`: the change ends a loading state (AsyncValue loading -> data or error).
  void changed(detail::NodeBase& n, bool settled, const std::function<void()>& notify);

 private:
  void adopt(const std::shared_ptr<detail::NodeBase>& n);
  void rebuild(detail::NodeBase& n);
  void keepAliveEnded(detail::NodeBase& n);
  void dispose(detail::NodeBase& n);
  void stopKeepAlive(detail::NodeBase& n);
  void enqueue(detail::NodeBase& n);
  void flushIfIdle();

  std::vector<std::shared_ptr<detail::NodeBase>> nodes_;  // in creation order
  std::unordered_map<const void*, std::shared_ptr<detail::NodeBase>> byKey_;
  std::unordered_map<const void*, std::shared_ptr<void>> families_;
  timekit::Scheduler& scheduler_;
  std::chrono::milliseconds keepAlive_;
  std::vector<detail::NodeBase*> queue_;
  int batch_ = 0;
  bool flushing_ = false;
  bool closing_ = false;
};

}  // namespace cells
