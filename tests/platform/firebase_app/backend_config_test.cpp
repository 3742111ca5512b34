// Which backend a start gets from the build's options, the settings file in the application-data folder and
// the environment, and the sentence a configuration that cannot work gets instead.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/firebase/backend_config.h"

namespace {

using firebase::BackendConfig;
using firebase::BackendConfigError;
using firebase::BackendKind;

using Variables = std::vector<std::pair<QString, QString>>;

// Resolves the build's options with `file` as the settings file's content (none when empty) and `variables`
// as the whole environment.
BackendConfig resolveWith(const QByteArray& file, const Variables& variables) {
  // Removed with its file when the function returns, so no case sees the settings of an earlier
  // one.
  QTemporaryDir dir;
  const QString path = dir.filePath(QLatin1String(firebase::kFirebaseOptionsFileName));
  // With no content the path is still passed on but names a file that does not exist, as on a
  // start without settings.
  if (!file.isEmpty()) {
    // The inner block closes the file, and so flushes the write, before the resolver reads it.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
  }
  // Starts empty instead of copying the process's environment, so emulator variables set on the
  // developer's machine cannot change a result.
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), dir.path());  // unrelated variables change nothing
  for (const auto& [name, value] : variables) env.insert(name, value);
  return firebase::resolveBackendConfig(firebase::FirebaseOptions::fromBuild(), path, env);
}

// One row of the table: `file` and `env` go in, and the fields from `kind` on are what must come
// out.
struct Case {
  const char* name;
  QByteArray file;  // settings file content; empty: no file
  Variables env;
  BackendKind kind;
  QString projectId;
  QString apiKey;
  QString identityToolkitBase;
  QString secureTokenBase;
};

// The environment wins over the settings file, and the file over the build's options, key by key.
// A key that a source leaves out falls through to the one below, and a key that ends up empty
// gives the embedded backend.
TEST(BackendConfig, TheApiKeyTurnsTheCloudOnAndEachSourceHidesTheOnesBelowIt) {
  const QString google = QStringLiteral("https://identitytoolkit.googleapis.com");
  const QString token = QStringLiteral("https://securetoken.googleapis.com");
  // A variable set to nothing does not mean the same for every name. An empty
  // FIRESTORE_EMULATOR_HOST counts as not set, but an empty API key is a value of its own: it
  // hides the file's "AIzaFile" and gives the embedded backend, while the project id still comes
  // from the file as "acme-labels".
  const std::vector<Case> cases = {
      {"the build's defaults", {}, {}, BackendKind::Embedded, "demo-marvilo", "", google, token},
      {"emulator variables set but empty",
       {},
       {{"FIRESTORE_EMULATOR_HOST", ""}},
       BackendKind::Embedded,
       "demo-marvilo",
       "",
       google,
       token},
      {"a project without a key stays embedded",
       R"({"projectId":"acme-labels"})",
       {},
       BackendKind::Embedded,
       "acme-labels",
       "",
       google,
       token},
      {"the settings file",
       R"({"apiKey":"AIzaFile","projectId":"acme-labels","appId":"1:2:web:3","authDomain":"acme-labels.firebaseapp.com"})",
       {},
       BackendKind::Cloud,
       "acme-labels",
       "AIzaFile",
       google,
       token},
      {"the environment over the file",
       R"({"apiKey":"AIzaFile","projectId":"acme-labels"})",
       {{"MARVILO_FIREBASE_API_KEY", "AIzaEnv"}, {"MARVILO_FIREBASE_PROJECT_ID", "acme-other"}},
       BackendKind::Cloud,
       "acme-other",
       "AIzaEnv",
       google,
       token},
      {"an empty key in the environment turns the file's cloud off",
       R"({"apiKey":"AIzaFile","projectId":"acme-labels"})",
       {{"MARVILO_FIREBASE_API_KEY", ""}},
       BackendKind::Embedded,
       "acme-labels",
       "",
       google,
       token},
      {"the emulators",
       {},
       {{"MARVILO_FIREBASE_API_KEY", "any"},
        {"FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080"},
        {"FIREBASE_AUTH_EMULATOR_HOST", "localhost:9099"}},
       BackendKind::Cloud,
       "demo-marvilo",
       "any",
       "http://localhost:9099/identitytoolkit.googleapis.com",
       "http://localhost:9099/securetoken.googleapis.com"},
      {"a real project with only the Authentication emulator",
       {},
       {{"MARVILO_FIREBASE_API_KEY", "AIzaEnv"},
        {"MARVILO_FIREBASE_PROJECT_ID", "acme-labels"},
        {"FIREBASE_AUTH_EMULATOR_HOST", "[::1]:9099"}},
       BackendKind::Cloud,
       "acme-labels",
       "AIzaEnv",
       "http://[::1]:9099/identitytoolkit.googleapis.com",
       "http://[::1]:9099/securetoken.googleapis.com"},
  };
  // EXPECT with the case's name, so one wrong row does not hide the others.
  for (const Case& c : cases) {
    const BackendConfig config = resolveWith(c.file, c.env);
    EXPECT_EQ(config.kind, c.kind) << c.name;
    EXPECT_EQ(config.options.projectId, c.projectId) << c.name;
    EXPECT_EQ(config.options.apiKey, c.apiKey) << c.name;
    EXPECT_EQ(config.options.identityToolkitBase.toString(), c.identityToolkitBase) << c.name;
    EXPECT_EQ(config.options.secureTokenBase.toString(), c.secureTokenBase) << c.name;
  }
}

