/*
 * Chooses a client for each POST by comparing its address with the prefixes in the order they were
 * added, then forwards the request to it. The first match wins, so "/v1/chat" must be added before
 * "/v1" to have any effect.
 */
#include "platform/http/routing_http_client.h"

namespace http {

RoutingHttpClient::RoutingHttpClient(std::shared_ptr<HttpClient> fallback) : fallback_(std::move(fallback)) {}

void RoutingHttpClient::addRoute(const QUrl& prefix, std::shared_ptr<HttpClient> target) {
  routes_.push_back({prefix, std::move(target)});
}

HttpClient& RoutingHttpClient::route(const QUrl& url) const {
  for (const Route& r : routes_) {
    const QUrl& p = r.prefix;
    if (url.scheme().compare(p.scheme(), Qt::CaseInsensitive) != 0) continue;
    if (url.host().compare(p.host(), Qt::CaseInsensitive) != 0) continue;
    if (url.port(-1) != p.port(-1)) continue;
    const QString prefixPath = p.path();
    const QString path = url.path();
    // "/v1" matches "/v1" and "/v1/..." but not "/v10".
    if (!path.startsWith(prefixPath)) continue;
    // After startsWith(), differing sizes mean the path is longer, so at() stays in range.
    if (path.size() != prefixPath.size() && !prefixPath.endsWith(QLatin1Char('/')) &&
        path.at(prefixPath.size()) != QLatin1Char('/'))
      continue;
    return *r.target;
  }
  if (!fallback_) {
    throw HttpError(HttpError::Kind::Network,
                    QStringLiteral("POST %1 failed: no route").arg(redactedUrl(url)));
  }
  return *fallback_;
}

QCoro::Task<HttpResponse> RoutingHttpClient::post(QUrl url, Headers headers, QByteArray body,
                                                  std::optional<std::chrono::milliseconds> timeout) {
  HttpClient& target = route(url);
  co_return co_await target.post(std::move(url), std::move(headers), std::move(body), timeout);
}

}  // namespace http
