// The cloud backend's Authentication client against a scripted Identity Toolkit / Secure Token service on
// 127.0.0.1: how the service's answers become the contract's codes and the users' sentences, when ID tokens
// are refreshed, what a refused refresh does, and the session file kept across restarts.
#include <sys/stat.h>

#include <map>
#include <vector>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "auth_fixture.h"
#include "features/auth/data/auth_error_mapper.h"
#include "platform/firebase/auth_rest_client.h"
#include "platform/firebase/firestore.h"
#include "platform/http/qt_http_client.h"
#include "support/loopback_http_server.h"

using namespace authtest;
using testsupport::LoopbackHttpServer;

namespace {

// The log and session-file tests search for this exact text, so it has to stay distinctive enough
// not to turn up by chance in what they read.
const QString kApiKey = QStringLiteral("AIzaUnitTestKey-9f3c");
// At 14 characters it passes the client's own length check, so requests made with it reach the
// server. The space and the "!" have to survive the trip through JSON unchanged.
const QString kPassword = QStringLiteral("s3nha secreta!");

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The status is written twice, in the HTTP status line and as "code" in the body, so the two
// agree. The reason phrase stays "Bad Request" even when the status is 403 or 404.
QByteArray errorAnswer(const QString& message, int status = 400) {
  const QJsonObject error{{"code", status}, {"message", message}};
  return LoopbackHttpServer::httpResponse(status, "Bad Request", "application/json; charset=UTF-8",
                                          json(QJsonObject{{"error", error}}));
}

QByteArray okAnswer(const QJsonObject& o) {
  return LoopbackHttpServer::httpResponse(200, "OK", "application/json; charset=UTF-8", json(o));
}

// The two services on one loopback server. Each path answers through its route; the defaults behave like the
// hosted service for one account.
class FakeService {
 public:
  using Route = std::function<QByteArray(const LoopbackHttpServer::Request&)>;

  // The handler and two of the routes capture this, so the object must stay where it was built;
  // the fixture holds it as a plain member and neither copies nor moves it.
  FakeService() {
    server.handler = [this](const LoopbackHttpServer::Request& r) {
      // A request line reads "POST /path?key=... HTTP/1.1", so the second word is the target. If
      // there is none, value(1) is empty, the path is empty too, and the answer is the 404 below.
      const QByteArray target = r.requestLine().split(' ').value(1);
      const QUrl url(QString::fromUtf8(target));
      const QString path = url.path();
      // Counted before the route is looked up, so a path that ends in the 404 is counted as well.
      calls[path] += 1;
      lastKey = QUrlQuery(url).queryItemValue(QStringLiteral("key"));
      // Routes are looked up afresh for each request, so a test can replace or erase one while a
      // client is already open, and the next request sees the change.
      auto it = routes.find(path);
      if (it == routes.end()) return errorAnswer(QStringLiteral("NOT_FOUND"), 404);
      return it->second(r);
    };
    // One answer serves sign-up and sign-in and looks at neither address nor password: any request
    // that gets here succeeds as uid-ana with id-token-0. displayName is read when the request
    // arrives, so a test has to set it beforehand.
    const Route session = [this](const LoopbackHttpServer::Request&) {
      return okAnswer({{"kind", "identitytoolkit#VerifyPasswordResponse"},
                       {"localId", "uid-ana"},
                       {"email", "ana@example.com"},
                       {"displayName", displayName},
                       {"idToken", "id-token-0"},
                       {"refreshToken", "refresh-token-A"},
                       {"expiresIn", "3600"}});
    };
    routes[kIdentity + "signUp"] = session;
    routes[kIdentity + "signInWithPassword"] = session;
    // The new name is not echoed back, so the name a client shows after an update has to come from
    // what the client itself sent.
    routes[kIdentity + "update"] = [](const LoopbackHttpServer::Request&) {
      return okAnswer({{"localId", "uid-ana"}});
    };
    routes[kIdentity + "sendOobCode"] = [](const LoopbackHttpServer::Request&) {
      return okAnswer({{"email", "ana@example.com"}});
    };
    // Refusing the token is the healthy answer here: the start check sends a made-up token and
    // takes this refusal as proof that the service works.
    routes[kIdentity + "lookup"] = [](const LoopbackHttpServer::Request&) {
      return errorAnswer(QStringLiteral("INVALID_ID_TOKEN"));
    };
    // The number in the token tells which refresh issued it: the first gives id-token-1, the
    // second id-token-2, while sign-in gives id-token-0. The refresh token stays the same
    // throughout. The counter moves only in this route; once a test replaces the route, callsTo()
    // still counts but refreshes does not.
    routes[kToken] = [this](const LoopbackHttpServer::Request&) {
      ++refreshes;
      return okAnswer({{"access_token", QStringLiteral("id-token-%1").arg(refreshes)},
                       {"id_token", QStringLiteral("id-token-%1").arg(refreshes)},
                       {"refresh_token", "refresh-token-A"},
                       {"expires_in", "3600"},
                       {"token_type", "Bearer"},
                       {"user_id", "uid-ana"},
                       {"project_id", "demo-unit"}});
    };
  }

