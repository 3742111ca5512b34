/*
 * Builds the backend configuration by layering three sources over each other and then judging the
 * result. Build options are copied first, the settings file overwrites them, and the environment
 * overwrites both, so the order of these calls is the precedence. One table ties each option's
 * file key and variable name to its member, and both layers walk it. Only the merged result
 * decides between the embedded and the cloud backend, and a combination that cannot work throws
 * BackendConfigError instead of falling back.
 */
#include "platform/firebase/backend_config.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace firebase {

namespace {

// Pairs the two outside names of an option with a pointer to the member it sets, so the loops
// below need no code per option.
struct OptionField {
  const char* fileKey;
  const char* environmentName;
  QString FirebaseOptions::*member;
};

// A new text option needs a row here; without one its key in the settings file is rejected as
// unknown and no variable can set it. The list of accepted keys in that error comes from this
// table as well.
const OptionField kFields[] = {
    {"apiKey", "MARVILO_FIREBASE_API_KEY", &FirebaseOptions::apiKey},
    {"projectId", "MARVILO_FIREBASE_PROJECT_ID", &FirebaseOptions::projectId},
    {"appId", "MARVILO_FIREBASE_APP_ID", &FirebaseOptions::appId},
    {"messagingSenderId", "MARVILO_FIREBASE_MESSAGING_SENDER_ID", &FirebaseOptions::messagingSenderId},
    {"authDomain", "MARVILO_FIREBASE_AUTH_DOMAIN", &FirebaseOptions::authDomain},
    {"storageBucket", "MARVILO_FIREBASE_STORAGE_BUCKET", &FirebaseOptions::storageBucket},
    {"measurementId", "MARVILO_FIREBASE_MEASUREMENT_ID", &FirebaseOptions::measurementId},
};

constexpr char kFirestoreEmulatorHost[] = "FIRESTORE_EMULATOR_HOST";
constexpr char kAuthEmulatorHost[] = "FIREBASE_AUTH_EMULATOR_HOST";

QString acceptedKeys() {
  QStringList keys;
  for (const OptionField& f : kFields) keys.append(QLatin1String(f.fileKey));
  return keys.join(QStringLiteral(", "));
}

// An empty path or a missing file changes nothing. Options are assigned while the keys are being
// read, so a throw can leave some already replaced; the caller's half-filled config is then
// discarded with the exception.
void applySettingsFile(FirebaseOptions& options, const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    throw BackendConfigError(QStringLiteral("Não foi possível ler as opções do Firebase em %1: %2.")
                                 .arg(path, file.errorString()));
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    const QString why =
        error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("não é um objeto");
    throw BackendConfigError(
        QStringLiteral("As opções do Firebase em %1 não são um JSON válido (%2).").arg(path, why));
  }
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const OptionField* field = nullptr;
    for (const OptionField& f : kFields) {
      // The comparison is case-sensitive: "apikey" matches no row and ends in the error below
      // rather than being ignored.
      if (it.key() == QLatin1String(f.fileKey)) field = &f;
    }
    if (!field) {
      throw BackendConfigError(
          QStringLiteral(
              "As opções do Firebase em %1 têm a chave desconhecida \"%2\". As chaves aceitas são: %3.")
              .arg(path, it.key(), acceptedKeys()));
    }
    // Numbers are not converted: a messagingSenderId written as 123 is refused, and "123" is
    // accepted.
    if (!it.value().isString()) {
      throw BackendConfigError(QStringLiteral("A opção \"%1\" em %2 deve ser um texto.").arg(it.key(), path));
    }
    options.*(field->member) = it.value().toString().trimmed();
  }
}

void applyEnvironment(FirebaseOptions& options, const QProcessEnvironment& environment) {
  for (const OptionField& f : kFields) {
    const QString name = QLatin1String(f.environmentName);
    // The test is for presence, not content. MARVILO_FIREBASE_API_KEY set to an empty value
    // therefore erases a key from the file and leads to the embedded backend.
    if (environment.contains(name)) options.*(f.member) = environment.value(name).trimmed();
  }
}

