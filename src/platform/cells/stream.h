#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace cells {

// Ends a subscription (to a stream or to a cell) when cancelled or destroyed. Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

namespace detail {
// Runs fn on the UI thread after the events already queued (FIFO), from any thread.
void postToUiThread(std::function<void()> fn);
}  // namespace detail

// The receiving end of one subscription, handed to a stream's producer. Events are delivered to the
// subscriber on the UI thread, in the order they were added, never inside add() itself; nothing arrives after
// cancel. add/addError/close may be called from any thread.
template <typename T>
class Sink {
 public:
  struct State {
    std::function<void(const T&)> onData;
    std::function<void(const std::exception_ptr&)> onError;
    std::function<void()> onDone;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> closed{false};
  };

  explicit Sink(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void add(T value) const {
    if (state_->closed) return;
    detail::postToUiThread([s = state_, v = std::move(value)] {
      if (!s->cancelled && s->onData) s->onData(v);
    });
  }
  void addError(std::exception_ptr error) const {
    if (state_->closed) return;
    detail::postToUiThread([s = state_, e = std::move(error)] {
      if (!s->cancelled && s->onError) s->onError(e);
    });
  }
  template <typename E>
  requires std::is_base_of_v<std::exception, E>
  void addError(E error) const { addError(std::make_exception_ptr(std::move(error))); }
  // No further events; the subscriber's onDone runs after the events already added.
  void close() const {
    if (state_->closed.exchange(true)) return;
    detail::postToUiThread([s = state_] {
      if (!s->cancelled && s->onDone) s->onDone();
    });
  }
  bool isCancelled() const { return state_->cancelled; }

 private:
  std::shared_ptr<State> state_;
};

// A stream of data and error events (errors do not end it). Each listen() runs the producer anew with a sink
// of its own; the function the producer returns is called when that subscription is cancelled.
//
//   Stream<int> ticks([](Sink<int> sink) {
//     sink.add(current());                 // a new subscriber gets the current value first
//     auto c = source.subscribe([sink](int v) { sink.add(v); });
//     return std::function<void()>([c] { c.stop(); });
//   });
template <typename T>
class Stream {
 public:
  using Producer = std::function<std::function<void()>(Sink<T>)>;

  explicit Stream(Producer producer) : producer_(std::make_shared<Producer>(std::move(producer))) {}

  // One data event, then done.
  static Stream value(T v) {
    return Stream([v = std::move(v)](Sink<T> sink) {
      sink.add(v);
      sink.close();
      return std::function<void()>();
    });
  }
  // One error event, then done.
  static Stream error(std::exception_ptr e) {
    return Stream([e](Sink<T> sink) {
      sink.addError(e);
      sink.close();
      return std::function<void()>();
    });
  }
  // No event at all (not even done): a subscriber waits for ever.
  static Stream never() {
    return Stream([](Sink<T>) { return std::function<void()>(); });
  }

  Subscription listen(std::function<void(const T&)> onData,
                      std::function<void(const std::exception_ptr&)> onError = {},
                      std::function<void()> onDone = {}) const {
    auto state = std::make_shared<typename Sink<T>::State>();
    state->onData = std::move(onData);
    state->onError = std::move(onError);
    state->onDone = std::move(onDone);
    auto stop = (*producer_)(Sink<T>(state));
    return Subscription([state, stop = std::move(stop)] {
      state->cancelled = true;
      if (stop) stop();
    });
  }

  // Each data event mapped through f; an exception thrown by f becomes an error event.
  template <typename F, typename U = std::invoke_result_t<F, const T&>>
  Stream<U> map(F f) const {
    auto producer = producer_;
    return Stream<U>([producer, f = std::move(f)](Sink<U> out) {
      auto sub = std::make_shared<Subscription>(Stream(*producer).listen(
          [out, f](const T& v) {
            try {
              out.add(f(v));
            } catch (...) {
              out.addError(std::current_exception());
            }
          },
          [out](const std::exception_ptr& e) { out.addError(e); }, [out] { out.close(); }));
      return std::function<void()>([sub] { sub->cancel(); });
    });
  }

 private:
  std::shared_ptr<Producer> producer_;
};

// A broadcast source: every current subscriber gets each event added. With Replay::Latest a new subscriber
// first gets the latest data event (if any). onListen runs when the first subscriber arrives and onCancel
// when the last one leaves (to start and stop a live query). Use on the UI thread.
template <typename T>
class StreamController {
 public:
  enum class Replay { None, Latest };

  explicit StreamController(Replay replay = Replay::None) : core_(std::make_shared<Core>()) {
    core_->replay = replay == Replay::Latest;
  }
  ~StreamController() { close(); }
  StreamController(const StreamController&) = delete;
  StreamController& operator=(const StreamController&) = delete;

  Stream<T> stream() const {
    std::weak_ptr<Core> weak = core_;
    return Stream<T>([weak](Sink<T> sink) -> std::function<void()> {
      auto core = weak.lock();
      if (!core || core->closed) {
        sink.close();
        return {};
      }
      const std::uint64_t id = core->nextId++;
      core->sinks.emplace_back(id, sink);
      if (core->replay && core->latest) sink.add(*core->latest);
      if (core->sinks.size() == 1 && core->onListen) core->onListen();
      return [weak, id] {
        auto c = weak.lock();
        if (!c) return;
        std::erase_if(c->sinks, [id](const auto& e) { return e.first == id; });
        if (c->sinks.empty() && !c->closed && c->onCancel) c->onCancel();
      };
    });
  }

  void add(T value) {
    if (core_->closed) return;
    if (core_->replay) core_->latest = value;
    for (const auto& [id, sink] : snapshot()) sink.add(value);
  }
  void addError(std::exception_ptr error) {
    if (core_->closed) return;
    for (const auto& [id, sink] : snapshot()) sink.addError(error);
  }
  void close() {
    if (core_->closed) return;
    core_->closed = true;
    for (const auto& [id, sink] : snapshot()) sink.close();
    core_->sinks.clear();
  }

  std::size_t subscriberCount() const { return core_->sinks.size(); }
  void setOnListen(std::function<void()> f) { core_->onListen = std::move(f); }
  void setOnCancel(std::function<void()> f) { core_->onCancel = std::move(f); }

 private:
  struct Core {
    bool replay = false;
    bool closed = false;
    std::optional<T> latest;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, Sink<T>>> sinks;
    std::function<void()> onListen;
    std::function<void()> onCancel;
  };
  std::vector<std::pair<std::uint64_t, Sink<T>>> snapshot() const { return core_->sinks; }
  std::shared_ptr<Core> core_;
};

}  // namespace cells
