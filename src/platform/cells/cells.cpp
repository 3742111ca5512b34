#include "platform/cells/cells.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

namespace cells {

QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

namespace detail {

void postToUiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  Q_ASSERT_X(app, "cells", "stream events need a QCoreApplication");
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void reportListenerFailure(std::exception_ptr e) {
  // A failing listener must not stop the others nor leave the container half-updated.
  qCritical().noquote() << "cells: a listener threw:" << errorText(e);
}

ReleaseWhenDone::~ReleaseWhenDone() {
  if (node && node->attached()) node->container->releaseIfUnwatched(*node);
}

}  // namespace detail

// ---- Ref ----

std::shared_ptr<detail::NodeBase> Ref::lock() const {
  auto n = node_.lock();
  if (!n || !n->attached()) throw CellError("the cell's container is gone");
  return n;
}

void Ref::invalidateSelf() const {
  auto n = lock();
  n->container->invalidateNode(*n);
}

void Ref::onDispose(std::function<void()> fn) const {
  auto n = lock();
  // A superseded build has already been disposed: release at once.
  if (n->generation != generation_) {
    fn();
    return;
  }
  n->disposers.push_back(std::move(fn));
}

Container& Ref::container() const { return *lock()->container; }

// ---- Container ----

Container::Container(timekit::Scheduler* scheduler, std::chrono::milliseconds keepAlive)
    : scheduler_(scheduler ? *scheduler : timekit::QtScheduler::instance()), keepAlive_(keepAlive) {}

Container::~Container() {
  closing_ = true;
  flushing_ = true;  // nothing is recomputed any more
  for (auto& n : nodes_) stopKeepAlive(*n);
  for (auto& n : nodes_) n->container = nullptr;
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    detail::NodeBase& n = **it;
    n.endBuild();
    for (auto& fn : std::exchange(n.disposers, {})) {
      try {
        fn();
      } catch (...) {
        detail::reportListenerFailure(std::current_exception());
      }
    }
    n.detach();
    n.deps.clear();
    n.dependents.clear();
  }
  // Coroutines waiting for a cell resume and fail with CellError instead of waiting for ever.
  for (auto& n : nodes_) {
    for (auto h : std::exchange(n->waiters, {})) h.resume();
  }
}

void Container::adopt(const std::shared_ptr<detail::NodeBase>& n) {
  n->container = this;
  nodes_.push_back(n);
  rebuild(*n);
}

void Container::ensureFresh(detail::NodeBase& n) {
  if (n.dirty && !n.building && n.attached()) rebuild(n);
}

void Container::invalidateNode(detail::NodeBase& n) {
  if (!n.attached()) return;
  n.dirty = true;
  if (n.building) return;  // rebuilt right after the current build
  enqueue(n);
  flushIfIdle();
}

void Container::addDependency(detail::NodeBase& dependent, detail::NodeBase& dep, bool awaitsOnly) {
  if (std::find(dependent.deps.begin(), dependent.deps.end(), &dep) != dependent.deps.end()) {
    // Watched as well as awaited: any change counts.
    for (auto& d : dep.dependents) {
      if (d.node == &dependent) d.awaitsOnly = d.awaitsOnly && awaitsOnly;
    }
    return;
  }
  dependent.deps.push_back(&dep);
  dep.dependents.push_back({&dependent, awaitsOnly});
  stopKeepAlive(dep);
  dependent.depth = std::max(dependent.depth, dep.depth + 1);
}

void Container::changed(detail::NodeBase& n, bool settled, const std::function<void()>& notify) {
  for (const auto& [d, awaitsOnly] : n.dependents) {
    if (awaitsOnly && settled) continue;  // the awaiting build resumes with the value instead
    if (!d->dirty) {
      d->dirty = true;
      enqueue(*d);
    }
  }
  ++batch_;
  notify();
  for (auto h : std::exchange(n.waiters, {})) h.resume();
  --batch_;
  flushIfIdle();
}

