#pragma once

// Reactive state cells. How to declare each kind (copy these):
//
//   // Plain cell: computed once, recomputed when a watched cell changes.
//   inline const cells::Cell<std::shared_ptr<AuthService>> authServiceProvider(
//       [](cells::Ref& ref) { return std::make_shared<AuthService>(ref.watch(firebaseProvider)); });
//
//   // Future cell: a coroutine; the state is AsyncValue<T> (loading, then data or error).
//   inline const cells::FutureCell<PreferencesStore*> preferencesStoreProvider(
//       [](cells::Ref& ref) -> QCoro::Task<PreferencesStore*> { co_return co_await openStore(); });
//
//   // Stream cell: subscribes when built, anew after every recomputation or invalidate.
//   inline const cells::StreamCell<std::optional<User>> authStateProvider(
//       [](cells::Ref& ref) { return ref.watch(authServiceProvider)->authStateChanges(); });
//
//   // Families: one cell per argument (compared by value: the argument needs operator< and operator==).
//   inline const cells::FutureFamily<std::optional<LabelTemplate>, QString> templateProvider(
//       [](cells::Ref& ref, const QString& id) -> QCoro::Task<std::optional<LabelTemplate>> {
//         auto repository = ref.watch(templateRepositoryProvider);
//         co_return co_await repository->getTemplate(id);
//       });
//   ... ref.watch(templateProvider(id)) ...          (also StreamFamily, CellFamily)
//
//   // Notifier: state set from its own operations; build() gives the first state (and runs again after
//   // a watched cell changes or invalidateSelf()).
//   class CounterNotifier : public cells::Notifier<int> {
//    public:
//     int build() override { return 0; }
//     void increment() { setState(state() + 1); }
//   };
//   inline const cells::NotifierCell<CounterNotifier> counterProvider;
//   ... ref.notifier(counterProvider).increment(); ref.watch(counterProvider) -> int
//
//   // Asynchronous notifier: build() is a coroutine; the state is AsyncValue<T>, loading while build runs.
//   class ActiveNotifier : public cells::AsyncNotifier<std::optional<Workspace>> {
//    public:
//     QCoro::Task<std::optional<Workspace>> build() override {
//       auto user = ref().watch(currentUserProvider);
//       auto list = co_await ref().watchFuture(userWorkspacesProvider);
//       co_return list.empty() ? std::nullopt : std::optional(list.front());
//     }
//     void clear() { setData(std::nullopt); }
//   };
//   inline const cells::AsyncNotifierCell<ActiveNotifier> activeProvider;
//
//   // A cell that only matters while something watches it (a live query): disposed when nothing has
//   // watched it for the container's keep-alive. Stream cells and stream families are so by default; a
//   // plain cell derived from them opts in, a stream cell that must run for the whole session opts out.
//   inline const cells::Cell<Items> itemsProvider([](cells::Ref& ref) { ... },
//   cells::Disposal::WhenUnwatched); inline const cells::StreamCell<Devices> devicesProvider([](cells::Ref&
//   ref) { ... }, cells::Disposal::Never);
//
// Rules (the application relies on them):
// - A cell is created on its first watch/read/listen and lives until its Container is destroyed, except a
// cell
//   disposed when unwatched (Disposal::WhenUnwatched): once no listener, no watching cell and no awaiting
//   coroutine has held it for the keep-alive (on the container's scheduler), its subscription is cancelled,
//   its onDispose callbacks run and it is forgotten; the next use builds it anew. Disposing it may leave a
//   cell it watched unwatched: such a cell, when also disposed when unwatched, goes with it.
// - When a cell's state changes, every cell that watches it is recomputed before control returns to the event
//   loop (synchronously, cells nearer the source first), and its listeners are told in registration order
//   with the previous and the new state. Reading a cell that is due for recomputation recomputes it first.
// - Only a change by value notifies: setting an equal state again tells nobody (see AsyncValue for errors).
// - onDispose callbacks and listen() registrations of a build end when the cell is recomputed or invalidated
//   (before the new build) and when the container goes away.
// - Future cells and asynchronous notifiers are loading from the start of each (re)computation until it ends;
//   a late result of a superseded computation is dropped. A failure becomes the error state.
// - A stream cell cancels its subscription on recomputation, goes back to loading and subscribes anew; each
// data
//   event becomes data, each error event an error state, and the stream goes on.
// - future()/watchFuture() give the current value when there is one, otherwise the first value or error.
// - Everything runs on the UI thread. Stream events arrive as queued events.

#include <QCoroTask>
#include <QObject>
#include <QtGlobal>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cells/async_value.h"
#include "platform/cells/stream.h"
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

// ---- nodes of each kind ----

