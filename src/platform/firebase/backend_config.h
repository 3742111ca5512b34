#pragma once

// Which backend the application runs on, and with which Firebase options.
//
// The options come from, in this order of precedence: the environment (MARVILO_FIREBASE_API_KEY,
// MARVILO_FIREBASE_PROJECT_ID, MARVILO_FIREBASE_APP_ID, MARVILO_FIREBASE_MESSAGING_SENDER_ID,
// MARVILO_FIREBASE_AUTH_DOMAIN, MARVILO_FIREBASE_STORAGE_BUCKET, MARVILO_FIREBASE_MEASUREMENT_ID), the
// settings file "firebase-options.json" in the application-data folder (the keys of a Firebase web
// configuration: apiKey, projectId, appId, messagingSenderId, authDomain, storageBucket, measurementId), then
// the settings of the build. A value that is set, even empty, hides the ones below it.
//
// The cloud backend runs exactly when the resulting API key is not empty; the default build has none and so
// runs embedded. FIRESTORE_EMULATOR_HOST and FIREBASE_AUTH_EMULATOR_HOST ("host:port") send the cloud
// backend's calls to the emulators instead of Google's services, as the Firebase SDKs do.
#include <stdexcept>

#include <QProcessEnvironment>
#include <QString>

#include "platform/firebase/firebase_app.h"

namespace firebase {

enum class BackendKind { Embedded, Cloud };

struct BackendConfig {
  BackendKind kind = BackendKind::Embedded;
  // With the emulators, the service addresses already point at them.
  FirebaseOptions options;
  QString firestoreEmulatorHost;  // "host:port", empty for Google's service
  QString authEmulatorHost;
};

// A configuration that cannot work; the message is a finished Portuguese sentence for the user.
class BackendConfigError : public std::runtime_error {
 public:
  explicit BackendConfigError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

inline constexpr char kFirebaseOptionsFileName[] = "firebase-options.json";

// Throws BackendConfigError for a settings file that cannot be read or understood, and for a cloud
// configuration that cannot work (no project id, a demonstration project without the emulators, a malformed
// emulator address, an emulator address without an API key).
BackendConfig resolveBackendConfig(const FirebaseOptions& build, const QString& settingsFilePath,
                                   const QProcessEnvironment& environment);

}  // namespace firebase
