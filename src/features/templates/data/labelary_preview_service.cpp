/*
 * Fills label templates with real or sample values, posts the ZPL to the rendering service and
 * hands back the PNG bytes. Each route ends in the static fetch, which looks in the cache, sends
 * the request and stores a good answer. Client, address and cache sit in one shared state that
 * each running request holds too, so a request can outlive the service that started it.
 */
#include "features/templates/data/labelary_preview_service.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QtDebug>

#include "features/fichelas/domain/stored_value_text.h"
#include "features/templates/domain/label_code.h"
#include "features/templates/domain/zpl_assembly.h"
#include "platform/firebase/firebase_app.h"
#include "platform/http/qt_http_client.h"
#include "platform/text/text.h"

namespace templates {

namespace {

// Picks the client when the service is built, not per request: a service built before the default
// application exists keeps its own client afterwards.
std::shared_ptr<http::HttpClient> ambientClient() {
  if (firebase::FirebaseApp::hasDefault()) {
    // The default application lives for the run; the pointer does not own it.
    return std::shared_ptr<http::HttpClient>(std::shared_ptr<void>(),
                                             &firebase::FirebaseApp::instance().http());
  }
  return std::make_shared<http::QtHttpClient>();
}

QString sampleFor(VariableType type) {
  switch (type) {
    case VariableType::texto:
      return QStringLiteral("Exemplo");
    case VariableType::numero:
      return QStringLiteral("123");
    case VariableType::dataHora:
      return QStringLiteral("2026-01-01 12:00");
    case VariableType::codigo:
      return QStringLiteral("FCH-PREVIEW");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // point out a new type that lacks a sample.
  return QStringLiteral("Exemplo");
}

}  // namespace

LabelaryPreviewService::LabelaryPreviewService(std::shared_ptr<http::HttpClient> client, QString baseUrl)
    : state_(std::make_shared<State>()) {
  state_->client = client ? std::move(client) : ambientClient();
  state_->baseUrl = std::move(baseUrl);
}

// The last three fields are numbers and hold no "|", so a "|" inside the ZPL cannot make two
// different inputs read alike. A label of 4 by 2 inches at 8 dpmm ends in "|4.0|2.0|8".
QString LabelaryPreviewService::cacheKey(const QString& zpl, const LabelDimensions& dimensions) {
  const QString text = zpl + QLatin1Char('|') + fichelas::doubleText(dimensions.widthInches) +
                       QLatin1Char('|') + fichelas::doubleText(dimensions.heightInches) + QLatin1Char('|') +
                       QString::number(dimensions.dpmm);
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<std::optional<QByteArray>> LabelaryPreviewService::fetchPreview(QString zpl,
                                                                            LabelDimensions dimensions) {
  // The coroutine receives its own copy of the state pointer and never touches `this`, so the
  // service may be destroyed while the task waits.
  return fetch(state_, std::move(zpl), dimensions);
}

QCoro::Task<std::optional<QByteArray>> LabelaryPreviewService::fetch(std::shared_ptr<State> state,
                                                                     QString zpl,
                                                                     LabelDimensions dimensions) {
  // Trimming serves this test only; the text is keyed and sent with its outer blanks.
  if (text::trim(zpl).isEmpty()) co_return std::nullopt;
  const QString key = cacheKey(zpl, dimensions);
  if (const auto it = state->cache.constFind(key); it != state->cache.constEnd()) co_return *it;

  const QUrl url(dimensions.labelaryUrlFor(state->baseUrl), QUrl::StrictMode);
  // Qt accepts a relative address as valid, so scheme and host are checked separately. Strict mode
  // rejects malformed characters instead of repairing them.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    qWarning().noquote() << "label preview: the rendering address cannot be used:" << http::redactedUrl(url);
    co_return std::nullopt;
  }
  const http::Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                 {"Accept", "image/png"}};
  try {
    const http::HttpResponse response = co_await state->client->post(url, headers, zpl.toUtf8(), kTimeout);
    if (response.status != 200 || response.body.isEmpty()) {
      qInfo().noquote() << "label preview: status" << response.status << "with" << response.body.size()
                        << "bytes from" << http::redactedUrl(url);
      co_return std::nullopt;
    }
    // Stored only after the status and body checks, so a failed answer is never served from the
    // cache.
    state->cache.insert(key, response.body);
    co_return response.body;
  } catch (const std::exception& e) {
    // HttpError messages already leave out the address's query.
    qInfo().noquote() << "label preview failed:" << QString::fromUtf8(e.what());
  } catch (...) {
    // Catches what does not derive from std::exception, which keeps the promise that a failed
    // request gives no picture instead of an error.
    qInfo().noquote() << "label preview failed";
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> LabelaryPreviewService::fetchPreviewFromTemplate(
    LabelDimensions dimensions, TemplateVariables variables, QString zpl) {
  // This method is not a coroutine: the ZPL is filled during the call, before the task exists, and
  // fetch then keeps its own copy of the text.
  const QString filled = assembleZpl(previewSampleValues(variables), variables, zpl);
  return fetch(state_, filled, dimensions);
}

fichelas::ValoresMap previewSampleValues(const TemplateVariables& variables) {
  fichelas::ValoresMap values;
  for (const TemplateVariable& v : variables) {
    values.set(v.nome, text::trim(v.previewValue).isEmpty() ? sampleFor(v.type) : v.previewValue);
  }
  return values;
}

QCoro::Task<std::optional<QByteArray>> fetchFichelaPreview(QString fichelaId, TemplateVersion templateVersion,
                                                           fichelas::ValoresMap values,
                                                           TemplateVariables variables, QString versionId,
                                                           std::shared_ptr<http::HttpClient> client,
                                                           QString baseUrl) {
  // A client is passed in both cases, so the constructor does not fall back to the default
  // application's client here.
  LabelaryPreviewService service(client ? std::move(client) : std::make_shared<http::QtHttpClient>(),
                                 std::move(baseUrl));
  const QString code = generateLabelCode(fichelaId, versionId);
  const QString zpl = assembleZpl(values, variables, templateVersion.zplRaw, code);
  // Awaited rather than returned, so the local service and the filled text stay in this frame
  // until the picture arrives.
  co_return co_await service.fetchPreview(zpl, templateVersion.dimensions);
}

// Built without arguments, so the client is chosen when this cell is first built, by whether the
// default Firebase application exists at that moment.
const cells::Cell<std::shared_ptr<LabelaryPreviewService>> labelaryPreviewServiceProvider([](cells::Ref&) {
  return std::make_shared<LabelaryPreviewService>();
});

}  // namespace templates