namespace detail {

template <typename T>
class PlainNode final : public StateNode<T> {
 public:
  using Compute = std::function<T(Ref&)>;
  static constexpr Disposal kDefaultDisposal = Disposal::Never;
  explicit PlainNode(Compute c) : compute_(std::move(c)) {}

 protected:
  void build() override {
    Ref ref(this->weak_from_this(), this->generation);
    try {
      this->setState(compute_(ref));
    } catch (...) {
      this->setFailure(std::current_exception());
    }
  }

 private:
  Compute compute_;
};

// Runs a build coroutine to its end and stores its outcome, unless the build has been superseded meanwhile.
// Holds the node (and with it the coroutine's function and argument) alive until then.
template <typename T, typename Start>
QCoro::Task<void> driveAsync(std::shared_ptr<StateNode<AsyncValue<T>>> node, Ref ref, std::uint64_t gen,
                             Start start) {
  AsyncValue<T> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await start(ref);
      result = AsyncValue<T>::data();
    } else {
      T value = co_await start(ref);
      result = AsyncValue<T>::data(std::move(value));
    }
  } catch (...) {
    result = AsyncValue<T>::error(std::current_exception());
  }
  if (node->isCurrent(gen)) node->setState(std::move(result));
}

template <typename T>
class FutureNode final : public StateNode<AsyncValue<T>> {
 public:
  using Compute = std::function<QCoro::Task<T>(Ref&)>;
  static constexpr Disposal kDefaultDisposal = Disposal::Never;
  explicit FutureNode(Compute c) : compute_(std::move(c)) {}

 protected:
  void build() override {
    this->setState(AsyncValue<T>::loading());
    auto self = std::static_pointer_cast<StateNode<AsyncValue<T>>>(this->shared_from_this());
    auto* compute = &compute_;
    driveAsync<T>(self, Ref(self, this->generation), this->generation,
                  [compute](Ref& ref) { return (*compute)(ref); });
  }

 private:
  Compute compute_;
};

template <typename T>
class StreamNode final : public StateNode<AsyncValue<T>> {
 public:
  using Compute = std::function<Stream<T>(Ref&)>;
  // A live query costs on every write to what it reads: it runs only while something needs it.
  static constexpr Disposal kDefaultDisposal = Disposal::WhenUnwatched;
  explicit StreamNode(Compute c) : compute_(std::move(c)) {}

 protected:
  void build() override {
    this->setState(AsyncValue<T>::loading());
    Ref ref(this->weak_from_this(), this->generation);
    try {
      Stream<T> stream = compute_(ref);
      std::weak_ptr<NodeBase> weak = this->weak_from_this();
      const std::uint64_t gen = this->generation;
      auto self = [weak, gen]() -> StreamNode* {
        auto n = weak.lock();
        return n && n->isCurrent(gen) ? static_cast<StreamNode*>(n.get()) : nullptr;
      };
      subscription_ = stream.listen(
          [self](const T& v) {
            if (auto* n = self()) n->setState(AsyncValue<T>::data(v));
          },
          [self](const std::exception_ptr& e) {
            if (auto* n = self()) n->setState(AsyncValue<T>::error(e));
          });
    } catch (...) {
      this->setState(AsyncValue<T>::error(std::current_exception()));
    }
  }
  void endBuild() override { subscription_.cancel(); }
  void detach() override {
    subscription_.cancel();
    StateNode<AsyncValue<T>>::detach();
  }

 private:
  Compute compute_;
  Subscription subscription_;
};

template <typename N>
class NotifierNode final : public StateNode<typename N::State> {
 public:
  using Make = std::function<std::shared_ptr<N>()>;
  explicit NotifierNode(Make make) : make_(std::move(make)) {}
  N& notifier() {
    if (!notifier_) throw CellError("the notifier's container is gone");
    return *notifier_;
  }

 protected:
  void build() override {
    if (!notifier_) notifier_ = make_();
    NotifierAccess::attach(*notifier_, this, Ref(this->weak_from_this(), this->generation));
    try {
      this->setState(notifier_->build());
    } catch (...) {
      this->setFailure(std::current_exception());
    }
  }
  void detach() override {
    notifier_.reset();
    StateNode<typename N::State>::detach();
  }

 private:
  Make make_;
  std::shared_ptr<N> notifier_;
};

template <typename N>
class AsyncNotifierNode final : public StateNode<typename N::State> {
 public:
  using T = typename N::ValueType;
  using Make = std::function<std::shared_ptr<N>()>;
  explicit AsyncNotifierNode(Make make) : make_(std::move(make)) {}
  N& notifier() {
    if (!notifier_) throw CellError("the notifier's container is gone");
    return *notifier_;
  }