  // Message and status are captured by value because the route outlives this call. The refusal
  // stays in force until the route is replaced or erased.
  void fail(const QString& path, const QString& message, int status = 400) {
    routes[path] = [message, status](const LoopbackHttpServer::Request&) {
      return errorAnswer(message, status);
    };
  }
  // Uses find() because operator[] would add an entry and could not be called from a const method;
  // a path never requested gives 0.
  int callsTo(const QString& path) const {
    auto it = calls.find(path);
    return it == calls.end() ? 0 : it->second;
  }

  static inline const QString kIdentity = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:");
  static inline const QString kToken = QStringLiteral("/securetoken.googleapis.com/v1/token");

  LoopbackHttpServer server;
  std::map<QString, Route> routes;
  std::map<QString, int> calls;
  QString lastKey;
  QString displayName;
  int refreshes = 0;
};

// Each test gets its own folder, clock, fake service and HTTP client. Clients opened within one
// test share all four, and above all the session file, which is how a restart is played out.
class RestAuth : public ::testing::Test {
 protected:
  // The "data" folder is deliberately not created: the client has to make it when it first saves.
  // A failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    sessionPath = dir.filePath(QStringLiteral("data/auth-session.json"));
  }

  // Points both services at the one loopback server, under path prefixes that match kIdentity and
  // kToken. Tests change single fields of the returned copy to get an unreachable service or a
  // shorter timeout.
  RestAuthSettings settings(const QString& project = QStringLiteral("demo-unit")) const {
    RestAuthSettings s;
    s.apiKey = kApiKey;
    s.projectId = project;
    s.identityToolkitBase = service.server.url(QStringLiteral("/identitytoolkit.googleapis.com"));
    s.secureTokenBase = service.server.url(QStringLiteral("/securetoken.googleapis.com"));
    s.sessionFilePath = sessionPath;
    // In this const method the clock member counts as const, hence the cast; the object itself is
    // not const, so changing it through the pointer is allowed. Advancing the fixture's clock
    // therefore reaches clients that are already open.
    s.clock = const_cast<timekit::FakeClock*>(&clock);
    s.requestTimeout = std::chrono::seconds(5);
    return s;
  }

  // Each call builds a new client that reads the same session file, so opening a second one stands
  // for restarting the program.
  std::unique_ptr<RestAuthClient> open(const QString& project = QStringLiteral("demo-unit")) {
    return std::make_unique<RestAuthClient>(http, settings(project));
  }

  template <typename T>
  static QString storeCodeOf(QCoro::Task<T>&& task) {
    try {
      testsupport::run(std::move(task));
    } catch (const firestore::FirestoreException& e) {
      return e.code();
    } catch (...) {
      return QStringLiteral("<other>");
    }
    return QStringLiteral("<none>");
  }

  // Declared first and so destroyed last: the folder is removed after the service and the HTTP
  // client are gone.
  QTemporaryDir dir;
  QString sessionPath;
  timekit::FakeClock clock;
  FakeService service;
  std::shared_ptr<http::QtHttpClient> http = std::make_shared<http::QtHttpClient>();
};

