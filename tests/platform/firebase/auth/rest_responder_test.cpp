#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "auth_fixture.h"
#include "platform/firebase/auth_rest_responder.h"

using namespace authtest;

namespace {

const QString kPassword = QStringLiteral("s3nha-secreta");
const QUrl kSignInUrl(
    QStringLiteral("https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=AIzaTEST"));

QByteArray body(const QString& email, const QString& password) {
  return QJsonDocument(QJsonObject{{"email", email}, {"password", password}, {"returnSecureToken", true}})
      .toJson();
}

// The client is only there to prepare accounts and to watch for side effects; the requests under
// test go through post().
class RestResponder : public LocalAuthFixture {
 protected:
  void SetUp() override {
    LocalAuthFixture::SetUp();
    accounts = openAccounts();
    client = openClient(accounts);
    // The uid is created by the store, so it is kept here for comparison with the localId of the
    // answers.
    ana = testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword)).user;
    testsupport::run(client->updateDisplayName("Ana"));
    const auto bia =
        testsupport::run(client->createUserWithEmailAndPassword("bia@example.com", kPassword)).user;
    // Disabled only after sign-up, and with the usual password, so a later refusal can only be due
    // to the disabling.
    testsupport::run(accounts->setDisabled(bia->uid, true));
    // Signed out before the tests start, so a current user seen later could only have come from
    // the responder.
    testsupport::run(client->signOut());
    responder = std::make_shared<LocalIdentityToolkitResponder>(accounts);
  }

  http::HttpResponse post(const QByteArray& b, const QUrl& url = kSignInUrl) {
    const http::Headers headers = {{"Content-Type", "application/json"}};
    return testsupport::run(responder->post(url, headers, b));
  }

  std::shared_ptr<LocalAccounts> accounts;
  std::unique_ptr<LocalAuthClient> client;
  std::optional<AuthUser> ana;
  std::shared_ptr<LocalIdentityToolkitResponder> responder;
};

TEST_F(RestResponder, AcceptedCredentialsGetTheServicesSuccessShapeAndSignNobodyIn) {
  const http::HttpResponse r = post(body("ana@example.com", kPassword));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.header("content-type").startsWith("application/json"));
  const QJsonObject o = QJsonDocument::fromJson(r.body).object();
  EXPECT_EQ(o["kind"].toString(), "identitytoolkit#VerifyPasswordResponse");
  EXPECT_EQ(o["localId"].toString(), ana->uid);
  EXPECT_EQ(o["email"].toString(), "ana@example.com");
  EXPECT_EQ(o["displayName"].toString(), "Ana");
  EXPECT_TRUE(o["registered"].toBool());
  EXPECT_GE(o["idToken"].toString().size(), 32);
  EXPECT_FALSE(o["refreshToken"].toString().isEmpty());
  EXPECT_EQ(o["expiresIn"].toString(), "3600");
  EXPECT_FALSE(r.body.contains(kPassword.toUtf8()));
  // State changes may arrive through the event loop; draining it first gives an unwanted sign-in
  // the chance to show.
  testsupport::drainEvents();
  EXPECT_FALSE(client->currentUser());
}