 protected:
  void build() override {
    if (!notifier_) notifier_ = make_();
    Ref ref(this->weak_from_this(), this->generation);
    NotifierAccess::attach(*notifier_, this, ref);
    this->setState(AsyncValue<T>::loading());
    auto self = std::static_pointer_cast<StateNode<AsyncValue<T>>>(this->shared_from_this());
    // The coroutine keeps the notifier alive while build runs, even past the container.
    std::shared_ptr<N> notifier = notifier_;
    driveAsync<T>(self, ref, this->generation, [notifier](Ref&) { return notifier->build(); });
  }
  void detach() override {
    notifier_.reset();
    StateNode<typename N::State>::detach();
  }

 private:
  Make make_;
  std::shared_ptr<N> notifier_;
};

// A cell outside any family: its node is found by the definition's address.
template <typename Node>
class SingleDef final : public CellDef<typename Node::StateType> {
 public:
  template <typename A>
  SingleDef(A arg, Disposal disposal) : arg_(std::move(arg)), disposal_(disposal) {}
  std::shared_ptr<StateNode<typename Node::StateType>> node(Container& c, bool create) const override {
    return c.nodeFor<Node>(this, create, [this] {
      auto n = std::make_shared<Node>(arg_);
      n->disposal = disposal_;
      return n;
    });
  }

 private:
  typename Node::Compute arg_;
  Disposal disposal_;
};

template <typename Node>
class SingleNotifierDef final : public CellDef<typename Node::StateType> {
 public:
  explicit SingleNotifierDef(typename Node::Make make) : make_(std::move(make)) {}
  std::shared_ptr<StateNode<typename Node::StateType>> node(Container& c, bool create) const override {
    return c.nodeFor<Node>(this, create, [this] { return std::make_shared<Node>(make_); });
  }

 private:
  typename Node::Make make_;
};

// One member of a family: the family's function bound to one argument.
template <typename Node, typename Arg, typename FamilyFn>
class MemberDef final : public CellDef<typename Node::StateType> {
 public:
  MemberDef(std::shared_ptr<const FamilyFn> fn, Arg arg, Disposal disposal)
      : fn_(std::move(fn)), arg_(std::move(arg)), disposal_(disposal) {}
  std::shared_ptr<StateNode<typename Node::StateType>> node(Container& c, bool create) const override {
    return c.familyNodeFor<Node>(fn_.get(), arg_, create, [this] {
      // The node owns its function and argument, so a running build can refer to both.
      auto n = std::make_shared<Node>(
          typename Node::Compute([fn = fn_, arg = arg_](Ref& ref) { return (*fn)(ref, arg); }));
      n->disposal = disposal_;
      return n;
    });
  }

 private:
  std::shared_ptr<const FamilyFn> fn_;
  Arg arg_;
  Disposal disposal_;
};

template <typename Node, typename Arg>
class Family {
 public:
  using Result = std::invoke_result_t<typename Node::Compute, Ref&>;
  using Fn = std::function<Result(Ref&, const Arg&)>;
  using S = typename Node::StateType;

  template <typename F>
  explicit Family(F fn, Disposal disposal = Node::kDefaultDisposal)
      : fn_(std::make_shared<const Fn>(std::move(fn))), disposal_(disposal) {}
  Watchable<S> operator()(Arg arg) const {
    return Watchable<S>(std::make_shared<const MemberDef<Node, Arg, Fn>>(fn_, std::move(arg), disposal_));
  }

 private:
  std::shared_ptr<const Fn> fn_;
  Disposal disposal_;
};

}  // namespace detail

// ---- the cell kinds ----

template <typename T>
class Cell : public Watchable<T> {
 public:
  template <typename F>
  explicit Cell(F compute, Disposal disposal = detail::PlainNode<T>::kDefaultDisposal)
      : Watchable<T>(std::make_shared<const detail::SingleDef<detail::PlainNode<T>>>(
            typename detail::PlainNode<T>::Compute(std::move(compute)), disposal)) {}
};

template <typename T>
class FutureCell : public Watchable<AsyncValue<T>> {
 public:
  template <typename F>
  explicit FutureCell(F compute)
      : Watchable<AsyncValue<T>>(std::make_shared<const detail::SingleDef<detail::FutureNode<T>>>(
            typename detail::FutureNode<T>::Compute(std::move(compute)), Disposal::Never)) {}
};

template <typename T>
class StreamCell : public Watchable<AsyncValue<T>> {
 public:
  template <typename F>
  explicit StreamCell(F compute, Disposal disposal = detail::StreamNode<T>::kDefaultDisposal)
      : Watchable<AsyncValue<T>>(std::make_shared<const detail::SingleDef<detail::StreamNode<T>>>(
            typename detail::StreamNode<T>::Compute(std::move(compute)), disposal)) {}
};

