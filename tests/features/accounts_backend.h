#pragma once

// The embedded backend as the account and workspace tests use it: one database file holding documents and
// local accounts, the fault-injecting store in front of it, the in-process Identity Toolkit responder, a
// preferences file, and a second connection to the same file standing for another machine.
#include <memory>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/auth/data/default_clients.h"
#include "features/auth/data/identity_toolkit_rest.h"
#include "platform/cells/cells.h"
#include "platform/firebase/auth_local_accounts.h"
#include "platform/firebase/auth_local_client.h"
#include "platform/firebase/auth_rest_responder.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/firebase/fault_injecting_firestore.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "platform/time/scheduler.h"
#include "support/test_support.h"

namespace accountstest {

inline const QUrl kIdentityToolkitBase(QStringLiteral("https://identitytoolkit.googleapis.com"));
inline const QString kApiKey = QStringLiteral("AIzaTESTKEY-0123456789");
inline const QString kPassword = QStringLiteral("s3nha forte!");

struct Backend {
  Backend() : Backend(QString()) {}
  // With `folder`, the database and the preferences live there (a small disk of a test) instead of in a
  // temporary folder of their own.
  explicit Backend(const QString& folder) {
    EXPECT_TRUE(dir.isValid());
    const QDir base(folder.isEmpty() ? dir.path() : folder);
    dbPath = base.filePath(QStringLiteral("marvilo.sqlite"));
    prefsPath = base.filePath(QStringLiteral("preferences.json"));
    store = openStore();
    faults = std::make_shared<firestore::FaultInjectingFirestore>(*store);

    firebaseauth::LocalAccountsSettings settings;
    settings.databasePath = dbPath;
    settings.hashLimits = firebaseauth::PasswordHashLimits::minimum();
    // As the application wires them: the accounts never write into a file the store found damaged.
    settings.beforeWrite =
        firestore::EmbeddedFirestore::beforeWriting(std::dynamic_pointer_cast<firestore::EmbeddedFirestore>(store));
    localAccounts = testsupport::run(firebaseauth::LocalAccounts::open(settings, clock, scheduler));
    auth = openClient(QStringLiteral("default"));
    responder = std::make_shared<firebaseauth::LocalIdentityToolkitResponder>(localAccounts);
    http = firebaseauth::LocalIdentityToolkitResponder::route(kIdentityToolkitBase, responder, nullptr);
    rest = std::make_shared<auth::IdentityToolkitRest>(http, kIdentityToolkitBase, kApiKey);

    auth::defaults::install({faults, auth, rest, &clock, &scheduler});
    platformservices::clearRegistrations();
    platformservices::registerPreferencesStore([this] {
      if (!prefs) prefs = prefs::PrefsStore::open(prefsPath);
      return prefs;
    });
  }
  ~Backend() {
    auth::defaults::install({});
    platformservices::clearRegistrations();
  }

  std::shared_ptr<firestore::Firestore> openStore() {
    firestore::EmbeddedOptions options;
    options.databasePath = dbPath;
    options.clock = &clock;
    options.pollInterval = std::chrono::milliseconds(20);
    return std::shared_ptr<firestore::Firestore>(
        testsupport::run(firestore::EmbeddedFirestore::open(options)));
  }

  // A client of its own session slot: another machine's user on the same database.
  std::shared_ptr<firebaseauth::LocalAuthClient> openClient(const QString& slot, bool writeProfile = true) {
    firebaseauth::LocalAuthClient::ProfileHook hook;
    if (writeProfile) {
      std::shared_ptr<firestore::Firestore> fs = store;
      hook = [fs](QString uid, QString email) -> QCoro::Task<void> {
        firestore::Map data{{"email", email}};
        co_await fs->collection(QStringLiteral("users"))
            .doc(uid)
            .set(std::move(data), firestore::SetOptions::mergeAll());
      };
    }
    return std::shared_ptr<firebaseauth::LocalAuthClient>(
        testsupport::run(firebaseauth::LocalAuthClient::open(localAccounts, slot, hook)));
  }

  // Creates an account through `client` (signing it in there) with its profile document; returns the uid.
  QString createAccount(const QString& email, const QString& nome = QString(),
                        firebaseauth::AuthClient* client = nullptr) {
    firebaseauth::AuthClient& c = client ? *client : *auth;
    const auto credential = testsupport::run(c.createUserWithEmailAndPassword(email, kPassword));
    const QString uid = credential.user->uid;
    if (!nome.isNull()) {
      firestore::Map data{{"nome", nome}};
      testsupport::run(store->collection(QStringLiteral("users"))
                           .doc(uid)
                           .set(std::move(data), firestore::SetOptions::mergeAll()));
    }
    return uid;
  }

  firestore::DocumentSnapshot get(const QString& path) { return testsupport::run(store->doc(path).get()); }
  void set(const QString& path, firestore::Map data) {
    testsupport::run(store->doc(path).set(std::move(data)));
  }

  QTemporaryDir dir;
  QString dbPath;
  QString prefsPath;
  timekit::FakeClock clock;
  timekit::QtScheduler scheduler;
  std::shared_ptr<firestore::Firestore> store;
  std::shared_ptr<firestore::FaultInjectingFirestore> faults;
  std::shared_ptr<firebaseauth::LocalAccounts> localAccounts;
  std::shared_ptr<firebaseauth::LocalAuthClient> auth;
  std::shared_ptr<firebaseauth::LocalIdentityToolkitResponder> responder;
  std::shared_ptr<http::HttpClient> http;
  std::shared_ptr<auth::IdentityToolkitRest> rest;
  std::shared_ptr<prefs::PrefsStore> prefs;
};

// The code of the FirestoreException a task fails with; "<none>" on success, "<other: text>" otherwise.
template <typename T>
QString firestoreCodeOf(QCoro::Task<T>&& task) {
  try {
    testsupport::run(std::move(task));
  } catch (const firestore::FirestoreException& e) {
    return e.code();
  } catch (const std::exception& e) {
    return QStringLiteral("<other: %1>").arg(QString::fromUtf8(e.what()));
  }
  return QStringLiteral("<none>");
}

// The text of the failure of a task; "<none>" on success.
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
  try {
    testsupport::run(std::move(task));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<none>");
}

}  // namespace accountstest
