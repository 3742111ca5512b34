/*
 * Checks the HTTP client end to end against a server on the loopback address, then the loading of
 * its transport as a module, the decoding of bodies and the routing by URL. Requests are
 * coroutines that testsupport::run drives to their end; a failure arrives as an HttpError, which
 * failureOf turns into a value to inspect. Time-outs use a fake clock, so they pass only when a
 * test advances the scheduler. Several tests put a key in the URL's query and check that no error
 * message repeats it.
 */
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/http/network/qt_network_client.h"
#include "platform/http/qt_http_client.h"
#include "platform/http/routing_http_client.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

namespace {

// Sent in the query of the requests, so that a test can search an error message for it.
const QByteArray kSecret = "AIzaSECRET-KEY";

using LoopbackServer = testsupport::LoopbackHttpServer;

// The error a post fails with.
std::optional<http::HttpError> failureOf(QCoro::Task<http::HttpResponse>&& task) {
  // Gives nothing when the post succeeds. Only HttpError is caught; another exception type goes on
  // to the test and fails it.
  try {
    testsupport::run(std::move(task));
  } catch (const http::HttpError& e) {
    return e;
  }
  return std::nullopt;
}

// The clock, scheduler and client are declared in the order they depend on each other. Each test
// gets a new set, so no timer is carried over.
class QtHttp : public ::testing::Test {
 protected:
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  http::QtHttpClient client{scheduler};
  const http::Headers jsonHeaders = {{"Content-Type", "application/json"}};
};

// An HTTP error status is an answer, not an exception: even 500 with an empty body comes back as a
// response, with ok() false.
TEST_F(QtHttp, SuccessAndErrorStatusesAreAnswersWithTheirBodies) {
  LoopbackServer server;
  struct Case {
    int status;
    const char* reason;
    QByteArray body;
  };
  const std::vector<Case> cases = {
      {200, "OK", R"({"localId":"abc"})"},
      {400, "Bad Request", R"({"error":{"code":400,"message":"INVALID_LOGIN_CREDENTIALS"}})"},
      {404, "Not Found", "<html>not here</html>"},
      {500, "Internal Server Error", ""},
  };
  for (const Case& c : cases) {
    server.response =
        LoopbackServer::httpResponse(c.status, c.reason, "application/json; charset=UTF-8", c.body);
    const http::HttpResponse r = testsupport::run(client.post(
        server.url("/v1/accounts:signInWithPassword?key=" + kSecret), jsonHeaders, R"({"email":"a@b.c"})"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body) << c.status;
    EXPECT_EQ(r.header("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(r.ok(), c.status == 200);
  }
  // One request for each case also shows that the error statuses were not retried. It must stop
  // here on failure, since front() needs a request to read.
  ASSERT_EQ(server.requests.size(), cases.size());
  const LoopbackServer::Request& sent = server.requests.front();
  // The query has to reach the server whole; it is kept out of error messages only.
  EXPECT_TRUE(sent.head.startsWith("POST /v1/accounts:signInWithPassword?key=" + kSecret + " HTTP/1.1"))
      << sent.head.constData();
  EXPECT_TRUE(sent.head.contains("Content-Type: application/json")) << sent.head.constData();
  EXPECT_EQ(sent.body, R"({"email":"a@b.c"})");
}

TEST_F(QtHttp, TimeOutFailsWithoutTheQueryInTheMessage) {
  LoopbackServer server;  // never answers
  std::optional<http::HttpError> error;
  bool done = false;
  // Kept in a named variable because the coroutine reaches its captures through the lambda object,
  // which must still exist when the post resumes.
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await client.post(server.url("/v1/accounts:signInWithPassword?key=" + kSecret), jsonHeaders, "{}",
                           5s);
    } catch (const http::HttpError& e) {
      error = e;
    }
    done = true;
  };
  QCoro::Task<void> task = run();
  // Fake time must not move before the request has reached the server, or the time-out would not
  // be tested on a call in flight.
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests.size() == 1; }));
  // Tests the exact limit: at 4999 ms the call must still be waiting, and one more millisecond
  // makes the 5 s. The events are drained in between so that an early failure would have had its
  // chance to show.
  scheduler.advance(4999ms);
  testsupport::drainEvents();
  EXPECT_FALSE(done);
  scheduler.advance(1ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), http::HttpError::Kind::Timeout);
  // The path stays in the message to tell which call failed; the query is cut off.
  EXPECT_TRUE(error->message().contains("/v1/accounts:signInWithPassword")) << error->what();
  EXPECT_FALSE(error->message().contains(kSecret)) << error->what();
  EXPECT_FALSE(error->message().contains("key=")) << error->what();
}

