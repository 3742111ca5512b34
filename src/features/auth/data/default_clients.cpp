/*
 * Looks each client up at the moment it is asked for: an installed one wins, then the default
 * application's, and otherwise ClientsMissing is thrown. The clock and the scheduler fall back to
 * shared instances instead of throwing. Everything reads one process-wide slot that install()
 * overwrites as a whole, so a later install() changes what the next call returns.
 */
#include "features/auth/data/default_clients.h"

#include "platform/firebase/firebase_app.h"

namespace auth::defaults {

namespace {

Clients& slot() {
  static Clients clients;
  return clients;
}

// The default application lives for the whole run: its clients are lent without ownership.
template <typename T>
std::shared_ptr<T> unowned(T& client) {
  // The empty deleter means the last copy frees nothing but its own bookkeeping. Such a pointer
  // does not keep the application alive, so it must not be used after the application is gone.
  return std::shared_ptr<T>(&client, [](T*) {});
}

template <typename T>
const std::shared_ptr<T>& required(const std::shared_ptr<T>& client, const char* what) {
  if (client) return client;
  // The start-up's own sentence, when it could not open a backend, says why and what to change.
  if (const std::optional<QString> failure = firebase::FirebaseApp::defaultFailure())
    throw ClientsMissing(failure->toStdString());
  throw ClientsMissing(std::string("The Firebase ") + what + " client is not initialised.");
}

}  // namespace

void install(Clients clients) { slot() = std::move(clients); }

std::shared_ptr<firestore::Firestore> firestore() {
  if (!slot().firestore && firebase::FirebaseApp::hasDefault())
    return unowned(firebase::FirebaseApp::instance().firestore());
  return required(slot().firestore, "Cloud Firestore");
}

std::shared_ptr<firebaseauth::AuthClient> authClient() {
  if (!slot().auth && firebase::FirebaseApp::hasDefault())
    return unowned(firebase::FirebaseApp::instance().auth());
  return required(slot().auth, "Authentication");
}

std::shared_ptr<IdentityToolkitRest> identityToolkitRest() {
  if (!slot().identityToolkitRest && firebase::FirebaseApp::hasDefault()) {
    firebase::FirebaseApp& app = firebase::FirebaseApp::instance();
    // Built anew on every call, so two callers do not share one instance; the HTTP client inside
    // it is still the application's own.
    return std::make_shared<IdentityToolkitRest>(unowned(app.http()), app.options().identityToolkitBase,
                                                 app.options().apiKey);
  }
  return required(slot().identityToolkitRest, "Identity Toolkit");
}
timekit::Clock& clock() { return slot().clock ? *slot().clock : timekit::SystemClock::instance(); }
timekit::Scheduler& scheduler() {
  return slot().scheduler ? *slot().scheduler : timekit::QtScheduler::instance();
}

}  // namespace auth::defaults