// A single client goes through all the rows; each row replaces the route of its operation and runs
// it once. The code is checked on each row, the sentence only where the row gives one.
TEST_F(RestAuth, TheServicesErrorsBecomeTheContractsCodesAndTheUsersSentences) {
  auto client = open();
  enum class Op { signUp, signIn, reset };
  struct Case {
    Op op;
    QByteArray answer;
    QString code;
    QString sentence;  // what the account layer shows for it (sign-in's come from the pre-check instead)
  };
  // For codes without a sentence of their own the mapper adds code and message in brackets, as in
  // "(operation-not-allowed: OPERATION_NOT_ALLOWED).", so whoever reads it can report the cause.
  const QString generic = QStringLiteral("Não foi possível concluir a operação");
  // The same word can mean different things per operation: EMAIL_NOT_FOUND is invalidCredential at
  // sign-in, just like a wrong password, but userNotFound at a reset. An HTML page ends as
  // internalError whether it comes with 502 or with 200, so a portal's "OK" page is not taken for
  // a successful sign-up.
  const std::vector<Case> cases = {
      {Op::signUp, errorAnswer("EMAIL_EXISTS"), codes::emailAlreadyInUse, "Email já em uso"},
      {Op::signUp, errorAnswer("WEAK_PASSWORD : Password should be at least 6 characters"),
       codes::weakPassword, "Senha deve ter pelo menos 8 caracteres"},
      {Op::signUp, errorAnswer("MISSING_PASSWORD"), codes::weakPassword,
       "Senha deve ter pelo menos 8 caracteres"},
      {Op::signUp, errorAnswer("INVALID_EMAIL"), codes::invalidEmail, "Email inválido"},
      {Op::signUp, errorAnswer("TOO_MANY_ATTEMPTS_TRY_LATER"), codes::tooManyRequests,
       "Muitas tentativas. Tente novamente mais tarde."},
      {Op::signUp, errorAnswer("OPERATION_NOT_ALLOWED"), codes::operationNotAllowed,
       generic + " (operation-not-allowed: OPERATION_NOT_ALLOWED)."},
      {Op::signUp,
       LoopbackHttpServer::httpResponse(
           400, "Bad Request", "application/json",
           R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}})"),
       codes::invalidApiKey, generic + " (invalid-api-key: API_KEY_INVALID)."},
      {Op::signUp, errorAnswer("The request is missing a valid API key.", 403), codes::invalidApiKey,
       generic + " (invalid-api-key: API_KEY_INVALID)."},
      {Op::signUp, errorAnswer("SOMETHING_NEW : with details"), codes::internalError, ""},
      {Op::signUp, LoopbackHttpServer::httpResponse(502, "Bad Gateway", "text/html", "<html>proxy</html>"),
       codes::internalError, ""},
      {Op::signUp, LoopbackHttpServer::httpResponse(200, "OK", "text/html", "<html>portal</html>"),
       codes::internalError, ""},
      {Op::signIn, errorAnswer("INVALID_LOGIN_CREDENTIALS"), codes::invalidCredential, ""},
      {Op::signIn, errorAnswer("INVALID_PASSWORD"), codes::invalidCredential, ""},
      {Op::signIn, errorAnswer("EMAIL_NOT_FOUND"), codes::invalidCredential, ""},
      {Op::signIn, errorAnswer("USER_DISABLED"), codes::userDisabled, ""},
      {Op::signIn,
       errorAnswer(
           "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to "
           "many failed login attempts."),
       codes::tooManyRequests, ""},
      {Op::reset, errorAnswer("EMAIL_NOT_FOUND"), codes::userNotFound, "Email ou senha inválidos"},
      {Op::reset, errorAnswer("INVALID_EMAIL"), codes::invalidEmail, "Email inválido"},
  };
  for (const Case& c : cases) {
    const QString path = FakeService::kIdentity + (c.op == Op::signUp   ? "signUp"
                                                   : c.op == Op::signIn ? "signInWithPassword"
                                                                        : "sendOobCode");
    // The route keeps its own copy, since it stays installed after this turn of the loop and even
    // after the table is gone.
    const QByteArray answer = c.answer;
    service.routes[path] = [answer](const LoopbackHttpServer::Request&) { return answer; };
    // Fresh for each row, so an operation that wrongly succeeds is caught by the assertion below
    // instead of passing on the previous row's error.
    std::optional<AuthError> error;
    try {
      if (c.op == Op::signUp)
        testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
      if (c.op == Op::signIn)
        testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
      if (c.op == Op::reset) testsupport::run(client->sendPasswordResetEmail("ana@example.com"));
    } catch (const AuthError& e) {
      error = e;
    }
    ASSERT_TRUE(error) << c.answer.toStdString();
    EXPECT_EQ(error->code(), c.code) << c.answer.toStdString();
    if (!c.sentence.isEmpty()) {
      EXPECT_EQ(auth::AuthErrorMapper::fromFirebaseAuthException(error->code(), error->message()),
                c.sentence)
          << c.answer.toStdString();
    }
    // The client is shared by the rows, so this also shows that no earlier refusal left somebody
    // signed in.
    EXPECT_FALSE(client->currentUser()) << c.answer.toStdString();
  }
  // The detail after " : " is the message; without one, the service's word.
  EXPECT_EQ(authErrorFromRest("WEAK_PASSWORD : Password should be at least 6 characters").message(),
            QStringLiteral("Password should be at least 6 characters"));
  // A word the client does not know keeps its whole text, unlike WEAK_PASSWORD above, where only
  // the part after the colon remains.
  EXPECT_EQ(authErrorFromRest("SOMETHING_NEW : with details").message(),
            QStringLiteral("SOMETHING_NEW : with details"));
}

