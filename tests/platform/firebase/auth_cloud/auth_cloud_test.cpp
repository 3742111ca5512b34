// The cloud backend's Authentication client against the Authentication emulator: the conformance suite, the
// sign-in pre-check of the account layer, the session across a restart, and sessions that the service ends.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "features/auth/data/auth_service.h"
#include "features/auth/domain/auth_exception.h"
#include "platform/firebase/auth/auth_conformance.h"
#include "platform/firebase/auth_rest_client.h"
#include "platform/firebase/backend_config.h"
#include "platform/firebase/firestore.h"
#include "platform/http/qt_http_client.h"
#include "support/emulators.h"

namespace {

using namespace authtest;

// The emulator keeps the accounts of every test in one project, and tests run side by side: each test's
// addresses carry a tag of its own ("ana@example.com" becomes "ana+t1a2b3c4@example.com" on the service and
// reads back as "ana@example.com"), so that no two tests ever meet.
class Tag {
 public:
  // The 36 in the draw is the count of letters and digits, which leaves out the string's closing
  // zero byte. Eight draws give 36^8 tags, about 2.8 million million, so two tests running at once
  // practically never share one.
  Tag() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 8; ++i) tag_.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]));
  }
  // An address without "@" passes unchanged, so a malformed address reaches the service just as
  // malformed as the test wrote it.
  QString on(const QString& email) const {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 0 ? email : email.left(at) + QStringLiteral("+t") + tag_ + email.mid(at);
  }
  // The match ignores case, so the tag is also found when the address comes back in another case
  // than it was sent. An address that doesn't hold this tag is returned as it is.
  QString off(const QString& email) const {
    QString out = email;
    out.remove(QStringLiteral("+t") + tag_, Qt::CaseInsensitive);
    return out;
  }
  // Works on its own copy, so the state the caller holds keeps the tagged address. A signed-out
  // state and a user without an address pass through untouched.
  AuthState off(AuthState user) const {
    if (user && user->email) user->email = off(*user->email);
    return user;
  }

 private:
  QString tag_;
};

// Puts the tag on addresses going in and takes it off users coming out, so the suite can compare
// plain addresses. It owns neither the client nor the tag: both must outlive it.
class TaggedClient final : public AuthClient {
 public:
  TaggedClient(AuthClient& inner, const Tag& tag) : inner_(inner), tag_(tag) {}
  QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) override {
    UserCredential c = co_await inner_.signInWithEmailAndPassword(tag_.on(email), password);
    co_return UserCredential{tag_.off(c.user)};
  }
  QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) override {
    UserCredential c = co_await inner_.createUserWithEmailAndPassword(tag_.on(email), password);
    co_return UserCredential{tag_.off(c.user)};
  }
  QCoro::Task<void> updateDisplayName(QString name) override { return inner_.updateDisplayName(name); }
  // No coroutine of its own is needed, as nothing comes back to untag. The tagged address is a
  // temporary, but the callee takes it by value and so keeps its own copy while the task is
  // suspended.
  QCoro::Task<void> sendPasswordResetEmail(QString email) override {
    return inner_.sendPasswordResetEmail(tag_.on(email));
  }
  QCoro::Task<void> signOut() override { return inner_.signOut(); }
  // The wrapper captures the tag's address and a copy of the listener, not this object. The tag
  // must therefore live as long as the registration can still deliver.
  AuthStateRegistration addAuthStateListener(AuthStateListener listener) override {
    const Tag* tag = &tag_;
    return inner_.addAuthStateListener([tag, listener](const AuthState& s) { listener(tag->off(s)); });
  }
  AuthState currentUser() const override { return tag_.off(inner_.currentUser()); }

 private:
  AuthClient& inner_;
  const Tag& tag_;
};

const QString kApiKey = QStringLiteral("demo-api-key");

