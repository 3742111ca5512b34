#pragma once

#include <memory>
#include <vector>

#include "platform/http/http_client.h"

namespace http {

// Sends each request to the first route whose address prefix matches, otherwise to the fallback (may be
// null: such a request then fails as a network error). A prefix
// matches on scheme, host and port exactly and on the start of the path; the query plays no part.
class RoutingHttpClient final : public HttpClient {
 public:
  explicit RoutingHttpClient(std::shared_ptr<HttpClient> fallback);

  void addRoute(const QUrl& prefix, std::shared_ptr<HttpClient> target);

  QCoro::Task<HttpResponse> post(QUrl url, Headers headers, QByteArray body,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

  // The client that would serve `url`; without a matching route and without a fallback, throws HttpError.
  HttpClient& route(const QUrl& url) const;

 private:
  struct Route {
    QUrl prefix;
    std::shared_ptr<HttpClient> target;
  };
  std::shared_ptr<HttpClient> fallback_;
  std::vector<Route> routes_;
};

}  // namespace http