TEST_F(RestAuth, MistakesTheFormWouldCatchNeverLeaveTheMachineAndANetworkFailureHasItsOwnCode) {
  auto client = open();
  // Seven characters, one short of the eight the user's sentence asks for.
  EXPECT_EQ(codeOf(client->createUserWithEmailAndPassword("ana@example.com", "1234567")),
            codes::weakPassword);
  EXPECT_EQ(codeOf(client->createUserWithEmailAndPassword("a na@example.com", kPassword)),
            codes::invalidEmail);
  EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana", kPassword)), codes::invalidEmail);
  EXPECT_EQ(codeOf(client->sendPasswordResetEmail("ana@example")), codes::invalidEmail);
  // The fake would have accepted these sign-ups and sign-ins with 200, so an empty request list
  // proves that the codes came from the client's own checks.
  EXPECT_TRUE(service.server.requests.empty());

  RestAuthSettings s = settings();
  // Relies on nothing listening on port 1 of this machine, so the connection itself fails and no
  // HTTP answer exists to be mapped.
  s.identityToolkitBase = QUrl(QStringLiteral("http://127.0.0.1:1/identitytoolkit.googleapis.com"));
  RestAuthClient unreachable(http, s);
  EXPECT_EQ(codeOf(unreachable.signInWithEmailAndPassword("ana@example.com", kPassword)),
            codes::networkRequestFailed);
  // No message is passed: for this code the sentence depends on the code alone.
  EXPECT_EQ(auth::AuthErrorMapper::fromFirebaseAuthException(codes::networkRequestFailed, std::nullopt),
            QStringLiteral("Falha de rede ao autenticar. Verifique a internet ou tente DNS 1.1.1.1 / VPN."));
}

TEST_F(RestAuth, RequestsCarryTheApiKeyAndEachServicesOwnShape) {
  // Has to be set before the sign-up, because the route puts the name into its answer when the
  // request arrives.
  service.displayName = QStringLiteral("Ana");
  auto client = open();
  const UserCredential created =
      testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
  ASSERT_TRUE(created.user);
  EXPECT_EQ(*created.user, (AuthUser{"uid-ana", QStringLiteral("ana@example.com"), QStringLiteral("Ana")}));
  // One request is enough: uid, address and name all come from the sign-up answer, with no lookup
  // afterwards.
  ASSERT_EQ(service.server.requests.size(), 1u);
  const auto& signUp = service.server.requests[0];
  EXPECT_TRUE(
      signUp.requestLine().startsWith("POST /identitytoolkit.googleapis.com/v1/accounts:signUp?key="));
  EXPECT_EQ(service.lastKey, kApiKey);
  EXPECT_TRUE(signUp.header("content-type").startsWith("application/json"));
  const QJsonObject body = QJsonDocument::fromJson(signUp.body).object();
  EXPECT_EQ(body["email"].toString(), "ana@example.com");
  EXPECT_EQ(body["password"].toString(), kPassword);  // never trimmed
  EXPECT_TRUE(body["returnSecureToken"].toBool());

  // The request carries id-token-0, the token the sign-up returned. The new name shows up in
  // currentUser() although the service's answer does not contain it.
  testsupport::run(client->updateDisplayName("Ana Maria"));
  const QJsonObject update = QJsonDocument::fromJson(service.server.requests.back().body).object();
  EXPECT_EQ(update["idToken"].toString(), "id-token-0");
  EXPECT_EQ(update["displayName"].toString(), "Ana Maria");
  EXPECT_EQ(client->currentUser()->displayName, QStringLiteral("Ana Maria"));

  testsupport::run(client->sendPasswordResetEmail("ana@example.com"));
  const QJsonObject reset = QJsonDocument::fromJson(service.server.requests.back().body).object();
  EXPECT_EQ(reset["requestType"].toString(), "PASSWORD_RESET");
  EXPECT_EQ(reset["email"].toString(), "ana@example.com");

  // The token is brand new, so only the forced call makes the client go to the token service. That
  // service expects a form body, where the account operations above send JSON.
  EXPECT_EQ(testsupport::run(client->idToken(true)), QStringLiteral("id-token-1"));
  const auto& refresh = service.server.requests.back();
  EXPECT_TRUE(refresh.requestLine().startsWith("POST /securetoken.googleapis.com/v1/token?key="));
  EXPECT_TRUE(refresh.header("content-type").startsWith("application/x-www-form-urlencoded"));
  // A form body has the same key=value&key=value syntax as a URL query, so QUrlQuery can take it
  // apart.
  const QUrlQuery form(QString::fromUtf8(refresh.body));
  EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
  EXPECT_EQ(form.queryItemValue("refresh_token"), "refresh-token-A");
  EXPECT_EQ(service.lastKey, kApiKey);
}

