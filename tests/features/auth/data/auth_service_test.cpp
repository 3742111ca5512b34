/*
 * Drives the authentication service against the embedded backend, from the password pre-check over
 * REST through the client's sign-in or sign-up to the profile document in the store. A recording
 * client wraps the real one, so a test can see which calls got past the pre-check and can make
 * sign-in fail at that point. Waits for a late profile run on a fake scheduler that the tests
 * advance by hand. The last two tests build their own backend and use its real scheduler, because
 * they look at what stays in the preferences file and at a disk with no room left.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "features/accounts_backend.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/data/auth_service.h"
#include "features/auth/domain/auth_exception.h"
#include "platform/http/routing_http_client.h"
#include "support/small_disk.h"

using accountstest::Backend;
using accountstest::kApiKey;
using accountstest::kPassword;
using auth::AuthException;
using auth::AuthService;

namespace {

// The real client, with a record of the calls that reach it and an optional failure of sign-in.
class RecordingAuthClient final : public firebaseauth::AuthClient {
 public:
  explicit RecordingAuthClient(std::shared_ptr<firebaseauth::AuthClient> inner) : inner_(std::move(inner)) {}

  QCoro::Task<firebaseauth::UserCredential> signInWithEmailAndPassword(QString email,
                                                                       QString password) override {
    // Recorded before the failure is thrown or the call is forwarded, so an attempt that fails is
    // in the list too. The bar keeps address and password apart, which lets a test see blanks left
    // on either.
    calls << "signIn:" + email + "|" + password;
    // Stays set until a test replaces it; the real client is not reached while it is.
    if (signInFailure) throw *signInFailure;
    co_return co_await inner_->signInWithEmailAndPassword(email, password);
  }
  QCoro::Task<firebaseauth::UserCredential> createUserWithEmailAndPassword(QString email,
                                                                           QString password) override {
    calls << "create:" + email + "|" + password;
    co_return co_await inner_->createUserWithEmailAndPassword(email, password);
  }
  QCoro::Task<void> updateDisplayName(QString name) override {
    calls << "displayName:" + name;
    co_await inner_->updateDisplayName(name);
  }
  QCoro::Task<void> sendPasswordResetEmail(QString email) override {
    calls << "reset:" + email;
    co_await inner_->sendPasswordResetEmail(email);
  }
  // Forwarded without a record, so a test that signs out in between can still compare the whole
  // list of calls.
  QCoro::Task<void> signOut() override { co_await inner_->signOut(); }
  firebaseauth::AuthStateRegistration addAuthStateListener(firebaseauth::AuthStateListener l) override {
    return inner_->addAuthStateListener(std::move(l));
  }
  // The signed-in user is the inner client's, so the service and code that uses backend.auth
  // directly see the same session.
  firebaseauth::AuthState currentUser() const override { return inner_->currentUser(); }

  QStringList calls;
  std::optional<firebaseauth::AuthError> signInFailure;

 private:
  std::shared_ptr<firebaseauth::AuthClient> inner_;
};

// Records the requests and answers each with a fixed response.
class RecordingHttp final : public http::HttpClient {
 public:
  QCoro::Task<http::HttpResponse> post(QUrl url, http::Headers headers, QByteArray body,
                                       std::optional<std::chrono::milliseconds> timeout) override {
    // Keeps just the latest request; a test has to look at it before it sends another.
    lastUrl = url;
    lastHeaders = headers;
    lastBody = body;
    lastTimeout = timeout;
    co_return response;
  }
  QUrl lastUrl;
  http::Headers lastHeaders;
  QByteArray lastBody;
  std::optional<std::chrono::milliseconds> lastTimeout;
  http::HttpResponse response{200, {}, "{}"};
};

class AuthServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uid = backend.createAccount("ana@example.com", "Ana");
    // Creating the account signed it in, and tests here expect to start with no current user. This
    // goes to the backend's client directly, before the recorder exists, so the list of calls
    // starts empty.
    testsupport::run(backend.auth->signOut());
    client = std::make_shared<RecordingAuthClient>(backend.auth);
    service = makeService(backend.rest);
  }

  // Takes the REST client as a parameter so that a test can swap in one without a network and keep
  // the rest. The service's debug lines are collected in `debug`, where tests check what is logged
  // and what is not.
  std::unique_ptr<AuthService> makeService(std::shared_ptr<auth::IdentityToolkitRest> rest) {
    return std::make_unique<AuthService>(client, backend.store, std::move(rest), fakeScheduler,
                                         [this](const QString& line) { debug << line; });
  }

  QString signInFailure(const QString& email, const QString& password) {
    try {
      testsupport::run(service->signIn(email, password));
    } catch (const AuthException& e) {
      return e.message();
    }
    return "<none>";
  }

  // Members are destroyed in reverse order, so the service goes before the client, the schedulers
  // and the backend it was built from. The fake clock has to stand before the scheduler that is
  // constructed from it.
  Backend backend;
  timekit::FakeClock fakeClock;
  timekit::FakeScheduler fakeScheduler{fakeClock};
  QString uid;
  std::shared_ptr<RecordingAuthClient> client;
  std::unique_ptr<AuthService> service;
  QStringList debug;
};

TEST_F(AuthServiceTest, AFailedPreCheckStopsBeforeTheClient) {
  // A wrong password and an unknown address give the same sentence, so the answer does not tell
  // whether an account exists.
  EXPECT_EQ(signInFailure("ana@example.com", "wrong password"), "Email ou senha inválidos");
  EXPECT_EQ(signInFailure("nobody@example.com", kPassword), "Email ou senha inválidos");
  EXPECT_EQ(signInFailure("not-an-address", kPassword), "Email inválido");
  EXPECT_TRUE(client->calls.isEmpty());
  // Refusals of this kind are ordinary answers and leave no debug line.
  EXPECT_TRUE(debug.isEmpty());
  EXPECT_FALSE(service->currentUser());
}

TEST_F(AuthServiceTest, PassedPreCheckSignsInWithTheTrimmedAddressAndTheUntrimmedPassword) {
  testsupport::run(service->signIn("  ana@example.com \t", kPassword));
  EXPECT_EQ(client->calls, QStringList{"signIn:ana@example.com|" + kPassword});
  ASSERT_TRUE(service->currentUser());
  EXPECT_EQ(service->currentUser()->uid, uid);

  // Blanks around the password are part of it.
  testsupport::run(service->signOut());
  // The address loses its blanks, but one blank before the password makes it a different password
  // and the pre-check refuses it.
  EXPECT_EQ(signInFailure("ana@example.com", " " + kPassword), "Email ou senha inválidos");
}

// A client failure after a passed pre-check: the fixed sentence about the Windows client's network only on
// Windows and only for a client failure of that kind; the local accounts' own failures (a full disk) and
// every failure on other systems are said by their cause.
TEST_F(AuthServiceTest, AClientFailureAfterThePreCheckIsSaidByWhatHappenedOnThisSystem) {
  const QString windows = QStringLiteral(
      "Credenciais válidas no Firebase, mas o Auth nativo do Windows falhou. Rede/DNS pode estar bloqueando "
      "o SDK desktop — tente DNS 1.1.1.1 ou VPN e reinicie o app.");
#ifdef _WIN32
  const bool onWindows = true;
#else
  const bool onWindows = false;
#endif
  struct Case {
    const char* code;
    const char* message;
    QString says;
  };
  // The first two rows change with the system; the third reads the same everywhere, because its
  // detail text names a full disk and that cause wins over the Windows sentence.
  const Case cases[] = {
      {"wrong-password", "from the native side",
       onWindows ? windows : QStringLiteral("Email ou senha inválidos")},
      {"network-request-failed", "timeout",
       onWindows
           ? windows
           : QStringLiteral("Falha de rede ao autenticar. Verifique a internet ou tente DNS 1.1.1.1 / VPN.")},
      {"local-backend-error",
       "account database error: The database file /d/marvilo.sqlite cannot be used (database or disk is "
       "full)",
       QStringLiteral(
           "Não foi possível concluir a operação. O disco está cheio: libere espaço e tente de novo. "
           "Nada foi gravado.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The service is shared by all the cases, so old lines must go before the check for exactly
    // one.
    debug.clear();
    // The password used next is the right one, so the pre-check passes and this failure is what
    // the service meets when it calls the client.
    client->signInFailure = firebaseauth::AuthError(c.code, QString::fromUtf8(c.message));
    EXPECT_EQ(signInFailure("ana@example.com", kPassword), c.says);
    ASSERT_EQ(debug.size(), 1);
    // The log keeps the raw code and message, even where the user's sentence mentions neither.
    EXPECT_EQ(debug[0], QStringLiteral("AuthService.signIn FirebaseAuthException code=%1 message=%2")
                            .arg(QString::fromUtf8(c.code), QString::fromUtf8(c.message)));
  }
}

TEST_F(AuthServiceTest, NoNetworkIsLoggedAsUnexpectedWithoutKeyOrPassword) {
  auto offline = std::make_shared<http::RoutingHttpClient>(nullptr);  // no route: every request fails
  service = makeService(
      std::make_shared<auth::IdentityToolkitRest>(offline, accountstest::kIdentityToolkitBase, kApiKey));
  // The pre-check got no answer at all, so the user reads the general sentence rather than one
  // about wrong credentials.
  EXPECT_EQ(signInFailure("ana@example.com", kPassword),
            "Não foi possível concluir a operação. Tente novamente.");
  EXPECT_TRUE(client->calls.isEmpty());
  ASSERT_EQ(debug.size(), 1);
  EXPECT_TRUE(debug[0].startsWith("AuthService.signIn unexpected: ")) << debug[0].toStdString();
  // The key travels in the query of the request's URL, so an error text that quotes the URL would
  // carry it into the log. Looking for "key=" as well catches a URL whose key was cut or altered.
  EXPECT_FALSE(debug[0].contains(kApiKey));
  EXPECT_FALSE(debug[0].contains(kPassword));
  EXPECT_FALSE(debug[0].contains("key="));
}

TEST_F(AuthServiceTest, PreCheckRequestShape) {
  auto recorder = std::make_shared<RecordingHttp>();
  // The base ends in a slash on purpose: the expected URL has a single slash before "v1".
  auth::IdentityToolkitRest rest(recorder, QUrl("https://example.test/base/"), kApiKey);
  testsupport::run(rest.assertPasswordSignIn("  Ana@Example.com ", " p w "));
  EXPECT_EQ(recorder->lastUrl.toString(),
            "https://example.test/base/v1/accounts:signInWithPassword?key=" + kApiKey);
  EXPECT_EQ(recorder->lastHeaders, (http::Headers{{"Content-Type", "application/json"}}));
  // Compared byte for byte, so the order of the fields and the absence of spaces count. The
  // address is trimmed but keeps its capitals; the password keeps its blanks.
  EXPECT_EQ(recorder->lastBody, R"({"email":"Ana@Example.com","password":" p w ","returnSecureToken":true})");
  EXPECT_FALSE(recorder->lastTimeout.has_value());

  // The server's own code in the JSON body, USER_DISABLED, ends in the same sentence as the
  // client's user-disabled.
  recorder->response = {
      400, {{"Content-Type", "application/json; charset=utf-8"}}, R"({"error":{"message":"USER_DISABLED"}})"};
  EXPECT_EQ(accountstest::failureOf(rest.assertPasswordSignIn("a@b.c", "x")),
            "Conta desativada. Entre em contato com o suporte.");
  // A gateway's HTML page holds no such code: it must end in the general sentence, not in a parse
  // error shown to the user.
  recorder->response = {502, {{"Content-Type", "text/html"}}, "<html>Bad gateway</html>"};
  EXPECT_EQ(accountstest::failureOf(rest.assertPasswordSignIn("a@b.c", "x")),
            "Não foi possível concluir a operação. Tente novamente.");
}

TEST_F(AuthServiceTest, SignUpWritesTheTrimmedNameOnTheProfileTheBackendMade) {
  testsupport::run(service->signUp("  bia@example.com ", "  Bia Souza ", kPassword));
  // The account comes first and the display name second, since the name is set on the user who has
  // just been signed in.
  EXPECT_EQ(client->calls, (QStringList{"create:bia@example.com|" + kPassword, "displayName:Bia Souza"}));
  const auto user = service->currentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->displayName, "Bia Souza");
  const auto profile = backend.get("users/" + user->uid);
  EXPECT_EQ(profile.data.value("nome"), firestore::Value("Bia Souza"));
  // The backend's profile hook wrote the address; that it is still there shows the name was merged
  // in and did not replace the document.
  EXPECT_EQ(profile.data.value("email"), firestore::Value("bia@example.com"));
  // The hook had made the profile before the service first looked for it, so no wait was
  // requested.
  EXPECT_TRUE(fakeScheduler.requestedDelays().empty());
}

TEST_F(AuthServiceTest, SignUpFailuresAreMapped) {
  // The fixture's account is in small letters, so this also shows that addresses are compared
  // without regard to case.
  EXPECT_EQ(accountstest::failureOf(service->signUp("ANA@example.com", "Ana", kPassword)), "Email já em uso");
  EXPECT_EQ(accountstest::failureOf(service->signUp("c@example.com", "C", "curta")),
            "Senha deve ter pelo menos 8 caracteres");
  EXPECT_EQ(accountstest::failureOf(service->signUp("sem-arroba", "C", kPassword)), "Email inválido");
  // The embedded backend sends no e-mail and says so in a sentence, without an internal code.
  const QString reset = accountstest::failureOf(service->sendPasswordReset("  ana@example.com "));
  EXPECT_EQ(reset, AuthService::passwordResetUnavailable);
  EXPECT_FALSE(reset.contains("operation-not-allowed"));
  // The mapper's general sentence puts the code in parentheses; a parenthesis here would mean the
  // reset fell through to it.
  EXPECT_FALSE(reset.contains("("));
  EXPECT_EQ(client->calls.last(), "reset:ana@example.com");
}

// The profile document appears some time after the account: the sign-up waits for it on the scheduler.
class ProfileWaits : public AuthServiceTest {
 protected:
  void SetUp() override {
    AuthServiceTest::SetUp();
    // Removed after the base set-up, so ana's account still has its document and just the accounts
    // made from here on lack one.
    backend.auth->setProfileHook({});  // accounts are created without their profile document
  }

  // Advances the fake scheduler in 100 ms steps until the sign-up ends; at `createAt` ms the profile appears.
  void runSignUp(std::optional<int> createAt) {
    // The sign-up runs as a coroutine beside this loop and reports back through these two
    // variables, because nobody awaits its task.
    bool done = false;
    std::exception_ptr failure;
    // The lambda is kept in a variable because the coroutine goes on using its captures after the
    // call below has returned.
    auto task = [&]() -> QCoro::Task<void> {
      try {
        co_await service->signUp("bia@example.com", " Bia ", kPassword);
      } catch (...) {
        // Held until the loop is over and rethrown there, in the test's own call stack; otherwise
        // the failure would vanish with the unawaited task.
        failure = std::current_exception();
      }
      done = true;
    };
    task();
    // Store and accounts need real turns of the event loop, so this waits until the sign-up has
    // ended or is parked on the fake scheduler. By then the account exists and is signed in, which
    // the next line relies on.
    ASSERT_TRUE(testsupport::waitUntil([&] { return done || fakeScheduler.pendingCount() > 0; }));
    newUid = service->currentUser()->uid;
    int elapsed = 0;
    // The limit of 10,000 fake milliseconds ends the loop if the sign-up hangs; the longest wait
    // tested adds up to 4,500.
    while (!done && elapsed < 10'000) {
      // Compared for equality, so `createAt` must be a multiple of 100 to be hit.
      if (createAt && elapsed == *createAt) backend.set("users/" + newUid, {{"email", "bia@example.com"}});
      fakeScheduler.advance(std::chrono::milliseconds(100));
      elapsed += 100;
      // An elapsed delay starts another read, which needs the event loop again; advancing before
      // it ends would shift the times at which later delays begin.
      testsupport::waitUntil([&] { return done || fakeScheduler.pendingCount() > 0; });
    }
    ASSERT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
  }
  QString newUid;
};

TEST_F(ProfileWaits, AProfileMadeHalfASecondLaterIsFoundByTheThirdRead) {
  runSignUp(500);
  using ms = std::chrono::milliseconds;
  // The reads come at 0, 300 and 900 ms. The profile appears at 500, so the second read misses it
  // and the third finds it, with no further delay requested.
  EXPECT_EQ(fakeScheduler.requestedDelays(), (std::vector<ms>{ms(300), ms(600)}));
  const auto profile = backend.get("users/" + newUid);
  EXPECT_EQ(profile.data, (firestore::Map{{"email", "bia@example.com"}, {"nome", "Bia"}}));
}

TEST_F(ProfileWaits, AProfileThatNeverComesIsWrittenWithMergeAfterFiveReads) {
  runSignUp(std::nullopt);
  using ms = std::chrono::milliseconds;
  // Each delay is 300 ms longer than the one before, 4,500 ms in all before the service stops
  // waiting.
  EXPECT_EQ(fakeScheduler.requestedDelays(),
            (std::vector<ms>{ms(300), ms(600), ms(900), ms(1200), ms(1500)}));
  // Without the hook nothing wrote an address, so the document holds the name alone; the merging
  // write creates it when it is missing.
  EXPECT_EQ(backend.get("users/" + newUid).data, (firestore::Map{{"nome", "Bia"}}));
}

TEST_F(AuthServiceTest, AuthCellsFollowSignInAndSignOut) {
  cells::Container container;
  EXPECT_FALSE(container.read(auth::currentUserProvider));
  // The first value the cell delivers is "nobody", since the set-up signed ana out.
  auto user = testsupport::run(container.future(auth::authStateProvider));
  EXPECT_FALSE(user);
  auto service = container.read(auth::authServiceProvider);
  testsupport::run(service->signIn("ana@example.com", kPassword));
  // Polled, because the cell may follow the client a little after signIn has returned.
  ASSERT_TRUE(testsupport::waitUntil([&] { return container.read(auth::currentUserProvider).has_value(); }));
  EXPECT_EQ(container.read(auth::currentUserProvider)->uid, uid);
  testsupport::run(service->signOut());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !container.read(auth::currentUserProvider).has_value(); }));
}

// ---- what a sign-up may leave on this machine

QByteArray fileBytes(const QString& path) {
  // A file that cannot be opened gives empty bytes, the same as an empty file.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString profileName(Backend& backend, const QString& uid) {
  const firestore::DocumentSnapshot profile = backend.get("users/" + uid);
  const firestore::Value* nome = profile.data.find("nome");
  return nome && nome->isString() ? nome->asString() : QStringLiteral("<none>");
}

// Someone at this machine signs up with an address that already has an account (in any letter case) and
// another name: refused, and nothing of it stays. The preferences file (shared with every user's last
// workspace) keeps every byte, and at the owner's next sign-in their name and profile are their own. A name
// an earlier version left under the address is dropped, never applied.
TEST(RefusedSignUp, NeitherRenamesTheOwnerNorTouchesTheSharedPreferences) {
  struct Case {
    const char* name;
    QString typed;
    bool leftByEarlierVersion;  // the file already holds "pending_signup_name<address>" = the other name
  };
  const Case cases[] = {
      {"the same address", "ana@example.com", false},
      {"in capitals", "ANA@EXAMPLE.COM", false},
      {"mixed case with blanks", "  Ana@Example.com ", false},
      {"over a name an earlier version kept", "Ana@example.com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database and preferences file for each case. The backend also registers itself
    // process-wide and clears that when destroyed, so it has to end with the iteration before the
    // next one is built.
    Backend backend;
    AuthService service(backend.auth, backend.store, backend.rest, backend.scheduler);
    testsupport::run(service.signUp("ana@example.com", "Ana Souza", kPassword));
    const QString owner = service.currentUser()->uid;
    // The neighbours in the file: the owner's and another user's last workspace.
    const std::shared_ptr<prefs::PrefsStore> preferences = platformservices::preferencesStore();
    preferences->set("active_workspace_id" + owner, "ws-ana");
    preferences->set("active_workspace_iduid-bia", "ws-bia");
    // The key ends in the address in small letters, while this case types it with a capital.
    if (c.leftByEarlierVersion) preferences->set("pending_signup_nameana@example.com", "Outra Pessoa");
    testsupport::run(service.signOut());
    // Taken after the owner has signed out, so a difference found later can come only from the
    // refused sign-up.
    const QByteArray before = fileBytes(backend.prefsPath);

    EXPECT_EQ(accountstest::failureOf(service.signUp(c.typed, "Outra Pessoa", kPassword)), "Email já em uso");
    EXPECT_FALSE(service.currentUser());
    EXPECT_EQ(fileBytes(backend.prefsPath), before) << "a refused sign-up keeps nothing";

    testsupport::run(service.signIn("ana@example.com", kPassword));
    ASSERT_EQ(service.currentUser()->uid, owner);
    // Whatever the sign-in starts by itself has had its chance to write.
    EXPECT_FALSE(testsupport::waitUntil([&] { return profileName(backend, owner) != "Ana Souza"; },
                                        std::chrono::seconds(1)));
    // The name lives in two places, on the account and in the profile document; both have to be
    // still the owner's.
    EXPECT_EQ(service.currentUser()->displayName, std::optional<QString>("Ana Souza"));
    EXPECT_EQ(profileName(backend, owner), "Ana Souza");
    // Opened anew from the path, so the checks see what is in the file and not what the first
    // store holds in memory.
    const auto reread = prefs::PrefsStore::open(backend.prefsPath);
    EXPECT_EQ(reread->get("active_workspace_id" + owner), std::optional<QString>("ws-ana"));
    EXPECT_EQ(reread->get("active_workspace_iduid-bia"), std::optional<QString>("ws-bia"));
    // The pending name is not in this list, so in the last case the check also proves that the old
    // entry was removed.
    QStringList expectedKeys{"active_workspace_id" + owner, "active_workspace_iduid-bia"};
    expectedKeys.sort();  // the store lists its keys in order
    EXPECT_EQ(reread->keys(), expectedKeys);
  }
}

// Signing in writes the session into the data file: on a full disk the user is told the disk is full, and
// nothing about another system's network.
TEST(FullDiskSignIn, SaysTheDiskIsFull) {
  testsupport::SmallDisk disk(6 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
  // Puts database and preferences on the small disk. The account is made and signed out while
  // there is still room, as both steps may need to write.
  Backend backend(disk.path());
  backend.createAccount("ana@example.com", "Ana");
  testsupport::run(backend.auth->signOut());
  AuthService service(backend.auth, backend.store, backend.rest, backend.scheduler);
  disk.fill();
  EXPECT_EQ(
      accountstest::failureOf(service.signIn("ana@example.com", kPassword)),
      "Não foi possível concluir a operação. O disco está cheio: libere espaço e tente de novo. Nada foi "
      "gravado.");
  // The session could not be written, so nobody may count as signed in.
  EXPECT_FALSE(service.currentUser());
  disk.release();
  // The same service and open database work again once there is room; nothing has to be reopened.
  testsupport::run(service.signIn("ana@example.com", kPassword));
  EXPECT_TRUE(service.currentUser());
}

}  // namespace
