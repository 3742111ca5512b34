/*
 * Opens the embedded backend on a temporary database file and checks what it joins together.
 * Sign-up leaves a profile document in the store, the app's HTTP client answers the password
 * check, and a second app on the same file shares the documents but not the session. A separate
 * test covers the default instance, which has to be set before use.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/firebase/firebase_app.h"
#include "support/test_support.h"

namespace {

firebase::EmbeddedSettings settingsFor(const QTemporaryDir& dir,
                                       const QString& slot = QStringLiteral("default")) {
  firebase::EmbeddedSettings s;
  s.databasePath = dir.filePath(QStringLiteral("marvilo.db"));
  s.sessionSlot = slot;
  // Minimum limits keep password hashing cheap, since the sign-up in the test has to pay for it.
  s.hashLimits = firebaseauth::PasswordHashLimits::minimum();
  s.pollInterval = std::chrono::milliseconds(10);
  return s;
}

// One database file serves documents, accounts, the profile written at sign-up and the sign-in pre-check.
TEST(FirebaseApp, EmbeddedBackendWiresStoreAccountsProfileAndPreCheck) {
  QTemporaryDir dir;
  auto app = testsupport::run(firebase::FirebaseApp::openEmbedded(settingsFor(dir)));
  auto cred = testsupport::run(app->auth().createUserWithEmailAndPassword("Ana@Example.com", "segredo123"));
  ASSERT_TRUE(cred.user);
  const QString uid = cred.user->uid;

  const auto profile = testsupport::run(app->firestore().collection("users").doc(uid).get());
  ASSERT_TRUE(profile.exists);
  EXPECT_EQ(profile.data.requireString("email"), "ana@example.com");

  QUrl url = app->options().identityToolkitBase;
  url.setPath(QStringLiteral("/v1/accounts:signInWithPassword"));
  url.setQuery(QStringLiteral("key=") + app->options().apiKey);
  const QByteArray wrong =
      QJsonDocument(
          QJsonObject{{"email", "ana@example.com"}, {"password", "errada123"}, {"returnSecureToken", true}})
          .toJson();
  const auto answer = testsupport::run(app->http().post(url, {}, wrong));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(QJsonDocument::fromJson(answer.body)["error"]["message"].toString(), "INVALID_LOGIN_CREDENTIALS");

  // Another client on the same file (another machine) sees the document but not the session.
  auto other = testsupport::run(firebase::FirebaseApp::openEmbedded(settingsFor(dir, "other")));
  EXPECT_FALSE(other->auth().currentUser());
  EXPECT_TRUE(testsupport::run(other->firestore().collection("users").doc(uid).get()).exists);
}

TEST(FirebaseApp, DefaultInstanceMustBeSetBeforeUse) {
  // Clears a default that an earlier test in the same process may have left, so the result does
  // not depend on test order.
  firebase::FirebaseApp::setDefault(nullptr);
  EXPECT_FALSE(firebase::FirebaseApp::hasDefault());
  EXPECT_THROW(firebase::FirebaseApp::instance(), std::logic_error);
}

}  // namespace