TEST_F(RestAuth, TheIdTokenIsRefreshedOnlyWhenFewerThanFiveMinutesAreLeftOrWhenAsked) {
  auto client = open();
  EXPECT_EQ(testsupport::run(client->idToken(false)), QString()) << "nobody signed in: no token, no request";
  EXPECT_TRUE(service.server.requests.empty());

  // From here the token lasts 3600 seconds, or 60 minutes, on the fake clock. After 54 minutes 6
  // are left and it is reused; after 56 only 4 are left, under the limit of five, and it is
  // replaced.
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  EXPECT_EQ(testsupport::run(client->idToken(false)), QStringLiteral("id-token-0"));
  clock.advance(std::chrono::minutes(54));  // six minutes left
  EXPECT_EQ(testsupport::run(client->idToken(false)), QStringLiteral("id-token-0"));
  EXPECT_EQ(service.refreshes, 0);

  clock.advance(std::chrono::minutes(2));  // four left
  EXPECT_EQ(testsupport::run(client->idToken(false)), QStringLiteral("id-token-1"));
  // The new token has its own full hour, so asking again right away gives the same one and the
  // count stays at 1.
  EXPECT_EQ(testsupport::run(client->idToken(false)), QStringLiteral("id-token-1"));
  EXPECT_EQ(service.refreshes, 1);

  // After the store's UNAUTHENTICATED: refreshed even though the token looks fresh.
  EXPECT_EQ(testsupport::run(client->idToken(true)), QStringLiteral("id-token-2"));
  EXPECT_EQ(service.refreshes, 2);
}

TEST_F(RestAuth, CallersWaitingForATokenTogetherShareOneRefresh) {
  auto client = open();
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  // Two hours is well past the token's one hour, so the unforced calls need a refresh just as much
  // as the forced one.
  clock.advance(std::chrono::hours(2));
  // While held, the server records requests but does not answer. That keeps the first refresh open
  // long enough for the other two callers to arrive; answered at once, the calls might never
  // overlap.
  service.server.held = true;
  auto first = client->idToken(false);
  auto second = client->idToken(true);
  auto third = client->idToken(false);
  // Two requests are the sign-in and one refresh. The tasks start running when they are called, so
  // the refresh goes out before any of them is awaited.
  ASSERT_TRUE(testsupport::waitUntil([&] { return service.server.requests.size() == 2u; }));
  service.server.release();
  EXPECT_EQ(testsupport::run(std::move(first)), QStringLiteral("id-token-1"));
  EXPECT_EQ(testsupport::run(std::move(second)), QStringLiteral("id-token-1"));
  EXPECT_EQ(testsupport::run(std::move(third)), QStringLiteral("id-token-1"));
  // Even the forced call joins the refresh already underway; a refresh of its own would have made
  // this 2 and given it id-token-2.
  EXPECT_EQ(service.callsTo(FakeService::kToken), 1);
}

TEST_F(RestAuth, ARefreshTheServiceRefusesSignsTheUserOutAndFailsAsUnauthenticated) {
  for (const char* refusal : {"INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND"}) {
    // Removes the refusal left by the previous turn, so each turn starts without it and gets its
    // own word from fail() below.
    service.routes.erase(FakeService::kToken);
    auto client = open();
    testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
    // Without a file at this point, the later check that it is gone would prove nothing.
    ASSERT_TRUE(QFile::exists(sessionPath));
    std::vector<AuthState> states;
    auto registration = client->addAuthStateListener([&](const AuthState& s) { states.push_back(s); });
    // Listeners are told through the event loop. Draining it here makes the signed-in state the
    // first entry, before the refusal adds the second.
    testsupport::drainEvents();

    service.fail(FakeService::kToken, QString::fromLatin1(refusal));
    EXPECT_EQ(storeCodeOf(client->idToken(true)), QStringLiteral("unauthenticated")) << refusal;
    testsupport::drainEvents();
    EXPECT_FALSE(client->currentUser()) << refusal;
    // Exactly two entries: signed in, then signed out. A third would mean the end of the session
    // was announced twice.
    ASSERT_EQ(states.size(), 2u) << refusal;
    EXPECT_FALSE(states.back()) << refusal;
    EXPECT_FALSE(QFile::exists(sessionPath))
        << "a restart must not bring the ended session back: " << refusal;
    // Once signed out, asking for a token is no longer an error: the answer is an empty string, as
    // for someone who never signed in.
    EXPECT_EQ(testsupport::run(client->idToken(false)), QString()) << refusal;
    // The profile-name step of a sign-up in progress sees the same end.
    EXPECT_EQ(codeOf(client->updateDisplayName("Ana")), codes::noCurrentUser) << refusal;
  }
}

