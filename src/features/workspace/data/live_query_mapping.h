#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include <QCoroTask>

#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace workspaces {

// A live query whose every result is mapped by an asynchronous function (which may read further documents)
// into one stream event. Results are mapped one at a time, in arrival order: a result that arrives while an
// earlier one is still being mapped waits for it. A failed mapping becomes an error event for that result;
// a failed query becomes an error event. Nothing is delivered after the subscription ends.
template <typename T>
cells::Stream<T> mapLiveQuery(firestore::Query query,
                              std::function<QCoro::Task<T>(firestore::QuerySnapshot)> mapper) {
  struct State {
    explicit State(cells::Sink<T> s) : sink(std::move(s)) {}
    cells::Sink<T> sink;
    std::function<QCoro::Task<T>(firestore::QuerySnapshot)> mapper;
    std::deque<std::variant<firestore::QuerySnapshot, std::exception_ptr>> queue;
    bool running = false;
    bool cancelled = false;
    firestore::ListenerRegistration registration;
  };

  struct Drain {
    static QCoro::Task<void> run(std::shared_ptr<State> s) {
      s->running = true;
      while (!s->queue.empty() && !s->cancelled) {
        auto item = std::move(s->queue.front());
        s->queue.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&item)) {
          s->sink.addError(*error);
          continue;
        }
        std::exception_ptr failure;
        try {
          T mapped = co_await s->mapper(std::move(std::get<firestore::QuerySnapshot>(item)));
          if (!s->cancelled) s->sink.add(std::move(mapped));
        } catch (...) {
          failure = std::current_exception();
        }
        if (failure && !s->cancelled) s->sink.addError(failure);
      }
      s->running = false;
    }
    static void push(const std::shared_ptr<State>& s, std::variant<firestore::QuerySnapshot, std::exception_ptr> item) {
      if (s->cancelled) return;
      s->queue.push_back(std::move(item));
      if (!s->running) run(s);  // runs detached; it catches everything it awaits
    }
  };

  return cells::Stream<T>([query = std::move(query), mapper = std::move(mapper)](cells::Sink<T> sink) {
    auto state = std::make_shared<State>(std::move(sink));
    state->mapper = mapper;
    std::weak_ptr<State> weak = state;
    state->registration = query.addSnapshotListener(
        [weak](const firestore::QuerySnapshot& snapshot) {
          if (auto s = weak.lock()) Drain::push(s, snapshot);
        },
        [weak](const firestore::FirestoreException& error) {
          if (auto s = weak.lock()) Drain::push(s, std::make_exception_ptr(error));
        });
    return std::function<void()>([state] {
      state->cancelled = true;
      state->queue.clear();
      state->registration.remove();
    });
  });
}

}  // namespace workspaces
