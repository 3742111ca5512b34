#pragma once

// Live queries and the authentication state as cell streams, so stream cells can watch them.
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include <QCoroTask>

#include "platform/cells/stream.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"

namespace firestore {

// The query's full result at the start and after every change that alters it; a failed query becomes an
// error event carrying the FirestoreException. Each subscriber gets its own listener, removed on cancel.
cells::Stream<QuerySnapshot> snapshots(Query query);

// A live query whose every result is mapped by an asynchronous function (one that reads further documents,
// or decodes off the UI thread) into one stream event. Results are mapped one at a time in arrival order, so
// a result that arrives while an earlier one is being mapped waits its turn and the events come out in
// snapshot order; the mapper never runs twice at once for one subscriber. A waiting result that a newer one
// replaces before its turn is skipped: the newer holds all it would have shown, and a burst of changes to a
// long list costs one mapping, not one per change. A failed query becomes an error event, never skipped and
// kept in its place; a failed mapping becomes an error event in that result's place. Nothing is delivered
// after the subscription ends.
template <typename T>
cells::Stream<T> mapSnapshotsInOrder(Query query, std::function<QCoro::Task<T>(QuerySnapshot)> mapper) {
  using Item = std::variant<QuerySnapshot, std::exception_ptr>;
  struct State {
    explicit State(cells::Sink<T> s) : sink(std::move(s)) {}
    cells::Sink<T> sink;
    std::function<QCoro::Task<T>(QuerySnapshot)> mapper;
    std::deque<Item> queue;
    bool running = false;
    bool cancelled = false;
    ListenerRegistration registration;
  };

  struct Drain {
    // Runs detached; catches everything it awaits, so no failure is lost with the task.
    static QCoro::Task<void> run(std::shared_ptr<State> s) {
      s->running = true;
      while (!s->queue.empty() && !s->cancelled) {
        Item item = std::move(s->queue.front());
        s->queue.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&item)) {
          s->sink.addError(*error);
          continue;
        }
        std::exception_ptr failure;
        try {
          T mapped = co_await s->mapper(std::move(std::get<QuerySnapshot>(item)));
          if (!s->cancelled) s->sink.add(std::move(mapped));
        } catch (...) {
          failure = std::current_exception();
        }
        if (failure && !s->cancelled) s->sink.addError(failure);
      }
      s->running = false;
    }
    static void push(const std::shared_ptr<State>& s, Item item) {
      if (s->cancelled) return;
      if (std::holds_alternative<QuerySnapshot>(item))
        std::erase_if(s->queue,
                      [](const Item& waiting) { return std::holds_alternative<QuerySnapshot>(waiting); });
      s->queue.push_back(std::move(item));
      if (!s->running) run(s);
    }
  };

  return cells::Stream<T>([query = std::move(query), mapper = std::move(mapper)](cells::Sink<T> sink) {
    auto state = std::make_shared<State>(std::move(sink));
    state->mapper = mapper;
    std::weak_ptr<State> weak = state;
    state->registration = query.addSnapshotListener(
        [weak](QuerySnapshot snapshot) {
          if (auto s = weak.lock()) Drain::push(s, std::move(snapshot));
        },
        [weak](const FirestoreException& error) {
          if (auto s = weak.lock()) Drain::push(s, std::make_exception_ptr(error));
        });
    return std::function<void()>([state] {
      state->cancelled = true;
      state->queue.clear();
      state->registration.remove();
    });
  });
}

}  // namespace firestore

namespace firebaseauth {

// The current authentication state first, then every change. The client must outlive the subscriptions.
cells::Stream<AuthState> authStateChanges(AuthClient& client);

}  // namespace firebaseauth