void Container::rebuild(detail::NodeBase& n) {
  auto keep = n.shared_from_this();
  n.dirty = false;
  ++n.generation;
  n.endBuild();
  for (auto& fn : std::exchange(n.disposers, {})) {
    try {
      fn();
    } catch (...) {
      detail::reportListenerFailure(std::current_exception());
    }
  }
  for (detail::NodeBase* d : n.deps)
    std::erase_if(d->dependents, [&n](const auto& e) { return e.node == &n; });
  const std::vector<detail::NodeBase*> previousDeps = std::exchange(n.deps, {});

  ++batch_;
  n.building = true;
  try {
    n.build();  // each kind turns its own failures into state; this only guards the container
  } catch (...) {
    detail::reportListenerFailure(std::current_exception());
  }
  n.building = false;
  --batch_;
  // A cell the new build no longer watches may have nobody left.
  for (detail::NodeBase* d : previousDeps) {
    if (std::find(n.deps.begin(), n.deps.end(), d) == n.deps.end()) releaseIfUnwatched(*d);
  }
  if (n.dirty) enqueue(n);  // invalidated during its own build
  flushIfIdle();
}

void Container::enqueue(detail::NodeBase& n) {
  if (std::find(queue_.begin(), queue_.end(), &n) == queue_.end()) queue_.push_back(&n);
}

void Container::flushIfIdle() {
  if (flushing_ || batch_ > 0) return;
  flushing_ = true;
  // Cells nearer the source first, so a cell is recomputed once after all it watches have settled.
  while (!queue_.empty()) {
    auto it = std::min_element(
        queue_.begin(), queue_.end(),
        [](const detail::NodeBase* a, const detail::NodeBase* b) { return a->depth < b->depth; });
    detail::NodeBase* n = *it;
    queue_.erase(it);
    if (n->dirty && !n->building && n->attached()) rebuild(*n);
  }
  flushing_ = false;
}

}  // namespace cells

namespace cells {

void Container::releaseIfUnwatched(detail::NodeBase& n) {
  if (n.disposal != Disposal::WhenUnwatched || closing_ || !n.attached() || n.watched()) return;
  stopKeepAlive(n);
  std::weak_ptr<detail::NodeBase> weak = n.weak_from_this();
  n.keepAliveTimer = scheduler_.schedule(keepAlive_, [this, weak] {
    if (auto node = weak.lock()) keepAliveEnded(*node);
  });
}

void Container::stopKeepAlive(detail::NodeBase& n) {
  if (n.keepAliveTimer) scheduler_.cancel(*std::exchange(n.keepAliveTimer, std::nullopt));
}

void Container::keepAliveEnded(detail::NodeBase& n) {
  n.keepAliveTimer.reset();
  if (closing_ || !n.attached() || n.watched()) return;  // held again: its next release starts anew
  if (n.building) {
    releaseIfUnwatched(n);
    return;
  }
  dispose(n);
}

void Container::dispose(detail::NodeBase& n) {
  auto keep = n.shared_from_this();
  stopKeepAlive(n);
  if (n.forget) std::exchange(n.forget, nullptr)();
  std::erase_if(nodes_, [&n](const auto& p) { return p.get() == &n; });
  std::erase(queue_, &n);
  // Detached first: a late stream event or a stale build of this node changes nothing any more.
  n.container = nullptr;
  ++n.generation;
  n.endBuild();
  for (auto& fn : std::exchange(n.disposers, {})) {
    try {
      fn();
    } catch (...) {
      detail::reportListenerFailure(std::current_exception());
    }
  }
  n.detach();
  std::vector<std::shared_ptr<detail::NodeBase>> deps;
  for (detail::NodeBase* d : std::exchange(n.deps, {})) {
    std::erase_if(d->dependents, [&n](const auto& e) { return e.node == &n; });
    deps.push_back(d->shared_from_this());  // held: disposing one may dispose another of them
  }
  // What only this cell kept alive goes with it.
  for (const auto& d : deps) {
    if (d->disposal == Disposal::WhenUnwatched && d->attached() && !d->watched() && !d->building) dispose(*d);
  }
}

}  // namespace cells