TEST_F(RestAuth, AnUnreachableTokenServiceKeepsTheSessionAndFailsAsUnavailable) {
  auto client = open();
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  // A 503 with an HTML page says nothing about the refresh token, so it must not be treated like
  // the refusals that end a session.
  service.routes[FakeService::kToken] = [](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::httpResponse(503, "Unavailable", "text/html", "<html>down</html>");
  };
  EXPECT_EQ(storeCodeOf(client->idToken(true)), QStringLiteral("unavailable"));
  EXPECT_TRUE(client->currentUser());

  // Restarted while the service cannot be reached at all: still signed in, the token request fails alone.
  client.reset();
  RestAuthSettings s = settings();
  // Only the token service's address differs from the saved session's, and that alone is enough
  // for the client to ignore the file.
  s.secureTokenBase = QUrl(QStringLiteral("http://127.0.0.1:1/securetoken.googleapis.com"));
  RestAuthClient offline(http, s);
  EXPECT_FALSE(offline.currentUser()) << "a session of another token service is not offered to this one";
  // With the original address the user is back, so the client that ignored the file did not delete
  // it either.
  client = open();
  ASSERT_TRUE(client->currentUser());
  service.routes.erase(FakeService::kToken);
  service.server.handler = {};  // the server stays silent: bounded by the request timeout
  // A short limit keeps the wait for the silent server brief; the usual settings would take five
  // seconds.
  RestAuthSettings quick = settings();
  quick.requestTimeout = std::chrono::milliseconds(300);
  RestAuthClient silent(http, quick);
  ASSERT_TRUE(silent.currentUser());
  // No need to force it: after a restart the client has a refresh token but no ID token, so its
  // first call has to go to the service.
  EXPECT_EQ(storeCodeOf(silent.idToken(false)), QStringLiteral("unavailable"));
  EXPECT_TRUE(silent.currentUser());
  EXPECT_TRUE(QFile::exists(sessionPath));
}

TEST_F(RestAuth, TheSessionSurvivesARestartInAFileOnlyItsOwnerCanRead) {
  // The umask belongs to the whole process, so the old value is put back right after the two
  // saves. With 0 nothing is masked out, and the narrow mode has to come from the client itself.
  const mode_t previous = ::umask(0);  // even a permissive umask gives an owner-only file
  auto client = open();
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  // Saves the session a second time, so the mode checked below is that of a rewritten file and not
  // just of a first one.
  testsupport::run(client->updateDisplayName("Ana"));
  ::umask(previous);

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(sessionPath).constData(), &st), 0);
  // The mask drops the file-type bits that st_mode also holds; 0600 leaves read and write to the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QFile file(sessionPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  // This is the one token a later start needs: with it the client can fetch a new ID token.
  EXPECT_TRUE(stored.contains("refresh-token-A"));
  EXPECT_FALSE(stored.contains("id-token")) << "short-lived tokens are not stored";
  EXPECT_FALSE(stored.contains(kPassword.toUtf8()));
  EXPECT_FALSE(stored.contains(kApiKey.toUtf8()));
  file.close();

  // A restart: signed in at once, from the file; the first token request refreshes.
  client.reset();
  auto restarted = open();
  // The fake's sign-in answer carried no name, so "Ana" can only come from the update, which
  // proves that the rename reached the file.
  const AuthUser ana{"uid-ana", QStringLiteral("ana@example.com"), QStringLiteral("Ana")};
  EXPECT_EQ(restarted->currentUser(), ana);
  std::vector<AuthState> states;
  auto registration = restarted->addAuthStateListener([&](const AuthState& s) { states.push_back(s); });
  testsupport::drainEvents();
  // The signed-in state is the first and only one: a restart must not flash a signed-out state
  // while the session loads.
  EXPECT_EQ(states, (std::vector<AuthState>{ana}));
  EXPECT_EQ(testsupport::run(restarted->idToken(false)), QStringLiteral("id-token-1"));

  // Another project (or the emulators instead of the hosted service) does not take this session.
  EXPECT_FALSE(open(QStringLiteral("demo-other"))->currentUser());

  testsupport::run(restarted->signOut());
  EXPECT_FALSE(QFile::exists(sessionPath));
  EXPECT_FALSE(open()->currentUser());
}

