#include "platform/firebase/firebase_app.h"

#include <stdexcept>

#include "platform/firebase/auth_local_accounts.h"
#include "platform/firebase/auth_local_client.h"
#include "platform/firebase/auth_rest_responder.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/http/qt_http_client.h"

#ifndef MARVILO_FIREBASE_API_KEY
#define MARVILO_FIREBASE_API_KEY ""
#endif
#ifndef MARVILO_FIREBASE_APP_ID
#define MARVILO_FIREBASE_APP_ID ""
#endif
#ifndef MARVILO_FIREBASE_MESSAGING_SENDER_ID
#define MARVILO_FIREBASE_MESSAGING_SENDER_ID ""
#endif
#ifndef MARVILO_FIREBASE_PROJECT_ID
#define MARVILO_FIREBASE_PROJECT_ID ""
#endif
#ifndef MARVILO_FIREBASE_AUTH_DOMAIN
#define MARVILO_FIREBASE_AUTH_DOMAIN ""
#endif
#ifndef MARVILO_FIREBASE_STORAGE_BUCKET
#define MARVILO_FIREBASE_STORAGE_BUCKET ""
#endif
#ifndef MARVILO_FIREBASE_MEASUREMENT_ID
#define MARVILO_FIREBASE_MEASUREMENT_ID ""
#endif
#ifndef MARVILO_IDENTITY_TOOLKIT_BASE
#define MARVILO_IDENTITY_TOOLKIT_BASE "https://identitytoolkit.googleapis.com"
#endif

namespace firebase {

namespace {

std::shared_ptr<FirebaseApp>& defaultApp() {
  static std::shared_ptr<FirebaseApp> app;
  return app;
}

struct EmbeddedParts {
  std::shared_ptr<firebaseauth::LocalAccounts> accounts;
};

}  // namespace

FirebaseOptions FirebaseOptions::fromBuild() {
  FirebaseOptions o;
  o.apiKey = QStringLiteral(MARVILO_FIREBASE_API_KEY);
  o.appId = QStringLiteral(MARVILO_FIREBASE_APP_ID);
  o.messagingSenderId = QStringLiteral(MARVILO_FIREBASE_MESSAGING_SENDER_ID);
  o.projectId = QStringLiteral(MARVILO_FIREBASE_PROJECT_ID);
  o.authDomain = QStringLiteral(MARVILO_FIREBASE_AUTH_DOMAIN);
  o.storageBucket = QStringLiteral(MARVILO_FIREBASE_STORAGE_BUCKET);
  o.measurementId = QStringLiteral(MARVILO_FIREBASE_MEASUREMENT_ID);
  o.identityToolkitBase = QUrl(QStringLiteral(MARVILO_IDENTITY_TOOLKIT_BASE));
  o.secureTokenBase = QUrl(QStringLiteral("https://securetoken.googleapis.com"));
  return o;
}

FirebaseApp::~FirebaseApp() {
  // Clients first: they hold registrations into the backend objects kept alive below.
  auth_.reset();
  http_.reset();
  firestore_.reset();
}

QCoro::Task<std::shared_ptr<FirebaseApp>> FirebaseApp::openEmbedded(EmbeddedSettings settings,
                                                                    FirebaseOptions options) {
  timekit::Clock& clock = settings.clock ? *settings.clock : timekit::SystemClock::instance();
  timekit::Scheduler& scheduler = settings.scheduler ? *settings.scheduler : timekit::QtScheduler::instance();

  firestore::EmbeddedOptions storeOptions;
  storeOptions.databasePath = settings.databasePath;
  storeOptions.clock = &clock;
  storeOptions.scheduler = &scheduler;
  storeOptions.pollInterval = settings.pollInterval;
  std::shared_ptr<firestore::Firestore> store = co_await firestore::EmbeddedFirestore::open(storeOptions);

  firebaseauth::LocalAccountsSettings accountSettings;
  accountSettings.databasePath = settings.databasePath;
  accountSettings.hashLimits = settings.hashLimits;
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

void FirebaseApp::setDefault(std::shared_ptr<FirebaseApp> app) { defaultApp() = std::move(app); }

bool FirebaseApp::hasDefault() { return defaultApp() != nullptr; }

FirebaseApp& FirebaseApp::instance() {
  if (!defaultApp()) throw std::logic_error("the default Firebase application is not initialised");
  return *defaultApp();
}

}  // namespace firebase
