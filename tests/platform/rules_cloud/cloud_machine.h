#pragma once

// One person's machine on the cloud backend, opened as the start-up opens it (the options and emulator
// addresses in its environment, its own application-data folder and so its own saved session), with the
// application's repositories over it; and a project of the test's own with the repository's security rules.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/auth/data/auth_service.h"
#include "features/auth/data/default_clients.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace/data/invites_repository.h"
#include "features/workspace/data/members_repository.h"
#include "features/workspace/data/workspace_repository.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firebase_app.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "support/emulators.h"
#include "support/test_support.h"

namespace cloudtest {

// The first value a stream gives (its error thrown).
template <typename T>
T firstOf(cells::Stream<T> stream) {
  std::optional<T> value;
  std::exception_ptr error;
  cells::Subscription s =
      stream.listen([&](const T& v) { value = v; }, [&](const std::exception_ptr& e) { error = e; });
  EXPECT_TRUE(testsupport::waitUntil([&] { return value || error; }, std::chrono::seconds(15)));
  if (error) std::rethrow_exception(error);
  return value.value_or(T{});
}

inline const QString kPassword = QStringLiteral("s3nha-secreta");

// What the start-up reads to open the cloud backend on the emulators.
inline QProcessEnvironment emulatorEnvironment(const QString& project) {
  const testsupport::EmulatorHosts hosts = testsupport::emulators();
  QProcessEnvironment env;
  env.insert(QStringLiteral("MARVILO_FIREBASE_API_KEY"), QStringLiteral("demo-api-key"));
  env.insert(QStringLiteral("MARVILO_FIREBASE_PROJECT_ID"), project);
  env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), hosts.firestore);
  env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), hosts.auth);
  return env;
}

// A new project id whose store enforces the repository's firestore.rules.
inline QString projectUnderRules(const QString& prefix) {
  const QString project = testsupport::uniqueProjectId(prefix);
  QFile rules(testsupport::fixturePath(QStringLiteral("../firestore.rules")));
  EXPECT_TRUE(rules.open(QIODevice::ReadOnly)) << "firestore.rules is missing";
  testsupport::setFirestoreRules(testsupport::emulators(), project, QString::fromUtf8(rules.readAll()));
  return project;
}

struct Machine {
  // `env` defaults to the emulators' own addresses; `makeStore` to the application's store.
  Machine(const QString& project, const QString& folder,
          std::optional<QProcessEnvironment> env = std::nullopt,
          firebase::CloudStoreFactory makeStore = firebase::cloudFirestoreFactory()) {
    app = testsupport::run(firebase::FirebaseApp::openConfigured(
        folder, env.value_or(emulatorEnvironment(project)), std::move(makeStore)));
    store = std::shared_ptr<firestore::Firestore>(&app->firestore(), [](firestore::Firestore*) {});
    auth = std::shared_ptr<firebaseauth::AuthClient>(&app->auth(), [](firebaseauth::AuthClient*) {});
    std::shared_ptr<http::HttpClient> http(&app->http(), [](http::HttpClient*) {});
    rest = std::make_shared<auth::IdentityToolkitRest>(http, app->options().identityToolkitBase,
                                                           app->options().apiKey);
    accountsService = std::make_shared<auth::AuthService>(auth, store, rest);
    workspaces = std::make_shared<workspace::WorkspaceRepository>(store);
    members = std::make_shared<workspace::MembersRepository>(store);
    invites = std::make_shared<workspace::InvitesRepository>(
        store,
        [this]() -> std::optional<workspace::SignedInIdentity> {
          const firebaseauth::AuthState u = auth->currentUser();
          if (!u) return std::nullopt;
          return workspace::SignedInIdentity{u->uid, u->email};
        },
        timekit::SystemClock::instance());
    templates = std::make_shared<templates::TemplateRepository>(*store);
    fichelas = std::make_shared<fichelas::FichelaRepository>(*store, templates);
    impressoras = std::make_shared<impressoras::ImpressoraRepository>(store);
    printLog = std::make_shared<printlog::PrintLogRepository>(store);
  }

  QString uid() const { return auth->currentUser()->uid; }

  // The clients the application's cells reach, as the start-up leaves them.
  auth::defaults::Clients clients() const { return {store, auth, rest}; }

  std::shared_ptr<firebase::FirebaseApp> app;
  std::shared_ptr<firestore::Firestore> store;
  std::shared_ptr<firebaseauth::AuthClient> auth;
  std::shared_ptr<auth::IdentityToolkitRest> rest;  // the sign-in pre-check
  std::shared_ptr<auth::AuthService> accountsService;
  std::shared_ptr<workspace::WorkspaceRepository> workspaces;
  std::shared_ptr<workspace::MembersRepository> members;
  std::shared_ptr<workspace::InvitesRepository> invites;
  std::shared_ptr<templates::TemplateRepository> templates;
  std::shared_ptr<fichelas::FichelaRepository> fichelas;
  std::shared_ptr<impressoras::ImpressoraRepository> impressoras;
  std::shared_ptr<printlog::PrintLogRepository> printLog;
};

// The preferences store of a window under test, in a folder of its own, registered while this lives; the
// Authentication clients installed by the window are removed after it.
struct WindowPreferences {
  WindowPreferences() {
    const QString path = folder.filePath(QStringLiteral("preferences.json"));
    platformservices::clearRegistrations();
    platformservices::registerPreferencesStore([this, path] {
      if (!prefs) prefs = prefs::PrefsStore::open(path);
      return prefs;
    });
  }
  ~WindowPreferences() {
    platformservices::clearRegistrations();
    auth::defaults::install({});
  }
  QTemporaryDir folder;
  std::shared_ptr<prefs::PrefsStore> prefs;
};

// An address no earlier run has signed up with (the Authentication emulator keeps its accounts while it
// runs).
inline QString uniqueEmail(const QString& name) {
  return name + QStringLiteral("+") + QString::number(QRandomGenerator::global()->generate(), 36) +
         QStringLiteral("@example.com");
}

}  // namespace cloudtest
