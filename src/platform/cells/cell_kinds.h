#pragma once

// The cell kinds code declares (Cell, FutureCell, StreamCell, the notifier cells, the families) and the
// definitions behind them.
// One part of the cells; code includes "platform/cells/cells.h", which holds the rules and the parts.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/cells/async_value.h"
#include "platform/cells/cell_node.h"
#include "platform/cells/container.h"
#include "platform/cells/kind_nodes.h"

namespace cells {

namespace detail {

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

}  // namespace cells
