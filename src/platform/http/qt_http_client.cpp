/*
 * Picks and keeps the transport behind QtHttpClient. The first post() gets a maker from
 * moduleMaker(), the linked one if set and otherwise the module's, and builds the transport with
 * the client's scheduler. Later requests of that client reuse it, so useNetworkClientMaker()
 * affects only clients that have no transport yet.
 */
#include "platform/http/qt_http_client.h"

#include "platform/native/data_module.h"

namespace http {

namespace {

// Returned by reference so that useNetworkClientMaker() writes the same static that moduleMaker()
// reads.
NetworkClientMaker& linkedMaker() {
  static NetworkClientMaker maker = nullptr;
  return maker;
}

// The module is loaded once and kept for the rest of the process; a failed load is tried again at the next
// request (the file may have been restored meanwhile).
NetworkClientMaker moduleMaker(const QUrl& url) {
  if (NetworkClientMaker linked = linkedMaker()) return linked;
  static NetworkClientMaker loaded = nullptr;
  if (loaded) return loaded;
  try {
    loaded = loadNetworkModule(native::dataModulePath(QStringLiteral("network")));
  } catch (const HttpError& e) {
    // loadNetworkModule() knows only the file, so the request's address is added here and the kind
    // is kept.
    throw HttpError(e.kind(), QStringLiteral("POST %1 failed: %2").arg(redactedUrl(url), e.message()));
  }
  return loaded;
}

}  // namespace

void useNetworkClientMaker(NetworkClientMaker maker) { linkedMaker() = maker; }

NetworkClientMaker loadNetworkModule(const QString& path) {
  using Entry = NetworkClientMaker (*)();
  QString why;
  const auto entry =
      reinterpret_cast<Entry>(native::dataModuleEntry(path, "marvilo_network_client_entry", &why));
  NetworkClientMaker maker = entry ? entry() : nullptr;
  if (!maker) {
    throw HttpError(HttpError::Kind::Network,
                    QStringLiteral("the network module %1 cannot be loaded (%2)").arg(path, why));
  }
  return maker;
}

QtHttpClient::QtHttpClient(timekit::Scheduler& scheduler) : scheduler_(scheduler) {}

QtHttpClient::~QtHttpClient() = default;

QCoro::Task<HttpResponse> QtHttpClient::post(QUrl url, Headers headers, QByteArray body,
                                             std::optional<std::chrono::milliseconds> timeout) {
  if (!transport_) transport_ = moduleMaker(url)(scheduler_);
  co_return co_await transport_->post(std::move(url), std::move(headers), std::move(body), timeout);
}

}  // namespace http