TEST_F(RestResponder, RefusalsCarryTheServicesErrorMessages) {
  // A wrong password and an unknown address get the same message, so the answer does not reveal
  // which addresses have accounts. A password given as a number counts as missing, and is not
  // converted to text.
  struct Case {
    const char* name;
    QByteArray body;
    QUrl url;
    int status;
    QString message;
  };
  const std::vector<Case> cases = {
      {"wrong password", body("ana@example.com", "wrong-password"), kSignInUrl, 400,
       "INVALID_LOGIN_CREDENTIALS"},
      {"unknown address", body("nobody@example.com", kPassword), kSignInUrl, 400,
       "INVALID_LOGIN_CREDENTIALS"},
      {"malformed address", body("ana", kPassword), kSignInUrl, 400, "INVALID_EMAIL"},
      {"missing address", R"({"password":"x"})", kSignInUrl, 400, "INVALID_EMAIL"},
      {"missing password", R"({"email":"ana@example.com"})", kSignInUrl, 400, "MISSING_PASSWORD"},
      {"password not text", R"({"email":"ana@example.com","password":12345678})", kSignInUrl, 400,
       "MISSING_PASSWORD"},
      {"disabled account", body("bia@example.com", kPassword), kSignInUrl, 400, "USER_DISABLED"},
      {"body not JSON", "<html>oops</html>", kSignInUrl, 400, "INVALID_JSON_PAYLOAD"},
      {"other operation", body("ana@example.com", kPassword),
       QUrl("https://identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"), 404, "NOT_FOUND"},
  };
  for (const Case& c : cases) {
    const http::HttpResponse r = post(c.body, c.url);
    EXPECT_EQ(r.status, c.status) << c.name;
    const QJsonObject error = QJsonDocument::fromJson(r.body).object()["error"].toObject();
    EXPECT_EQ(error["code"].toInt(), c.status) << c.name;
    EXPECT_EQ(error["message"].toString(), c.message) << c.name;
    // The service repeats the message in an "errors" list, and readers of either place must find
    // the same word.
    EXPECT_EQ(error["errors"].toArray().at(0).toObject()["message"].toString(), c.message) << c.name;
  }
}

TEST_F(RestResponder, WrongPasswordsThroughEitherRoadShareOneLockout) {
  // Three failures here and two through the client make five, which locks the account. Neither
  // road alone reaches that number, so the count must live in the shared store.
  for (int i = 0; i < 3; ++i) post(body("ana@example.com", "wrong"));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", "wrong")),
              codes::invalidCredential);
  }
  // The password is right this time, yet it is refused, and likewise through the client below: the
  // lock is checked whatever the password.
  const http::HttpResponse r = post(body("ana@example.com", kPassword));
  EXPECT_EQ(r.status, 400);
  const QString message = QJsonDocument::fromJson(r.body).object()["error"].toObject()["message"].toString();
  EXPECT_TRUE(message.startsWith("TOO_MANY_ATTEMPTS_TRY_LATER : ")) << message.toStdString();
  EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", kPassword)), codes::tooManyRequests);
  // After fifteen minutes on the fake clock the same request is accepted.
  clock.advance(std::chrono::minutes(15));
  EXPECT_EQ(post(body("ana@example.com", kPassword)).status, 200);
}

// Records what reaches it and answers 418.
class RecordingClient final : public http::HttpClient {
 public:
  QCoro::Task<http::HttpResponse> post(QUrl url, http::Headers, QByteArray,
                                       std::optional<std::chrono::milliseconds>) override {
    urls.push_back(url);
    http::HttpResponse r;
    r.status = 418;
    co_return r;
  }
  std::vector<QUrl> urls;
};

TEST_F(RestResponder, RouterSendsOnlyThePasswordSignInToTheResponder) {
  auto network = std::make_shared<RecordingClient>();
  auto router = LocalIdentityToolkitResponder::route(QUrl("https://identitytoolkit.googleapis.com/"),
                                                     responder, network);
  const http::Headers headers = {{"Content-Type", "application/json"}};

  EXPECT_EQ(testsupport::run(router->post(kSignInUrl, headers, body("ana@example.com", kPassword))).status,
            200);
  // Near misses, each wrong in one respect: another operation, an extra letter after the
  // operation's name, http in place of https, another host. The last one is an unrelated service.
  const std::vector<QUrl> elsewhere = {
      QUrl("https://identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"),
      QUrl("https://identitytoolkit.googleapis.com/v1/accounts:signInWithPasswordX?key=k"),
      QUrl("http://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k"),
      QUrl("https://example.com/v1/accounts:signInWithPassword?key=k"),
      QUrl("https://labelary.example/v1/printers/8dpmm/labels/4x6/0/"),
  };
  for (const QUrl& url : elsewhere)
    EXPECT_EQ(testsupport::run(router->post(url, headers, {})).status, 418) << url.toString().toStdString();
  // Compares order and full URLs, query included. It also shows that the sign-in posted first
  // never reached the network, since its URL would head the list.
  EXPECT_EQ(network->urls, elsewhere);
}

}  // namespace