// "host:port", as the SDKs read these variables; empty when the variable is unset or empty.
QString emulatorHost(const QProcessEnvironment& environment, const char* name) {
  const QString value = environment.value(QLatin1String(name)).trimmed();
  if (value.isEmpty()) return {};
  static const QRegularExpression hostPort(
      QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):(\d{1,5})$)"));
  const QRegularExpressionMatch m = hostPort.match(value);
  // A failed match becomes port 0, so bad syntax and a bad range share one error. Five digits
  // still fit an int, and 99999 is caught by the range test.
  const int port = m.hasMatch() ? m.captured(2).toInt() : 0;
  if (port < 1 || port > 65535) {
    throw BackendConfigError(
        QStringLiteral("%1 deve ter a forma host:porta (por exemplo 127.0.0.1:8080), e não \"%2\".")
            .arg(QLatin1String(name), value));
  }
  return value;
}

}  // namespace

BackendConfig resolveBackendConfig(const FirebaseOptions& build, const QString& settingsFilePath,
                                   const QProcessEnvironment& environment) {
  BackendConfig config;
  config.options = build;
  applySettingsFile(config.options, settingsFilePath);
  applyEnvironment(config.options, environment);
  // Both addresses are checked before the API key is looked at, so a malformed one throws even
  // when the embedded backend would have been chosen.
  config.firestoreEmulatorHost = emulatorHost(environment, kFirestoreEmulatorHost);
  config.authEmulatorHost = emulatorHost(environment, kAuthEmulatorHost);

  // Without a key the embedded backend is the answer, unless an emulator variable shows that the
  // cloud was wanted. The first one set is named in the error, Firestore before Auth.
  if (config.options.apiKey.isEmpty()) {
    for (const char* name : {kFirestoreEmulatorHost, kAuthEmulatorHost}) {
      if (!environment.value(QLatin1String(name)).trimmed().isEmpty()) {
        throw BackendConfigError(
            QStringLiteral(
                "%1 está definido, mas não há chave de API do Firebase: defina MARVILO_FIREBASE_API_KEY "
                "(com os emuladores qualquer texto serve) ou remova %1 para usar o banco local.")
                .arg(QLatin1String(name)));
      }
    }
    config.kind = BackendKind::Embedded;
    return config;
  }

  config.kind = BackendKind::Cloud;
  const QString& project = config.options.projectId;
  if (project.isEmpty()) {
    throw BackendConfigError(
        QStringLiteral("A chave de API do Firebase está definida, mas falta o id do projeto (projectId no "
                       "arquivo de opções ou "
                       "MARVILO_FIREBASE_PROJECT_ID)."));
  }
  // One letter, 4 to 28 middle characters and a closing letter or digit add up to 6 to 30.
  // "demo-app" passes; "demo-app-" fails on its last hyphen.
  static const QRegularExpression projectId(QStringLiteral("^[a-z][a-z0-9-]{4,28}[a-z0-9]$"));
  if (!projectId.match(project).hasMatch()) {
    throw BackendConfigError(
        QStringLiteral(
            "O id do projeto Firebase \"%1\" não é válido: são de 6 a 30 letras minúsculas, algarismos e "
            "hífens, começando por uma letra.")
            .arg(project));
  }
  // Both emulators are required for a "demo-" project, since with just one the other service would
  // still be called for real. Other projects may set one alone.
  if (project.startsWith(QLatin1String("demo-")) &&
      (config.firestoreEmulatorHost.isEmpty() || config.authEmulatorHost.isEmpty())) {
    throw BackendConfigError(
        QStringLiteral("O projeto \"%1\" é de demonstração e só funciona com os emuladores: defina "
                       "FIRESTORE_EMULATOR_HOST e FIREBASE_AUTH_EMULATOR_HOST.")
            .arg(project));
  }
  if (!config.authEmulatorHost.isEmpty()) {
    const QString base = QStringLiteral("http://") + config.authEmulatorHost;
    config.options.identityToolkitBase = QUrl(base + QStringLiteral("/identitytoolkit.googleapis.com"));
    config.options.secureTokenBase = QUrl(base + QStringLiteral("/securetoken.googleapis.com"));
  }
  return config;
}

}  // namespace firebase
