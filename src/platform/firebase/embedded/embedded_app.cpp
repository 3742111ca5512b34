// The embedded backend of the Firebase application: the document store and the local accounts on one file.
// Made here, beside the store, so that the application's generic part does not depend on this backend.
#include <stdexcept>

#include "platform/firebase/auth_local_accounts.h"
#include "platform/firebase/auth_local_client.h"
#include "platform/firebase/auth_rest_responder.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/firebase/firebase_app.h"
#include "platform/http/qt_http_client.h"

namespace firebase {

namespace {

struct EmbeddedParts {
  std::shared_ptr<firebaseauth::LocalAccounts> accounts;
};

}  // namespace

}  // namespace firebase

namespace firestore {

std::function<QCoro::Task<void>()> EmbeddedFirestore::beforeWriting(
    const std::shared_ptr<EmbeddedFirestore>& store) {
  // The accounts share the store's file: they write only once its check has passed (the repair at open
  // copies the file out and back), and never into a file it found damaged.
  std::weak_ptr<EmbeddedFirestore> weak = store;
  return [weak]() -> QCoro::Task<void> {
    std::shared_ptr<EmbeddedFirestore> s = weak.lock();
    if (!s) throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
    co_await s->checked();
  };
}

}  // namespace firestore

namespace firebase {

QCoro::Task<std::shared_ptr<FirebaseApp>> FirebaseApp::openEmbedded(EmbeddedSettings settings,
                                                                    FirebaseOptions options) {
  timekit::Clock& clock = settings.clock ? *settings.clock : timekit::SystemClock::instance();
  timekit::Scheduler& scheduler = settings.scheduler ? *settings.scheduler : timekit::QtScheduler::instance();

  firestore::EmbeddedOptions storeOptions;
  storeOptions.databasePath = settings.databasePath;
  storeOptions.clock = &clock;
  storeOptions.scheduler = &scheduler;
  storeOptions.pollInterval = settings.pollInterval;
  std::shared_ptr<firestore::EmbeddedFirestore> embedded = co_await firestore::EmbeddedFirestore::open(storeOptions);
  std::shared_ptr<firestore::Firestore> store = embedded;

  firebaseauth::LocalAccountsSettings accountSettings;
  accountSettings.databasePath = settings.databasePath;
  accountSettings.hashLimits = settings.hashLimits;
  accountSettings.beforeWrite = firestore::EmbeddedFirestore::beforeWriting(embedded);
  auto accounts = co_await firebaseauth::LocalAccounts::open(accountSettings, clock, scheduler);

  firebaseauth::LocalAuthClient::ProfileHook hook;
  if (settings.writeProfileOnSignUp) {
    // The hosted project writes the profile's e-mail outside the application; the local backend does it here.
    std::weak_ptr<firestore::Firestore> weakStore = store;
    hook = [weakStore](QString uid, QString email) -> QCoro::Task<void> {
      auto s = weakStore.lock();
      if (!s) throw std::runtime_error("the document store is closed");
      firestore::Map profile{{QStringLiteral("email"), email}};
      co_await s->collection(QStringLiteral("users")).doc(uid).set(profile, firestore::SetOptions{true});
    };
  }
  std::shared_ptr<firebaseauth::AuthClient> auth =
      co_await firebaseauth::LocalAuthClient::open(accounts, settings.sessionSlot, hook);

  auto responder = std::make_shared<firebaseauth::LocalIdentityToolkitResponder>(accounts);
  auto network = std::make_shared<http::QtHttpClient>(scheduler);
  auto httpClient =
      firebaseauth::LocalIdentityToolkitResponder::route(options.identityToolkitBase, responder, network);

  std::shared_ptr<FirebaseApp> app(new FirebaseApp());
  app->options_ = std::move(options);
  app->keepAlive_ = std::make_shared<EmbeddedParts>(EmbeddedParts{accounts});
  app->firestore_ = std::move(store);
  app->auth_ = std::move(auth);
  app->http_ = std::move(httpClient);
  co_return app;
}

}  // namespace firebase