TEST_F(RestAuth, AnUnreadableSessionFileStartsSignedOutAndIsReplacedAtTheNextSignIn) {
  // Three ways to be unusable: not JSON at all, a known format without its refresh token, and a
  // complete set of fields under a format number the client does not accept.
  for (const QByteArray& content : {QByteArray("not json"), QByteArray("{\"format\":1,\"uid\":\"u\"}"),
                                    QByteArray("{\"format\":7,\"uid\":\"u\",\"refreshToken\":\"r\"}")}) {
    // In the first turn no client has saved anything yet, so the folder does not exist and opening
    // the file would fail.
    QDir().mkpath(QFileInfo(sessionPath).absolutePath());
    QFile file(sessionPath);
    // Truncating matters from the second turn on, when the file still holds the session saved by
    // the previous sign-in.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    auto client = open();
    EXPECT_FALSE(client->currentUser()) << content.toStdString();
    testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
    // A further client reads the file back, which shows that the bad content was replaced by a
    // session that loads.
    EXPECT_TRUE(open()->currentUser()) << content.toStdString();
  }
}

TEST_F(RestAuth, ASessionThatCannotBeSavedStillSignsIn) {
  // The folder for the file is taken by a file: saving fails, the sign-in stands for this run.
  QFile blocker(dir.filePath(QStringLiteral("data")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto client = open();
  const UserCredential c = testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  EXPECT_TRUE(c.user);
  EXPECT_TRUE(client->currentUser());
  // A new client finds no session, so the save really did fail and the sign-in above stood without
  // a file.
  EXPECT_FALSE(open()->currentUser());
}

TEST_F(RestAuth, ASignOutWhileARefreshIsUnderwayIsNotUndoneByItsAnswer) {
  auto client = open();
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  // Holds the refresh answer back so that the sign-out happens between the request and its answer.
  service.server.held = true;
  auto token = client->idToken(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return service.server.requests.size() == 2u; }));
  // Finishes while the server is still holding its answers, so signing out does not wait for the
  // service.
  testsupport::run(client->signOut());
  service.server.release();
  // The caller who was already waiting still gets its token; what the late answer must not do is
  // restore the user or write the file again.
  EXPECT_EQ(testsupport::run(std::move(token)), QStringLiteral("id-token-1"));
  EXPECT_FALSE(client->currentUser());
  EXPECT_FALSE(QFile::exists(sessionPath));
  EXPECT_EQ(testsupport::run(client->idToken(false)), QString());

  // A refusal that arrives after the user signed in again leaves the new session alone.
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  service.fail(FakeService::kToken, "INVALID_REFRESH_TOKEN");
  service.server.held = true;
  // Requests pile up over the whole test, so the wait is for one more than now instead of a fixed
  // number.
  const std::size_t before = service.server.requests.size();
  auto refused = client->idToken(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return service.server.requests.size() == before + 1; }));
  // New requests are answered again from here, while the refresh already caught stays held until
  // release(). Otherwise the second sign-in below would wait forever.
  service.server.held = false;
  testsupport::run(client->signOut());
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  service.server.release();
  // The refusal still reaches the caller who asked. Both sessions have the same uid and the same
  // refresh-token-A, so comparing those values could not tell the old session from the new one.
  EXPECT_EQ(storeCodeOf(std::move(refused)), QStringLiteral("unauthenticated"));
  EXPECT_TRUE(client->currentUser());
  EXPECT_TRUE(QFile::exists(sessionPath));
}

