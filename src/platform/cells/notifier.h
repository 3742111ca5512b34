#pragma once

// The bases of notifiers: cells whose state their own operations set.
// One part of the cells; code includes "platform/cells/cells.h", which holds the rules and the parts.
#include <utility>

#include <QCoroTask>

#include "platform/cells/async_value.h"
#include "platform/cells/cell_node.h"
#include "platform/cells/container.h"

namespace cells {

// ---- notifier bases ----

// A cell whose state its own operations set. build() gives the state at creation and after each recomputation
// (the same notifier object is kept across recomputations).
template <typename T>
class Notifier {
 public:
  using State = T;
  virtual ~Notifier() = default;
  virtual T build() = 0;

  const T& state() const { return node_->current(); }
  // Notifies at once, unless the state is equal to the current one.
  void setState(T next) { node_->setState(std::move(next)); }

 protected:
  const Ref& ref() const { return ref_; }

 private:
  friend struct NotifierAccess;
  detail::StateNode<T>* node_ = nullptr;
  Ref ref_;
};

// A notifier whose build() is a coroutine; the state is AsyncValue<T>, loading while build runs. The state
// may be set while or after build runs; when build finishes, its result becomes the state.
template <typename T>
class AsyncNotifier {
 public:
  using State = AsyncValue<T>;
  using ValueType = T;
  virtual ~AsyncNotifier() = default;
  virtual QCoro::Task<T> build() = 0;

  const AsyncValue<T>& state() const { return node_->current(); }
  void setState(AsyncValue<T> next) { node_->setState(std::move(next)); }
  template <typename... A>
  void setData(A&&... value) {
    setState(AsyncValue<T>::data(std::forward<A>(value)...));
  }

 protected:
  const Ref& ref() const { return ref_; }

 private:
  friend struct NotifierAccess;
  detail::StateNode<AsyncValue<T>>* node_ = nullptr;
  Ref ref_;
};

struct NotifierAccess {
  template <typename N, typename NodeT>
  static void attach(N& notifier, NodeT* node, Ref ref) {
    notifier.node_ = node;
    notifier.ref_ = std::move(ref);
  }
};

}  // namespace cells
