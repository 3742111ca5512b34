#pragma once

// The default Firebase application: the options of the build and the clients every repository takes (the
// document store, Authentication, and the HTTP client through which the sign-in pre-check is posted).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/auth_password.h"
#include "platform/firebase/firestore.h"
#include "platform/firebase/id_token_source.h"
#include "platform/http/http_client.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace firebase {

// Settings of the build (see CMakeLists.txt). The API key is also the `key` of the sign-in pre-check.
struct FirebaseOptions {
  QString apiKey;
  QString appId;
  QString messagingSenderId;
  QString projectId;
  QString authDomain;
  QString storageBucket;
  QString measurementId;
  // Base address of the Identity Toolkit REST service.
  QUrl identityToolkitBase;
  // Base address of the Secure Token service, which refreshes ID tokens (cloud backend).
  QUrl secureTokenBase;

  static FirebaseOptions fromBuild();
};

struct EmbeddedSettings {
  QString databasePath;  // one SQLite file for documents and local accounts
  // Which saved session this client restores; two slots on one file stand for two machines.
  QString sessionSlot = QStringLiteral("default");
  firebaseauth::PasswordHashLimits hashLimits = firebaseauth::PasswordHashLimits::interactive();
  timekit::Clock* clock = nullptr;          // default: the system clock
  timekit::Scheduler* scheduler = nullptr;  // default: Qt timers
  std::chrono::milliseconds pollInterval{100};
  // Whether a new account gets its "users" profile document with `email`, as the hosted project does.
  bool writeProfileOnSignUp = true;
};

struct CloudSettings {
  // With the emulators, the service addresses already point at them (see resolveBackendConfig).
  FirebaseOptions options;
  QString firestoreEmulatorHost;  // "host:port", empty for Google's service
  // The signed-in session is kept here across restarts (owner-only file).
  QString sessionFilePath;
  // Bounds the start's check that both services answer with these options.
  std::chrono::milliseconds startTimeout = std::chrono::seconds(15);
  timekit::Clock* clock = nullptr;          // default: the system clock
  timekit::Scheduler* scheduler = nullptr;  // default: Qt timers
};

// Makes the cloud document store; it asks `tokens` for the ID token of every call.
using CloudStoreFactory = std::function<QCoro::Task<std::shared_ptr<firestore::Firestore>>(
    const CloudSettings& settings, std::shared_ptr<IdTokenSource> tokens)>;

// Cloud Firestore over gRPC with `settings`' project, on the emulator when `firestoreEmulatorHost` is set.
// Defined in the cloud store's own library (marvilo_cloud), which the application loads as data/cloud.so.
std::shared_ptr<firestore::Firestore> makeCloudFirestore(const CloudSettings& settings,
                                                         std::shared_ptr<IdTokenSource> tokens);
using CloudStoreMaker = std::shared_ptr<firestore::Firestore> (*)(const CloudSettings& settings,
                                                                  std::shared_ptr<IdTokenSource> tokens);
// A program that links the cloud store in hands its maker over here; without one, the first cloud start
// loads data/cloud.so beside the application and throws BackendConfigError when it cannot.
void useCloudStoreMaker(CloudStoreMaker maker);
// The factory of makeCloudFirestore, the store of the application's cloud backend.
CloudStoreFactory cloudFirestoreFactory();

class FirebaseApp {
 public:
  // Opens the embedded backend on one database file.
  static QCoro::Task<std::shared_ptr<FirebaseApp>> openEmbedded(
      EmbeddedSettings settings, FirebaseOptions options = FirebaseOptions::fromBuild());

  // Opens the cloud backend: Firebase Authentication over REST and the store `makeStore` gives, and checks
  // within `startTimeout` that both answer. Throws BackendConfigError (backend_config.h) with a Portuguese
  // sentence when they cannot be reached or refuse the options.
  static QCoro::Task<std::shared_ptr<FirebaseApp>> openCloud(CloudSettings settings,
                                                             CloudStoreFactory makeStore);

  // The start of the application: the backend that the build's options, the settings file
  // "firebase-options.json" in `appDataFolder` and `environment` choose (backend_config.h), with its data in
  // `appDataFolder`. Throws BackendConfigError for a configuration that cannot work.
  static QCoro::Task<std::shared_ptr<FirebaseApp>> openConfigured(
      QString appDataFolder, QProcessEnvironment environment,
      CloudStoreFactory makeStore = cloudFirestoreFactory());

  ~FirebaseApp();

  const FirebaseOptions& options() const { return options_; }
  firestore::Firestore& firestore() const { return *firestore_; }
  firebaseauth::AuthClient& auth() const { return *auth_; }
  http::HttpClient& http() const { return *http_; }

  // The application-wide default, set once by the start-up. `instance()` throws std::logic_error when unset.
  static void setDefault(std::shared_ptr<FirebaseApp> app);
  static FirebaseApp& instance();
  static bool hasDefault();
  // Why the start-up could not open a backend (a sentence for the user), when it could not.
  static void setDefaultFailure(std::optional<QString> sentence);
  static std::optional<QString> defaultFailure();

 private:
  FirebaseApp() = default;

  FirebaseOptions options_;
  std::shared_ptr<void> keepAlive_;  // backend objects the clients depend on
  std::shared_ptr<firestore::Firestore> firestore_;
  std::shared_ptr<firebaseauth::AuthClient> auth_;
  std::shared_ptr<http::HttpClient> http_;
};

}  // namespace firebase