TEST_F(RestAuth, NeitherThePasswordNorTokensNorTheApiKeyReachTheLog) {
  // A message handler is a plain function pointer, so the lambda cannot capture and needs a static
  // list. It is cleared in case the test runs more than once in one process.
  static QStringList lines;
  lines.clear();
  // Replaces the handler for the whole process; the previous one is put back after the block
  // below, once its clients are destroyed, so messages from their destructors are collected too.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                                              const QString& message) {
    lines.append(QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') + message);
  });
  {
    auto client = open();
    service.fail(FakeService::kIdentity + "signUp", "EMAIL_EXISTS");
    (void)codeOf(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
    testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
    // The co_return after the throw makes the lambda a coroutine, so the exception is kept in the
    // task and appears when the task is awaited. The sign-in that follows still has to succeed, or
    // run() would throw out of the test.
    client->setProfileHook([](QString, QString, bool) -> QCoro::Task<void> {
      throw firestore::FirestoreException("permission-denied", "Missing or insufficient permissions.");
      co_return;
    });
    testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
    // This refusal ends the session and removes its file, which frees the path for the folder made
    // below.
    service.fail(FakeService::kToken, "TOKEN_EXPIRED");
    (void)storeCodeOf(client->idToken(true));
    QDir().mkpath(sessionPath);  // a folder where the file should be: saving fails with a warning
    testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
    RestAuthSettings s = settings();
    // Only the token service is out of reach: the sign-in still works, and the forced refresh
    // after it is what fails.
    s.secureTokenBase = QUrl(QStringLiteral("http://127.0.0.1:1/securetoken.googleapis.com"));
    RestAuthClient unreachable(http, s);
    (void)codeOf(unreachable.signInWithEmailAndPassword("ana@example.com", kPassword));
    (void)storeCodeOf(unreachable.idToken(true));
  }
  qInstallMessageHandler(previous);
  ASSERT_FALSE(lines.isEmpty()) << "the failures above are worth a line each";
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
    EXPECT_FALSE(line.contains(kApiKey)) << line.toStdString();
    // The prefix is enough to catch any of the fake's ID tokens, whatever their number.
    EXPECT_FALSE(line.contains(QLatin1String("id-token"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1String("refresh-token"))) << line.toStdString();
  }
}

TEST_F(RestAuth, TheStartCheckTellsAWorkingServiceFromAWrongOrUnreachableOne) {
  const auto verify = [&](RestAuthClient& client, std::chrono::milliseconds timeout = std::chrono::seconds(
                                                      5)) { return codeOf(client.verifyService(timeout)); };
  auto client = open();
  EXPECT_EQ(verify(*client), QStringLiteral("<none>")) << "the service rejected the made-up token: it works";
  EXPECT_EQ(service.callsTo(FakeService::kIdentity + "lookup"), 1);

  service.fail(FakeService::kIdentity + "lookup", "API key not valid. Please pass a valid API key.");
  EXPECT_EQ(verify(*client), codes::invalidApiKey);
  // A 404 web page is not the service's own refusal, so the check must not mistake a wrong address
  // for a working service.
  service.routes[FakeService::kIdentity + "lookup"] = [](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::httpResponse(404, "Not Found", "text/html", "<html>no such page</html>");
  };
  EXPECT_EQ(verify(*client), codes::internalError);

  RestAuthSettings s = settings();
  s.identityToolkitBase = QUrl(QStringLiteral("http://127.0.0.1:1/identitytoolkit.googleapis.com"));
  RestAuthClient refused(http, s);
  EXPECT_EQ(verify(refused), codes::networkRequestFailed);
  service.server.handler = {};  // accepts the connection and never answers
  // Silence until the limit runs out gets the same code as a refused connection. The limit is
  // passed per call, so the client's own five seconds do not apply.
  EXPECT_EQ(verify(*client, std::chrono::milliseconds(300)), codes::networkRequestFailed);
}

TEST_F(RestAuth, TheStartCheckOfASavedSessionRefreshesItAndARefusalIsASignedOutStart) {
  // The client lives only for this statement and leaves its session file behind, like an earlier
  // run of the program.
  testsupport::run(open()->signInWithEmailAndPassword("ana@example.com", kPassword));
  auto client = open();
  EXPECT_EQ(codeOf(client->verifyService(std::chrono::seconds(5))), QStringLiteral("<none>"));
  // With a saved session the check uses the real refresh token, so a successful start has already
  // renewed the ID token; the call below reuses it without a second refresh.
  EXPECT_EQ(service.refreshes, 1);
  EXPECT_EQ(testsupport::run(client->idToken(false)), QStringLiteral("id-token-1"));

  service.fail(FakeService::kToken, "USER_DISABLED");
  auto disabled = open();
  // A refusal still proves that the service answers, so the check passes. What changes is the
  // session: the user is signed out and the file is gone.
  EXPECT_EQ(codeOf(disabled->verifyService(std::chrono::seconds(5))), QStringLiteral("<none>"));
  EXPECT_FALSE(disabled->currentUser());
  EXPECT_FALSE(QFile::exists(sessionPath));
}

}  // namespace
