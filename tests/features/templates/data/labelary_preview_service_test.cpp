/*
 * Runs the label preview service against a loopback HTTP server that records each request and
 * gives the answer a test has set. ZPL and label size go in; a picture, or none on any of the
 * failures tried here, comes out. The tests compare the request line and body that reached the
 * server and count requests to tell a cached answer from a fetched one. Timeouts run on a fake
 * scheduler shared with the HTTP client, so no test waits in real time. The later tests cover the
 * sample and label code values that are filled into a template before it is sent.
 */
#include <memory>
#include <optional>
#include <vector>

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "features/templates/data/labelary_preview_service.h"
#include "platform/http/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

namespace {

// Only the eight signature bytes are real PNG. The rest is plain text, which is enough because the
// tests compare bytes and draw nothing.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("picture-bytes");

using PreviewServer = testsupport::LoopbackHttpServer;

class PreviewTest : public ::testing::Test {
 protected:
  // Every test starts with a working server; one that needs a failure changes the answer itself.
  PreviewTest() { server.answer(200, kPng); }

  std::optional<QByteArray> fetch(templates::LabelaryPreviewService& s, const QString& zpl,
                                  const templates::LabelDimensions& d = {}) {
    return testsupport::run(s.fetchPreview(zpl, d));
  }

  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  std::shared_ptr<http::QtHttpClient> client = std::make_shared<http::QtHttpClient>(scheduler);
  // Declared before `service`, whose initializer asks the server for its address.
  PreviewServer server;
  templates::LabelaryPreviewService service{client, server.base()};
};

TEST_F(PreviewTest, PostsTheZplUntouchedToTheSizesAddressAndCachesThePicture) {
  // The accent, `&`, `%`, `+`, `=` and the final newline would all change under form encoding. The
  // body has to be the raw UTF-8 text although the content type names a form.
  const QString zpl = QStringLiteral("^XA^FDCafé & 100%+1=ok ?a=b^FS^XZ\n");
  const std::optional<QByteArray> png = fetch(service, zpl);
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, kPng);
  ASSERT_EQ(server.requests.size(), 1u);
  const PreviewServer::Request& r = server.requests.front();
  // The default size is 100 × 150 mm. Divided by 25.4 that is 3.937 and 5.906 inches, which the
  // address rounds to 3.94 and 5.91.
  EXPECT_EQ(r.requestLine(), "POST /v1/printers/8dpmm/labels/3.94x5.91/0/ HTTP/1.1");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.header("Accept"), "image/png");
  EXPECT_EQ(r.body, zpl.toUtf8());

  // Asked again, the same text and size come from the cache.
  EXPECT_EQ(fetch(service, zpl), kPng);
  EXPECT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(service.cacheSize(), 1);
}

TEST_F(PreviewTest, EachSizeHasItsOwnKeyAndRequest) {
  // One millimetre apart: 100 mm becomes 3.94 in the address and 101 mm becomes 3.98.
  const templates::LabelDimensions a{100 / 25.4, 150 / 25.4, 8};
  const templates::LabelDimensions b{101 / 25.4, 150 / 25.4, 8};
  EXPECT_NE(templates::LabelaryPreviewService::cacheKey("^XA^XZ", a),
            templates::LabelaryPreviewService::cacheKey("^XA^XZ", b));
  EXPECT_TRUE(fetch(service, "^XA^XZ", a));
  EXPECT_TRUE(fetch(service, "^XA^XZ", b));
  EXPECT_TRUE(fetch(service, "^XA^XZ", templates::LabelDimensions{4.0, 6.0, 12}));
  ASSERT_EQ(server.requests.size(), 3u);
  EXPECT_EQ(server.requests[1].requestLine(), "POST /v1/printers/8dpmm/labels/3.98x5.91/0/ HTTP/1.1");
  // Whole inches lose their decimals in the address, so 4.0 is sent as `4`.
  EXPECT_EQ(server.requests[2].requestLine(), "POST /v1/printers/12dpmm/labels/4x6/0/ HTTP/1.1");
}

