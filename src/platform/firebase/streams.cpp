/*
 * Each stream is built from a function that registers a listener, forwards what it hears to the
 * given sink, and returns the function that cancels the registration.
 */
#include "platform/firebase/streams.h"

#include <memory>

namespace firestore {

cells::Stream<QuerySnapshot> snapshots(Query query) {
  return cells::Stream<QuerySnapshot>([query = std::move(query)](cells::Sink<QuerySnapshot> sink) {
    // std::function needs a copyable callable, so the registration sits behind a shared pointer,
    // and the returned cancel function keeps it alive.
    auto registration = std::make_shared<ListenerRegistration>(
        query.addSnapshotListener([sink](QuerySnapshot snapshot) { sink.add(std::move(snapshot)); },
                                  [sink](const FirestoreException& error) { sink.addError(error); }));
    return std::function<void()>([registration] { registration->remove(); });
  });
}

}  // namespace firestore

namespace firebaseauth {

cells::Stream<AuthState> authStateChanges(AuthClient& client) {
  return cells::Stream<AuthState>([&client](cells::Sink<AuthState> sink) {
    auto registration = std::make_shared<AuthStateRegistration>(
        client.addAuthStateListener([sink](const AuthState& state) { sink.add(state); }));
    return std::function<void()>([registration] { registration->reset(); });
  });
}

}  // namespace firebaseauth
