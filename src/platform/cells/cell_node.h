#pragma once

// The core of every cell: its node in the container, its state and listeners, and Watchable.
// One part of the cells; code includes "platform/cells/cells.h", which holds the rules and the parts.
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/cells/async_value.h"
#include "platform/time/scheduler.h"

namespace cells {

class Container;
class Ref;

// Misuse of the cells: a circular dependency, use after the container is gone.
class CellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a cell is disposed once nothing watches it (see the rules above).
enum class Disposal {
  Never,          // lives until the container goes
  WhenUnwatched,  // disposed after the container's keep-alive without a listener, watcher or awaiter
};

struct ListenOptions {
  // Also call the listener at registration, with the current state as both previous and new state.
  bool fireImmediately = false;
};

namespace detail {

template <typename S>
struct IsAsyncValue : std::false_type {};
template <typename T>
struct IsAsyncValue<AsyncValue<T>> : std::true_type {};

template <typename S>
bool sameState(const S& a, const S& b) {
  if constexpr (std::equality_comparable<S>) {
    return a == b;
  } else {
    return false;
  }
}

void reportListenerFailure(std::exception_ptr e);

class NodeBase : public std::enable_shared_from_this<NodeBase> {
 public:
  virtual ~NodeBase() = default;

  bool attached() const { return container != nullptr; }
  bool isCurrent(std::uint64_t gen) const { return attached() && generation == gen; }

  Container* container = nullptr;  // null once the container is gone
  std::uint64_t generation = 0;    // one per build; results of older builds are dropped
  int depth = 0;                   // 1 + depth of the deepest watched cell: recomputation order
  bool dirty = false;
  bool building = false;
  std::vector<NodeBase*> deps;  // cells the current build watches
  struct Dependent {
    NodeBase* node;
    bool awaitsOnly;  // only awaits this cell's value: the end of its loading is no reason to recompute
  };
  std::vector<Dependent> dependents;  // cells whose build watches this one
  std::vector<std::function<void()>> disposers;
  std::vector<std::coroutine_handle<>> waiters;  // coroutines waiting for the next change
  Disposal disposal = Disposal::Never;
  std::function<void()> forget;  // removes the node from the container's tables
  std::optional<timekit::Scheduler::TimerId> keepAliveTimer;

  // A listener, a watching cell or an awaiting coroutine holds it.
  bool watched() const { return hasListeners() || !dependents.empty() || !waiters.empty(); }

 protected:
  friend class cells::Container;
  virtual void build() = 0;
  // Ends what ties the current build to the outside (stream subscription), before the disposers run.
  virtual void endBuild() {}
  // The container is going away (or the node is disposed): drop listeners and owned objects.
  virtual void detach() {}
  virtual bool hasListeners() const { return false; }
};

template <typename S>
class StateNode : public NodeBase {
 public:
  using StateType = S;
  struct Listener {
    std::function<void(const S&, const S&)> fn;
    bool active = true;
  };

  bool hasState() const { return state_.has_value(); }
  // The state; rethrows the failure of a build that threw.
  const S& current() const {
    if (failure_) std::rethrow_exception(failure_);
    if (!state_) throw CellError("the cell has no state yet (circular dependency?)");
    return *state_;
  }
  void setState(S next);
  void setFailure(std::exception_ptr e);

  std::vector<std::shared_ptr<Listener>> listeners;

 protected:
  void detach() override { listeners.clear(); }
  bool hasListeners() const override { return !listeners.empty(); }

 private:
  void deliver(std::optional<S> prev);

  std::optional<S> state_;
  std::exception_ptr failure_;
  std::deque<std::pair<S, S>> pending_;
  bool notifying_ = false;
};

template <typename S>
class CellDef {
 public:
  virtual ~CellDef() = default;
  // The cell's node in `c`, created (and built) when `create` and it does not exist yet.
  virtual std::shared_ptr<StateNode<S>> node(Container& c, bool create) const = 0;
};

}  // namespace detail

// Anything a Ref or Container can watch, read and listen to, with state type S.
template <typename S>
class Watchable {
 public:
  using State = S;
  explicit Watchable(std::shared_ptr<const detail::CellDef<S>> def) : def_(std::move(def)) {}
  std::shared_ptr<detail::StateNode<S>> node(Container& c, bool create = true) const {
    return def_->node(c, create);
  }

 protected:
  std::shared_ptr<const detail::CellDef<S>> def_;
};

}  // namespace cells
