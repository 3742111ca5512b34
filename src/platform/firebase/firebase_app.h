#pragma once

// The default Firebase application: the options of the build and the clients every repository takes (the
// document store, Authentication, and the HTTP client through which the sign-in pre-check is posted).
#include <memory>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/auth_password.h"
#include "platform/firebase/firestore.h"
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

class FirebaseApp {
 public:
  // Opens the embedded backend on one database file.
  static QCoro::Task<std::shared_ptr<FirebaseApp>> openEmbedded(
      EmbeddedSettings settings, FirebaseOptions options = FirebaseOptions::fromBuild());

  ~FirebaseApp();

  const FirebaseOptions& options() const { return options_; }
  firestore::Firestore& firestore() const { return *firestore_; }
  firebaseauth::AuthClient& auth() const { return *auth_; }
  http::HttpClient& http() const { return *http_; }

  // The application-wide default, set once by the start-up. `instance()` throws std::logic_error when unset.
  static void setDefault(std::shared_ptr<FirebaseApp> app);
  static FirebaseApp& instance();
  static bool hasDefault();

 private:
  FirebaseApp() = default;

  FirebaseOptions options_;
  std::shared_ptr<void> keepAlive_;  // backend objects the clients depend on
  std::shared_ptr<firestore::Firestore> firestore_;
  std::shared_ptr<firebaseauth::AuthClient> auth_;
  std::shared_ptr<http::HttpClient> http_;
};

}  // namespace firebase