TEST_F(QtHttp, AnswerBeforeTheTimeOutCancelsIt) {
  LoopbackServer server;
  server.response = LoopbackServer::httpResponse(200, "OK", "application/json", "{}");
  EXPECT_EQ(testsupport::run(client.post(server.url("/x?key=" + kSecret), jsonHeaders, "{}", 5s)).status,
            200);
  // A timer left behind would still be pending here, as fake time has not moved.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(QtHttp, RefusedConnectionFailsWithoutTheQueryInTheMessage) {
  quint16 port = 0;
  {
    // Takes a free port from the system and closes it at the end of the block, so that the
    // connection below finds nobody listening.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  // Has user information, a query and a fragment around the path, to show that the message is
  // cleared of more than the key.
  const QUrl url(QStringLiteral("http://user:pw@127.0.0.1:%1/v1/accounts:signInWithPassword?key=%2#frag")
                     .arg(port)
                     .arg(QString::fromLatin1(kSecret)));
  const auto error = failureOf(client.post(url, jsonHeaders, "{}"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), http::HttpError::Kind::Network);
  EXPECT_TRUE(error->message().contains("connection refused")) << error->what();
  EXPECT_FALSE(error->message().contains(kSecret)) << error->what();
  EXPECT_FALSE(error->message().contains("key=")) << error->what();
  EXPECT_FALSE(error->message().contains("pw@")) << error->what();
}

// The application loads Qt Network's transport from data/network.so at its first request; the tests link it
// in (see test_main.cpp). These load the built module itself.
QString builtNetworkModule() {
  // Starts from the program's own folder, so the result does not depend on the directory the tests
  // are run from.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../data/network.so");
}

TEST(NetworkModule, TheBuiltModuleSendsRequests) {
  LoopbackServer server;
  server.response = LoopbackServer::httpResponse(200, "OK", "application/json", R"({"ok":true})");
  const http::NetworkClientMaker maker = http::loadNetworkModule(builtNetworkModule());
  ASSERT_NE(maker, nullptr);
  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  // Declared after the scheduler it was given, so it is destroyed first.
  const std::unique_ptr<http::HttpClient> client = maker(scheduler);
  const http::HttpResponse r = testsupport::run(client->post(server.url("/v1/x"), {}, "{}"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
}

// Covers both ways to fail: no file at that path, and a file that is not a library. Each must be
// reported as a network failure that names the path.
TEST(NetworkModule, AModuleThatCannotBeLoadedFailsEachRequestAsANetworkFailure) {
  QTemporaryDir dir;
  const QString notAModule = dir.filePath(QStringLiteral("network.so"));
  QFile file(notAModule);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a shared library");
  // Closing writes out the buffered text, so the loader meets the finished file.
  file.close();
  const QString missing = dir.filePath(QStringLiteral("missing/network.so"));
  for (const QString& path : {missing, notAModule}) {
    SCOPED_TRACE(path.toStdString());
    try {
      http::loadNetworkModule(path);
      // Reached only if loading did not throw.
      ADD_FAILURE() << "loaded";
    } catch (const http::HttpError& e) {
      EXPECT_EQ(e.kind(), http::HttpError::Kind::Network);
      EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
  }

  // The client itself, without the linked transport: this program has no data/network.so beside it, so
  // every request fails (each time, nothing is cached) without the key, and without crashing.
  http::useNetworkClientMaker(nullptr);
  // Created after the linked transport was taken away, so its requests have to go through the
  // module path.
  http::QtHttpClient client;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto error = failureOf(client.post(
        QUrl(QStringLiteral("http://127.0.0.1:9/v1/x?key=") + QString::fromLatin1(kSecret)), {}, "{}"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), http::HttpError::Kind::Network);
    EXPECT_TRUE(error->message().contains(QStringLiteral("data/network.so"))) << error->what();
    EXPECT_FALSE(error->message().contains(kSecret)) << error->what();
  }
  // The maker is shared by the whole program, so the linked transport is put back for the tests
  // that run after this one.
  http::useNetworkClientMaker(&http::makeQtNetworkClient);
}

TEST(HttpResponse, TextFollowsTheCharsetOfTheContentType) {
  http::HttpResponse r;
  // The byte E1 is "á" in ISO-8859-1 but not valid UTF-8 before an "l", so the text comes out
  // right only if the charset is followed. The charset is also quoted, which must not hide it.
  r.body = QByteArray("Senha inv\xe1lida");
  r.headers = {{"content-type", "text/plain; charset=\"ISO-8859-1\""}};
  EXPECT_EQ(r.text(), QStringLiteral("Senha inválida"));
  // Without a charset the body is read as UTF-8, where "á" takes two bytes.
  r.headers = {{"Content-Type", "application/json"}};
  r.body = QStringLiteral("inválida").toUtf8();
  EXPECT_EQ(r.text(), QStringLiteral("inválida"));
}

// Answers at once with a set number and ignores the request. The number only tells which client
// the router chose.
class Fixed final : public http::HttpClient {
 public:
  explicit Fixed(int status) : status_(status) {}
  QCoro::Task<http::HttpResponse> post(QUrl, http::Headers, QByteArray,
                                       std::optional<std::chrono::milliseconds>) override {
    http::HttpResponse r;
    r.status = status_;
    co_return r;
  }

 private:
  int status_;
};

// Status 1 marks the fallback and 2 the route. "/v10/x" begins with the same characters as "/v1"
// but is another segment, so it goes to the fallback, as do another port, scheme or host. A host
// in capitals still matches.
TEST(RoutingHttpClient, PrefixMatchesWholePathSegmentsAndIgnoresTheQuery) {
  http::RoutingHttpClient router(std::make_shared<Fixed>(1));
  router.addRoute(QUrl("https://api.example.com/v1"), std::make_shared<Fixed>(2));
  const std::vector<std::pair<const char*, int>> cases = {
      {"https://api.example.com/v1", 2},
      {"https://api.example.com/v1/accounts:signInWithPassword?key=k", 2},
      {"https://API.example.com/v1/x", 2},
      {"https://api.example.com/v10/x", 1},
      {"https://api.example.com:8443/v1/x", 1},
      {"http://api.example.com/v1/x", 1},
      {"https://other.example.com/v1/x", 1},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(testsupport::run(router.post(QUrl(url), {}, {})).status, expected) << url;
  }
  // With no fallback and no matching route the post fails with an HttpError, and its message must
  // leave out the query too.
  http::RoutingHttpClient noFallback(nullptr);
  const auto error = failureOf(noFallback.post(QUrl("https://api.example.com/v1?key=secret"), {}, {}));
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->message().contains("secret"));
}

}  // namespace