// These inputs must stop the start with a BackendConfigError and not fall back silently to some
// other backend.
TEST(BackendConfig, AConfigurationThatCannotWorkIsRefusedWithASentenceSayingWhatToChange) {
  struct Bad {
    QByteArray file;
    Variables env;
    QString says;  // a part of the sentence
  };
  // Covers the file first, then the variables. JSON that parses but is not an object, such as [1,
  // 2], gets the same sentence as broken JSON, and a misspelt key is refused by name instead of
  // being ignored. The build's default project works in the cloud only with both emulators, so a
  // key alone is refused, and so is a key with just the Firestore one. Emulator addresses need a
  // host and a port without a scheme, and the Authentication emulator without an API key is
  // refused as well.
  const std::vector<Bad> cases = {
      {"{\"apiKey\": ", {}, "não são um JSON válido"},
      {"[1, 2]", {}, "não são um JSON válido"},
      {R"({"apikey":"AIza","projectId":"acme-labels"})", {}, "chave desconhecida \"apikey\""},
      {R"({"apiKey":42})", {}, "\"apiKey\""},
      {{},
       {{"MARVILO_FIREBASE_API_KEY", "AIza"}, {"MARVILO_FIREBASE_PROJECT_ID", ""}},
       "falta o id do projeto"},
      {{},
       {{"MARVILO_FIREBASE_API_KEY", "AIza"}, {"MARVILO_FIREBASE_PROJECT_ID", "Acme Labels"}},
       "não é válido"},
      {{}, {{"MARVILO_FIREBASE_API_KEY", "AIza"}}, "só funciona com os emuladores"},
      {{},
       {{"MARVILO_FIREBASE_API_KEY", "AIza"}, {"FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080"}},
       "só funciona com os emuladores"},
      {{},
       {{"MARVILO_FIREBASE_API_KEY", "AIza"}, {"FIRESTORE_EMULATOR_HOST", "127.0.0.1"}},
       "FIRESTORE_EMULATOR_HOST deve ter a forma host:porta"},
      {{},
       {{"MARVILO_FIREBASE_API_KEY", "AIza"}, {"FIREBASE_AUTH_EMULATOR_HOST", "http://127.0.0.1:9099"}},
       "FIREBASE_AUTH_EMULATOR_HOST deve ter a forma host:porta"},
      {{}, {{"FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9099"}}, "não há chave de API do Firebase"},
  };
  for (const Bad& c : cases) {
    try {
      (void)resolveWith(c.file, c.env);
      // Reached only when nothing was thrown; the expected sentence tells which row was accepted.
      ADD_FAILURE() << "accepted: " << c.says.toStdString();
    } catch (const BackendConfigError& e) {
      // Compares a part of the sentence, so the wording around it can change, and prints the whole
      // message when that part is absent.
      EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
    }
  }
}

}  // namespace
