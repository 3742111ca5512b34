#pragma once

// The node of each cell kind: plain, future, stream, notifier and asynchronous notifier.
// One part of the cells; code includes "platform/cells/cells.h", which holds the rules and the parts.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoroTask>

#include "platform/cells/async_value.h"
#include "platform/cells/cell_node.h"
#include "platform/cells/container.h"
#include "platform/cells/notifier.h"
#include "platform/cells/stream.h"

namespace cells {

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

// What the two notifier nodes share: the notifier, made at the first build and kept until the container goes.
template <typename N>
class NotifierHolder : public StateNode<typename N::State> {
 public:
  using Make = std::function<std::shared_ptr<N>()>;
  explicit NotifierHolder(Make make) : make_(std::move(make)) {}
  N& notifier() {
    if (!notifier_) throw CellError("the notifier's container is gone");
    return *notifier_;
  }

 protected:
  // The notifier (made at the first build), given this build's ref.
  std::shared_ptr<N> attachNotifier(const Ref& ref) {
    if (!notifier_) notifier_ = make_();
    NotifierAccess::attach(*notifier_, static_cast<StateNode<typename N::State>*>(this), ref);
    return notifier_;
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
class NotifierNode final : public NotifierHolder<N> {
 public:
  using NotifierHolder<N>::NotifierHolder;

 protected:
  void build() override {
    const std::shared_ptr<N> notifier = this->attachNotifier(Ref(this->weak_from_this(), this->generation));
    try {
      this->setState(notifier->build());
    } catch (...) {
      this->setFailure(std::current_exception());
    }
  }
};

template <typename N>
class AsyncNotifierNode final : public NotifierHolder<N> {
 public:
  using T = typename N::ValueType;
  using NotifierHolder<N>::NotifierHolder;

 protected:
  void build() override {
    Ref ref(this->weak_from_this(), this->generation);
    // Held by the coroutine while build runs, even past the container.
    std::shared_ptr<N> notifier = this->attachNotifier(ref);
    this->setState(AsyncValue<T>::loading());
    auto self = std::static_pointer_cast<StateNode<AsyncValue<T>>>(this->shared_from_this());
    driveAsync<T>(self, ref, this->generation, [notifier](Ref&) { return notifier->build(); });
  }
};
}  // namespace detail

}  // namespace cells