// The options the application would resolve with the emulators' variables set.
firebase::BackendConfig emulatorConfig() {
  const testsupport::EmulatorHosts hosts = testsupport::emulators();
  // Starts empty instead of from the process's environment, so the map handed to the resolver
  // holds just these four variables and the process's own are left unchanged.
  QProcessEnvironment env;
  env.insert(QStringLiteral("MARVILO_FIREBASE_API_KEY"), kApiKey);
  env.insert(QStringLiteral("MARVILO_FIREBASE_PROJECT_ID"), QStringLiteral("demo-marvilo"));
  env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), hosts.firestore);
  env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), hosts.auth);
  return firebase::resolveBackendConfig(firebase::FirebaseOptions::fromBuild(), QString(), env);
}

// Two clients given the same session file stand for two runs of the application; without the
// argument the path stays empty.
RestAuthSettings settingsFor(const firebase::BackendConfig& config, const QString& sessionFile = QString()) {
  RestAuthSettings s;
  s.apiKey = config.options.apiKey;
  s.projectId = config.options.projectId;
  s.identityToolkitBase = config.options.identityToolkitBase;
  s.secureTokenBase = config.options.secureTokenBase;
  s.sessionFilePath = sessionFile;
  return s;
}

// The emulator's administrator turns an account off, as an operator would in the console.
void disableOnEmulator(const firebase::BackendConfig& config, const QString& uid) {
  const QJsonObject body{{"localId", uid}, {"disableUser", true}};
  QByteArray answer;
  const int status = testsupport::emulatorRequest(
      config.options.identityToolkitBase.toString() + QStringLiteral("/v1/accounts:update?key=") + kApiKey,
      "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), &answer);
  // A failed ASSERT returns from this helper alone: the calling test is marked as failed but goes
  // on with the account still enabled.
  ASSERT_EQ(status, 200) << answer.toStdString();
}

class CloudEnvironment final : public AuthEnvironment {
 public:
  CloudEnvironment() : config_(emulatorConfig()), rest_(http_, settingsFor(config_)), client_(rest_, tag_) {}
  AuthClient& client() override { return client_; }
  void disableAccount(const QString& uid) override { disableOnEmulator(config_, uid); }

 private:
  // The order of these members matters, as they are built from top to bottom: rest_ reads config_
  // and http_, and client_ keeps references to rest_ and tag_. Destruction runs the other way, so
  // client_ goes before what it refers to.
  firebase::BackendConfig config_;
  Tag tag_;
  std::shared_ptr<http::QtHttpClient> http_ = std::make_shared<http::QtHttpClient>();
  RestAuthClient rest_;
  TaggedClient client_;
};

// The case holds a function, not an environment, so a connection and a fresh tag are made when a
// test calls it and not while the tests are being registered.
INSTANTIATE_TEST_SUITE_P(Cloud, AuthConformance,
                         ::testing::Values(AuthBackendCase{
                             "RestAgainstEmulator",
                             [] { return std::unique_ptr<AuthEnvironment>(new CloudEnvironment); }, true}),
                         authCaseName);

class AuthOnEmulator : public ::testing::Test {
 protected:
  QString email(const QString& name) const { return tag.on(name + QStringLiteral("@example.com")); }

  firebase::BackendConfig config = emulatorConfig();
  Tag tag;
  // Declared before sessionFile, whose initialiser asks it for the path. The folder is removed
  // with the fixture, so no session passes from one test to the next.
  QTemporaryDir dir;
  QString sessionFile = dir.filePath(QStringLiteral("auth-session.json"));
  std::shared_ptr<http::QtHttpClient> http = std::make_shared<http::QtHttpClient>();
};

TEST_F(AuthOnEmulator, TheAccountLayerChecksThePasswordWithTheServiceBeforeSigningIn) {
  auto rest = std::make_shared<RestAuthClient>(http, settingsFor(config));
  const UserCredential bia = testsupport::run(rest->createUserWithEmailAndPassword(email("bia"), kPassword));
  testsupport::run(rest->createUserWithEmailAndPassword(email("ana"), kPassword));
  disableOnEmulator(config, bia.user->uid);
  // Creating an account also signs it in. Without this sign-out the later check that the refused
  // attempts leave nobody signed in would find ana.
  testsupport::run(rest->signOut());

  auto precheck =
      std::make_shared<auth::IdentityToolkitRest>(http, config.options.identityToolkitBase, kApiKey);
  QStringList debugLines;
  auth::AuthService service(rest, nullptr, precheck, timekit::QtScheduler::instance(),
                                [&](const QString& line) { debugLines.append(line); });
  // Turns both outcomes into text that can be compared: the message of a refusal, or a marker for
  // success. An exception of another type is not caught and fails the test.
  const auto sentenceOf = [&](const QString& address, const QString& password) -> QString {
    try {
      testsupport::run(service.signIn(address, password));
    } catch (const auth::AuthException& e) {
      return e.message();
    }
    return QStringLiteral("<signed in>");
  };
  // A wrong password and an unknown address must give the same sentence, so the answer doesn't
  // tell whether an account exists. The disabled account gets its own sentence, here with the
  // right password.
  EXPECT_EQ(sentenceOf(email("ana"), kPassword + "x"), QStringLiteral("Email ou senha inválidos"));
  EXPECT_EQ(sentenceOf(email("nobody"), kPassword), QStringLiteral("Email ou senha inválidos"));
  EXPECT_EQ(sentenceOf(email("bia"), kPassword),
            QStringLiteral("Conta desativada. Entre em contato com o suporte."));
  EXPECT_FALSE(rest->currentUser());
  // Spaces around the address are dropped before it is used: two in front and one behind still
  // sign in, and the user's address reads back without them.
  EXPECT_EQ(sentenceOf(QStringLiteral("  ") + email("ana") + QStringLiteral(" "), kPassword),
            QStringLiteral("<signed in>"));
  EXPECT_EQ(rest->currentUser()->email, email("ana"));
  EXPECT_TRUE(debugLines.isEmpty()) << debugLines.join('\n').toStdString();
}

TEST_F(AuthOnEmulator, APasswordResetIsSentByTheService) {
  RestAuthClient client(http, settingsFor(config));
  testsupport::run(client.createUserWithEmailAndPassword(email("ana"), kPassword));
  testsupport::run(client.sendPasswordResetEmail(email("ana")));

  // The emulator keeps the mails it would have sent.
  QByteArray answer;
  const QString project = config.options.projectId;
  const QString oob = QStringLiteral("http://%1/emulator/v1/projects/%2/oobCodes")
                          .arg(qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"), project);
  ASSERT_EQ(testsupport::emulatorRequest(oob, "GET", {}, &answer), 200) << answer.toStdString();
  // The list covers the whole project, including mails of tests running alongside, so an entry
  // counts only if both the tagged address and the request type match.
  bool found = false;
  for (const QJsonValue& code : QJsonDocument::fromJson(answer).object().value("oobCodes").toArray()) {
    const QJsonObject o = code.toObject();
    if (o.value("email").toString() == email("ana") && o.value("requestType").toString() == "PASSWORD_RESET")
      found = true;
  }
  EXPECT_TRUE(found) << answer.toStdString();
  EXPECT_EQ(codeOf(client.sendPasswordResetEmail(email("nobody"))), codes::userNotFound);
}

TEST_F(AuthOnEmulator, TheSessionIsRestoredAfterARestartAndItsTokenRefreshedByTheService) {
  // The inner block destroys the first client before the second is built, so the file is all that
  // links them. The name is set after the account is created, so finding it later shows that the
  // file was written again with the change.
  QString uid;
  {
    RestAuthClient client(http, settingsFor(config, sessionFile));
    uid = testsupport::run(client.createUserWithEmailAndPassword(email("ana"), kPassword)).user->uid;
    testsupport::run(client.updateDisplayName("Ana"));
  }
  RestAuthClient restarted(http, settingsFor(config, sessionFile));
  // The user is there straight after construction, before any request has been awaited.
  ASSERT_TRUE(restarted.currentUser());
  EXPECT_EQ(restarted.currentUser()->uid, uid);
  EXPECT_EQ(restarted.currentUser()->displayName, QStringLiteral("Ana"));
  EXPECT_NO_THROW(testsupport::run(restarted.verifyService(std::chrono::seconds(10))));
  // A JWT is header.payload.signature, each part in base64url, so section 1 is the payload that
  // holds the claims.
  const QString token = testsupport::run(restarted.idToken(false));
  // The emulator's tokens are unsigned JWTs: the claims say whose it is.
  const QJsonObject claims =
      QJsonDocument::fromJson(QByteArray::fromBase64(token.section(QLatin1Char('.'), 1, 1).toLatin1(),
                                                     QByteArray::Base64UrlEncoding))
          .object();
  EXPECT_EQ(claims.value("user_id").toString(), uid);
  EXPECT_EQ(claims.value("email").toString(), email("ana"));
  EXPECT_EQ(testsupport::run(restarted.idToken(true)).isEmpty(), false);
}

TEST_F(AuthOnEmulator, AnAccountDisabledByTheOperatorEndsTheSessionAtTheNextTokenRefresh) {
  RestAuthClient client(http, settingsFor(config, sessionFile));
  const QString uid =
      testsupport::run(client.createUserWithEmailAndPassword(email("ana"), kPassword)).user->uid;
  // Declared before the registration, so it is destroyed after it: the listener writes into this
  // vector by reference.
  std::vector<AuthState> states;
  auto registration = client.addAuthStateListener([&](const AuthState& s) { states.push_back(s); });
  disableOnEmulator(config, uid);

  // The token in hand still looks valid; the store's UNAUTHENTICATED makes it ask again, and the service
  // refuses.
  EXPECT_FALSE(testsupport::run(client.idToken(false)).isEmpty());
  // The refusal arrives as the store's exception type with the store's code, not as an
  // authentication error. The account's own reason is read from sessionEndReason further down.
  try {
    testsupport::run(client.idToken(true));
    ADD_FAILURE() << "the refresh of a disabled account was accepted";
  } catch (const firestore::FirestoreException& e) {
    EXPECT_EQ(e.code(), QStringLiteral("unauthenticated"));
  }
  // Runs pending events first, so that a notification still queued has reached the vector before
  // its last entry is read.
  testsupport::drainEvents();
  EXPECT_FALSE(client.currentUser());
  ASSERT_FALSE(states.empty());
  EXPECT_FALSE(states.back());
  // The end of the session must also reach the disk: with the file gone, a new client on the same
  // path starts signed out.
  EXPECT_FALSE(QFile::exists(sessionFile));
  EXPECT_FALSE(RestAuthClient(http, settingsFor(config, sessionFile)).currentUser());
  // The reason stays for the sign-in page until the next sign-in, with the code alone.
  ASSERT_TRUE(client.sessionEndReason());
  EXPECT_EQ(client.sessionEndReason()->code(), codes::userDisabled);
  EXPECT_FALSE(client.sessionEndReason()->message());

  // Written out here because the helper can only disable. The account must be enabled again for
  // the next sign-in to succeed, and that success is what clears the reason.
  const QJsonObject enable{{"localId", uid}, {"disableUser", false}};
  ASSERT_EQ(testsupport::emulatorRequest(config.options.identityToolkitBase.toString() +
                                             QStringLiteral("/v1/accounts:update?key=") + kApiKey,
                                         "POST", QJsonDocument(enable).toJson(QJsonDocument::Compact)),
            200);
  testsupport::run(client.signInWithEmailAndPassword(email("ana"), kPassword));
  EXPECT_FALSE(client.sessionEndReason());
  // A sign-out of the user's own has no reason to tell.
  testsupport::run(client.signOut());
  EXPECT_FALSE(client.sessionEndReason());
}

}  // namespace
