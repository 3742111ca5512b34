// The start of the application: the backend its configuration chooses. Above both backends, so that neither
// the generic part of the Firebase application nor a backend depends on the other.
#include <QLoggingCategory>

#include "platform/firebase/backend_config.h"
#include "platform/firebase/firebase_app.h"
#include "platform/firebase/storage_failure.h"

namespace firebase {

namespace {

Q_LOGGING_CATEGORY(lcFirebaseStart, "marvilo.firebase")

QString storeStartFailure(const QString& databasePath, std::exception_ptr error, const char* detail) {
  qCWarning(lcFirebaseStart).noquote() << "the data file cannot be opened:" << QString::fromUtf8(detail);
  const storagefailure::Cause cause =
      storagefailure::diagnoseStart(databasePath, storagefailure::diagnose(std::move(error)));
  return storagefailure::startSentence(cause, databasePath);
}

}  // namespace

QCoro::Task<std::shared_ptr<FirebaseApp>> FirebaseApp::openConfigured(QString appDataFolder,
                                                                      QProcessEnvironment environment,
                                                                      CloudStoreFactory makeStore) {
  const BackendConfig config = resolveBackendConfig(
      FirebaseOptions::fromBuild(),
      appDataFolder + QLatin1Char('/') + QLatin1String(kFirebaseOptionsFileName), environment);
  std::shared_ptr<FirebaseApp> app;
  if (config.kind == BackendKind::Embedded) {
    EmbeddedSettings settings;
    settings.databasePath = appDataFolder + QStringLiteral("/marvilo.db");
    // A data file that cannot be opened stops the start with a sentence for the window (what is wrong with
    // which file, and what to do), never with the store's English line alone.
    std::optional<QString> failure;
    try {
      app = co_await openEmbedded(settings, config.options);
    } catch (const firestore::FirestoreException& e) {
      failure = storeStartFailure(settings.databasePath, std::current_exception(), e.what());
    } catch (const firebaseauth::AuthError& e) {
      failure = storeStartFailure(settings.databasePath, std::current_exception(), e.what());
    }
    if (failure) throw BackendConfigError(*failure);
  } else {
    qCInfo(lcFirebaseStart).noquote() << "cloud backend: project" << config.options.projectId
                                    << (config.authEmulatorHost.isEmpty()
                                            ? QString()
                                            : "(Authentication emulator at " + config.authEmulatorHost + ")")
                                    << (config.firestoreEmulatorHost.isEmpty()
                                            ? QString()
                                            : "(Firestore emulator at " + config.firestoreEmulatorHost + ")");
    CloudSettings settings;
    settings.options = config.options;
    settings.firestoreEmulatorHost = config.firestoreEmulatorHost;
    settings.sessionFilePath = appDataFolder + QStringLiteral("/auth-session.json");
    app = co_await openCloud(settings, std::move(makeStore));
  }
  co_return app;
}

}  // namespace firebase