TEST(PreviewCacheKey, IsTheSha256OfTheTextWithRoundTripInchValues) {
  auto sha = [](const QByteArray& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
  };
  // The key uses the unrounded inches, so two sizes that round to the same address still have
  // separate cache entries.
  EXPECT_EQ(templates::LabelaryPreviewService::cacheKey("^XA^XZ", templates::LabelDimensions{}),
            sha("^XA^XZ|3.937007874015748|5.905511811023622|8"));
  // In the key a whole number keeps its `.0`, unlike in the address, and the text is hashed as
  // UTF-8: `é` is the bytes C3 A9.
  EXPECT_EQ(templates::LabelaryPreviewService::cacheKey("é", templates::LabelDimensions{4, 6, 12}),
            sha("\xc3\xa9|4.0|6.0|12"));
  EXPECT_EQ(templates::LabelaryPreviewService::cacheKey("x", templates::LabelDimensions{}).size(), 64);
}

TEST_F(PreviewTest, BlankTextGivesNoneWithoutARequest) {
  // The no-break space U+00A0 counts as blank too.
  EXPECT_FALSE(fetch(service, " \n\t\u00a0"));
  EXPECT_FALSE(fetch(service, ""));
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(PreviewTest, FailedAnswersGiveNoneAndAreNotCached) {
  struct Case {
    const char* label;
    int status;
    QByteArray body;
  };
  // Only status 200 with a body that is not empty counts as a picture. The 500 and 201 cases carry
  // valid picture bytes to show that the body alone does not decide.
  const std::vector<Case> cases = {{"not found", 404, "ERROR: no such printer"},
                                   {"empty picture", 200, ""},
                                   {"server error", 500, kPng},
                                   {"other success", 201, kPng}};
  std::size_t expectedRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.answer(c.status, c.body);
    EXPECT_FALSE(fetch(service, "^XA^XZ"));
    // The key is the same in each round, so the growing count shows that a failure is not
    // remembered.
    EXPECT_EQ(server.requests.size(), ++expectedRequests);
    EXPECT_EQ(service.cacheSize(), 0);
  }
  // The next request for the same key tries again and succeeds.
  server.answer(200, kPng);
  EXPECT_EQ(fetch(service, "^XA^XZ"), kPng);
  EXPECT_EQ(server.requests.size(), expectedRequests + 1);
}

