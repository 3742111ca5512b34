// Opening the cloud backend: the start's check that both services answer (bounded in time, a Portuguese
// sentence when they do not), and the profile document the application writes for each account. The
// Authentication service is scripted on 127.0.0.1; the store is the embedded one standing in for the cloud's.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/firebase/backend_config.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/firebase/firebase_app.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

namespace {

using testsupport::LoopbackHttpServer;

// Builds a whole raw HTTP response around the JSON body. The reason phrase is a fixed "X" whatever
// the status, so a client can draw conclusions just from the number and the body.
QByteArray answer(int status, const QJsonObject& body) {
  return LoopbackHttpServer::httpResponse(status, "X", "application/json",
                                          QJsonDocument(body).toJson(QJsonDocument::Compact));
}
// Wraps `message` in the service's error shape, {"error":{"code":400,"message":...}}, with 400
// both as the HTTP status and inside the body. Callers vary the message alone.
QByteArray refusal(const QString& message) {
  return answer(400, QJsonObject{{"error", QJsonObject{{"code", 400}, {"message", message}}}});
}

// A store whose reads answer only after `delay`.
class SlowStore final : public firestore::Firestore {
 public:
  // Keeps a plain reference, not a share of ownership: the inner store has to outlive this one and
  // any read still waiting in it.
  SlowStore(firestore::Firestore& inner, std::chrono::milliseconds delay) : inner_(inner), delay_(delay) {}
  // The delay comes before the inner read, so a caller that gives up early may leave a coroutine
  // behind that still touches `inner_` when the delay ends.
  QCoro::Task<firestore::DocumentSnapshot> getDocument(const QString& path) override {
    co_await timekit::QtScheduler::instance().delay(delay_);
    firestore::DocumentSnapshot doc = co_await inner_.getDocument(path);
    co_return doc;
  }
  QCoro::Task<void> commit(std::vector<firestore::Write> writes) override {
    return inner_.commit(std::move(writes));
  }
  QCoro::Task<firestore::QuerySnapshot> runQuery(firestore::QuerySpec q) override {
    return inner_.runQuery(q);
  }
  firestore::ListenerRegistration listen(firestore::QuerySpec q, firestore::SnapshotCallback next,
                                         firestore::ErrorCallback error) override {
    return inner_.listen(std::move(q), std::move(next), std::move(error));
  }
  QCoro::Task<std::unique_ptr<firestore::Transaction>> beginTransaction() override {
    return inner_.beginTransaction();
  }

 private:
  firestore::Firestore& inner_;
  std::chrono::milliseconds delay_;
};

class CloudApp : public ::testing::Test {
 protected:
  // Runs before each test, on a fixture object of that test's own, so neither the store file nor
  // the scripted answers carry over. The handler reads `lookup` at each request, which lets a test
  // change the service's answer between two starts by assigning the member.
  void SetUp() override {
    firestore::EmbeddedOptions o;
    o.databasePath = dir.filePath(QStringLiteral("store.db"));
    store = testsupport::run(firestore::EmbeddedFirestore::open(o));
    server.handler = [this](const LoopbackHttpServer::Request& r) -> QByteArray {
      // A request line such as "POST /path?key=k HTTP/1.1" splits into three, and value(1) is the
      // target. On a line without spaces value(1) is empty and the request falls through to
      // NOT_FOUND.
      const QByteArray target = r.requestLine().split(' ').value(1);
      if (target.contains("accounts:lookup")) return lookup;
      if (target.contains("accounts:signUp") || target.contains("accounts:signInWithPassword")) {
        // Sign-up and sign-in share one reply, so both lead to the account "uid-ana"; the password
        // is not looked at.
        return answer(200, {{"localId", "uid-ana"},
                            {"email", "ana@example.com"},
                            {"displayName", ""},
                            {"idToken", "id-token"},
                            {"refreshToken", "refresh-token"},
                            {"expiresIn", "3600"}});
      }
      return refusal("NOT_FOUND");
    };
  }

  firebase::CloudSettings settings(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    firebase::CloudSettings s;
    s.options = firebase::FirebaseOptions::fromBuild();
    s.options.apiKey = QStringLiteral("test-key");
    s.options.projectId = QStringLiteral("demo-start");
    s.options.identityToolkitBase = server.url(QStringLiteral("/identitytoolkit.googleapis.com"));
    s.options.secureTokenBase = server.url(QStringLiteral("/securetoken.googleapis.com"));
    // The store that factory() hands over does not use this address; the test finds it again in
    // the failure sentence about the store.
    s.firestoreEmulatorHost = QStringLiteral("127.0.0.1:1");
    s.sessionFilePath = dir.filePath(QStringLiteral("auth-session.json"));
    s.startTimeout = timeout;
    return s;
  }

  // A start gets the very store passed in here, with the settings and the token source ignored, so
  // the test can read the application's documents directly.
  firebase::CloudStoreFactory factory(std::shared_ptr<firestore::Firestore> s) {
    return [s](const firebase::CloudSettings&, std::shared_ptr<firebase::IdTokenSource>)
               -> QCoro::Task<std::shared_ptr<firestore::Firestore>> { co_return s; };
  }