template <typename N>
class NotifierCell : public Watchable<typename N::State> {
 public:
  // The notifier is made with `make` (default: N's default constructor) when the cell is created.
  explicit NotifierCell(std::function<std::shared_ptr<N>()> make = [] { return std::make_shared<N>(); })
      : Watchable<typename N::State>(
            std::make_shared<const detail::SingleNotifierDef<detail::NotifierNode<N>>>(std::move(make))) {}
  N& notifierIn(Container& c) const {
    auto n = std::static_pointer_cast<detail::NotifierNode<N>>(this->node(c));
    c.ensureFresh(*n);
    return n->notifier();
  }
};

template <typename N>
class AsyncNotifierCell : public Watchable<typename N::State> {
 public:
  explicit AsyncNotifierCell(std::function<std::shared_ptr<N>()> make = [] { return std::make_shared<N>(); })
      : Watchable<typename N::State>(
            std::make_shared<const detail::SingleNotifierDef<detail::AsyncNotifierNode<N>>>(
                std::move(make))) {}
  N& notifierIn(Container& c) const {
    auto n = std::static_pointer_cast<detail::AsyncNotifierNode<N>>(this->node(c));
    c.ensureFresh(*n);
    return n->notifier();
  }
};

// Families: `family(arg)` is the cell for that argument; equal arguments give the same cell.
template <typename T, typename Arg>
using CellFamily = detail::Family<detail::PlainNode<T>, Arg>;
template <typename T, typename Arg>
using FutureFamily = detail::Family<detail::FutureNode<T>, Arg>;
template <typename T, typename Arg>
using StreamFamily = detail::Family<detail::StreamNode<T>, Arg>;

// ---- template definitions ----

namespace detail {

template <typename S>
void StateNode<S>::setState(S next) {
  if (!this->attached()) return;
  if (state_ && !failure_ && sameState(*state_, next)) return;
  bool settled = false;
  if constexpr (IsAsyncValue<S>::value) settled = state_ && state_->isLoading() && !next.isLoading();
  std::optional<S> prev = std::move(state_);
  state_ = std::move(next);
  failure_ = nullptr;
  this->container->changed(*this, settled, [this, &prev] { deliver(std::move(prev)); });
}

template <typename S>
void StateNode<S>::setFailure(std::exception_ptr e) {
  if (!this->attached()) return;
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
  notifying_ = true;
  while (!pending_.empty()) {
    auto [p, n] = std::move(pending_.front());
    pending_.pop_front();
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
  byKey_.emplace(key, n);
  n->forget = [this, key] { byKey_.erase(key); };
  adopt(n);
  return n;
}

template <typename Node, typename Arg, typename Make>
std::shared_ptr<Node> Container::familyNodeFor(const void* family, const Arg& arg, bool create, Make make) {
  using Table = std::map<Arg, std::shared_ptr<detail::NodeBase>>;
  auto& slot = families_[family];
  if (!slot) slot = std::make_shared<Table>();
  auto& table = *std::static_pointer_cast<Table>(slot);
  if (auto it = table.find(arg); it != table.end()) return std::static_pointer_cast<Node>(it->second);
  if (!create) return nullptr;
  if (closing_) throw CellError("the container is being destroyed");
  std::shared_ptr<Node> n = make();
  table.emplace(arg, n);
  n->forget = [t = &table, arg] { t->erase(arg); };
  adopt(n);
  return n;
}

template <typename S, typename F>
Subscription Container::listen(const Watchable<S>& cell, F fn, ListenOptions options) {
  auto n = cell.node(*this);
  ensureFresh(*n);
  auto entry = std::make_shared<typename detail::StateNode<S>::Listener>();
  entry->fn = detail::adaptListener<F, S>(std::move(fn));
  n->listeners.push_back(entry);
  std::weak_ptr<detail::StateNode<S>> weak = n;
  stopKeepAlive(*n);
  Subscription sub([weak, entry] {
    entry->active = false;
    if (auto node = weak.lock()) {
      std::erase(node->listeners, entry);
      if (node->attached()) node->container->releaseIfUnwatched(*node);
    }
  });
  if (options.fireImmediately && n->hasState()) {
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
  if (self->generation != generation_) return;
  auto sub = std::make_shared<Subscription>(self->container->listen(cell, std::move(fn), options));
  self->disposers.push_back([sub] { sub->cancel(); });
}

template <typename T>
QCoro::Task<T> Ref::future(const Watchable<AsyncValue<T>>& cell) const {
  return detail::awaitValue<T>(cell.node(*lock()->container));
}

template <typename T>
QCoro::Task<T> Ref::watchFuture(const Watchable<AsyncValue<T>>& cell) const {
  auto self = lock();
  auto n = cell.node(*self->container);
  if (n->building) throw CellError("circular dependency between cells");
  if (self->generation == generation_) self->container->addDependency(*self, *n, true);
  return detail::awaitValue<T>(n);
}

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