TEST_F(PreviewTest, ASlowServiceTimesOutAfterTenSeconds) {
  server.stall();
  // The outer optional says whether the fetch has finished, the inner one whether it brought a
  // picture.
  std::optional<std::optional<QByteArray>> result;
  // The captures live in the lambda object, not in the coroutine, so `run` has to be a named
  // variable that outlives the task.
  auto run = [&]() -> QCoro::Task<void> {
    result = co_await service.fetchPreview("^XA^XZ", templates::LabelDimensions{});
  };
  QCoro::Task<void> task = run();
  // The clock may move only once the request is under way, because the timeout must already be
  // scheduled for `advance` to reach it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests.size() == 1; }));
  EXPECT_EQ(scheduler.requestedDelays(), (std::vector<std::chrono::milliseconds>{10'000ms}));
  // One millisecond short of the limit nothing may have ended; the single millisecond after it
  // completes the ten seconds.
  scheduler.advance(9'999ms);
  testsupport::drainEvents();
  EXPECT_FALSE(result);
  scheduler.advance(1ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_EQ(service.cacheSize(), 0);
}

TEST_F(PreviewTest, UnreachableOrUnusableAddressesGiveNone) {
  quint16 closedPort = 0;
  {
    // Takes a free port from the system and gives it up at the end of the block, so that the
    // connection below finds no listener there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  templates::LabelaryPreviewService refused(client, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
  EXPECT_FALSE(fetch(refused, "^XA^XZ"));
  // The bracket of the IPv6 address is never closed, so this is not a valid URL.
  templates::LabelaryPreviewService unparsable(client, QStringLiteral("http://[::1"));
  EXPECT_FALSE(fetch(unparsable, "^XA^XZ"));
  templates::LabelaryPreviewService noHost(client, QString());
  EXPECT_FALSE(fetch(noHost, "^XA^XZ"));
}

TEST(PreviewSamples, PreviewValueOrTheTypesSample) {
  // Covers one variable of each type without a preview value, then the edge cases: `e` has a blank
  // value and falls back to the sample of its type, `f` keeps the spaces around its value, and the
  // second `a` replaces the first.
  const templates::TemplateVariables variables = {
      templates::TemplateVariable::create("a"),
      templates::TemplateVariable::create("b", templates::VariableType::numero),
      templates::TemplateVariable::create("c", templates::VariableType::dataHora),
      templates::TemplateVariable::create("d", templates::VariableType::codigo),
      templates::TemplateVariable::create("e", templates::VariableType::texto, "  "),
      templates::TemplateVariable::create("f", templates::VariableType::numero, " A "),
      templates::TemplateVariable::create("a", templates::VariableType::numero, "segundo"),
  };
  EXPECT_EQ(templates::previewSampleValues(variables), (fichelas::ValoresMap{{"a", "segundo"},
                                                                             {"b", "123"},
                                                                             {"c", "2026-01-01 12:00"},
                                                                             {"d", "FCH-PREVIEW"},
                                                                             {"e", "Exemplo"},
                                                                             {"f", " A "}}));
}

TEST_F(PreviewTest, TemplatePreviewFillsSampleValuesWithoutALabelCode) {
  const templates::TemplateVariables variables = {
      templates::TemplateVariable::create("id", templates::VariableType::codigo),
      templates::TemplateVariable::create("nome", templates::VariableType::texto, " A ")};
  EXPECT_TRUE(testsupport::run(service.fetchPreviewFromTemplate(templates::LabelDimensions{}, variables,
                                                                "^XA^FD{{id}}^FS^FD{{nome}}^FS^XZ")));
  ASSERT_EQ(server.requests.size(), 1u);
  // `id` has no preview value and gets the sample for a code, while the spaces around `A` reach
  // the printer text unchanged.
  EXPECT_EQ(server.requests[0].body, "^XA^FDFCH-PREVIEW^FS^FD A ^FS^XZ");
}

TEST_F(PreviewTest, FichelaPreviewPrintsItsLabelCodeAtItsTemplateVersionsSizeWithAFreshCache) {
  templates::TemplateVersion version;
  version.id = "tv1";
  version.zplRaw = "^XA^FD{{id}}^FS^FD{{nome}}^FS^XZ";
  version.variaveis = {templates::TemplateVariable::create("id", templates::VariableType::codigo),
                       templates::TemplateVariable::create("nome")};
  version.dimensions = templates::LabelDimensions{50 / 25.4, 30 / 25.4, 6};
  // `id` is left out on purpose: the label code has to fill it.
  const fichelas::ValoresMap values{{"nome", "Caixa"}};

  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(testsupport::run(templates::fetchFichelaPreview(
                  "abcdefghijkl", version, values, version.variaveis, "VERSION123", client, server.base())),
              kPng);
  }
  ASSERT_EQ(server.requests.size(), 2u);  // a service of its own per call: never served from a cache
  // 50 mm is 1.969 inches and 30 mm is 1.181, hence 1.97x1.18. The density of 6 comes from the
  // version as well, not from the defaults.
  EXPECT_EQ(server.requests[0].requestLine(), "POST /v1/printers/6dpmm/labels/1.97x1.18/0/ HTTP/1.1");
  // The code is `FCH-`, the first eight characters of the fichela id, a dash and the first six of
  // the version id: `abcdefghijkl` gives `abcdefgh` and `VERSION123` gives `VERSIO`.
  EXPECT_EQ(server.requests[0].body, "^XA^FDFCH-abcdefgh-VERSIO^FS^FDCaixa^FS^XZ");

  (void)testsupport::run(templates::fetchFichelaPreview("abcdefghijkl", version, values, version.variaveis,
                                                        "preview", client, server.base()));
  // The word `preview` in place of a version id is cut to six characters like any other.
  EXPECT_EQ(server.requests.back().body, "^XA^FDFCH-abcdefgh-previe^FS^FDCaixa^FS^XZ");
}

}  // namespace