  // The sentence the start fails with, or "<opened>".
  QString startWith(firebase::CloudSettings s, std::shared_ptr<firestore::Firestore> withStore = nullptr) {
    // Just BackendConfigError becomes a sentence; another exception leaves here and fails the
    // test. After a failed start the assignment has not happened, so `app` still holds the one
    // opened before.
    try {
      app = testsupport::run(firebase::FirebaseApp::openCloud(s, factory(withStore ? withStore : store)));
    } catch (const firebase::BackendConfigError& e) {
      return e.message();
    }
    return QStringLiteral("<opened>");
  }

  // Members are destroyed from the last upwards: the app goes first, then the store and the
  // server, and at the end the directory that holds the files.
  QTemporaryDir dir;
  LoopbackHttpServer server;
  // With this answer the start succeeds: refusing the token still shows that the service is up and
  // took the key.
  QByteArray lookup = refusal("INVALID_ID_TOKEN");
  std::shared_ptr<firestore::Firestore> store;
  std::shared_ptr<firebase::FirebaseApp> app;
};

TEST_F(CloudApp, ServicesThatCannotBeReachedOrRefuseTheOptionsStopTheStartWithASentenceAndWithinItsTime) {
  EXPECT_EQ(startWith(settings()), QStringLiteral("<opened>"));

  firebase::CloudSettings closed = settings();
  closed.options.identityToolkitBase =
      QUrl(QStringLiteral("http://127.0.0.1:1/identitytoolkit.googleapis.com"));
  EXPECT_TRUE(startWith(closed).startsWith(
      QStringLiteral("Não foi possível conectar ao Firebase Authentication em 127.0.0.1:1 (")))
      << startWith(closed).toStdString();

  // The status is 400, as in the healthy answer, and the message alone differs, so the start has
  // to read the message to tell the two apart.
  lookup = answer(
      400, {{"error",
             QJsonObject{{"code", 400}, {"message", "API key not valid. Please pass a valid API key."}}}});
  EXPECT_TRUE(
      startWith(settings())
          .startsWith(QStringLiteral(
              "O Firebase Authentication recusou a chave de API configurada para o projeto \"demo-start\"")));

  // HTML instead of the service's JSON: the host was reached and did not refuse the key, so a
  // third sentence is due.
  lookup = LoopbackHttpServer::httpResponse(404, "Not Found", "text/html", "<html>nothing here</html>");
  EXPECT_TRUE(startWith(settings()).contains(QStringLiteral("respondeu de forma inesperada")));

  // A service that takes the connection and never answers: the start ends within its bound.
  lookup.clear();
  QElapsedTimer timer;
  timer.start();
  const QString silent = startWith(settings(std::chrono::milliseconds(300)));
  // The start was given 300 ms. The limit of 4000 leaves room for a slow machine yet stays below
  // the default of 5 s, so a start that ignored its timeout would be caught.
  EXPECT_LT(timer.elapsed(), 4000);
  EXPECT_TRUE(silent.startsWith(QStringLiteral("Não foi possível conectar ao Firebase Authentication")))
      << silent.toStdString();

  // The same for a store that does not answer in time.
  lookup = refusal("INVALID_ID_TOKEN");
  auto slow = std::make_shared<SlowStore>(*store, std::chrono::milliseconds(1500));
  timer.restart();
  const QString stalled = startWith(settings(std::chrono::milliseconds(300)), slow);
  // 1400 lies below the store's delay of 1500 ms, so a start that waited for the read to finish
  // would fail here.
  EXPECT_LT(timer.elapsed(), 1400);
  EXPECT_EQ(stalled,
            QStringLiteral("Não foi possível conectar ao Cloud Firestore do projeto \"demo-start\" em "
                           "127.0.0.1:1 (sem resposta em 300 ms). Verifique a conexão e as opções do "
                           "Firebase."));
  // 1600 ms outlasts the delay of 1500, so the read ends while `slow` and the store it refers to
  // still exist.
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(1600));  // let the slow read end
}

TEST_F(CloudApp, TheApplicationWritesTheProfilesAddressAtSignUpAndMendsItAtSignIn) {
  ASSERT_EQ(startWith(settings()), QStringLiteral("<opened>"));
  const auto created =
      testsupport::run(app->auth().createUserWithEmailAndPassword("ana@example.com", "s3nha-secreta"));
  ASSERT_TRUE(created.user);
  const auto profile = testsupport::run(store->collection("users").doc("uid-ana").get());
  ASSERT_TRUE(profile.exists);
  EXPECT_EQ(profile.data.requireString("email"), QStringLiteral("ana@example.com"));

  // The profile lost its address (or was never written): the next sign-in writes it, keeping the name.
  firestore::Map nameOnly{{"nome", QStringLiteral("Ana")}};
  // Without merge options set() replaces the whole document, so the address written at sign-up is
  // gone and the name is all that remains.
  testsupport::run(store->collection("users").doc("uid-ana").set(nameOnly));
  testsupport::run(app->auth().signOut());
  testsupport::run(app->auth().signInWithEmailAndPassword("ana@example.com", "s3nha-secreta"));
  const auto mended = testsupport::run(store->collection("users").doc("uid-ana").get());
  // Finding both keys shows that the sign-in merged the address in; writing a fresh profile would
  // have lost the name.
  EXPECT_EQ(mended.data.requireString("email"), QStringLiteral("ana@example.com"));
  EXPECT_EQ(mended.data.requireString("nome"), QStringLiteral("Ana"));
}

}  // namespace
