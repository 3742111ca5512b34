#pragma once

// The HTTP transport over Qt Network. It is a module of its own (data/network.so), so that Qt Network and the
// libraries it pulls in (Kerberos, proxy resolution) are loaded at the first request instead of at every
// start; http::QtHttpClient loads it. The tests link it in (http::useNetworkClientMaker).
#include <memory>

#include "platform/http/http_client.h"
#include "platform/time/scheduler.h"

class QNetworkAccessManager;

namespace http {

// HttpClient over QNetworkAccessManager, for the thread that creates it; see QtHttpClient.
class QtNetworkClient final : public HttpClient {
 public:
  explicit QtNetworkClient(timekit::Scheduler& scheduler);
  ~QtNetworkClient() override;

  QCoro::Task<HttpResponse> post(QUrl url, Headers headers, QByteArray body,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

 private:
  timekit::Scheduler& scheduler_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

std::unique_ptr<HttpClient> makeQtNetworkClient(timekit::Scheduler& scheduler);

}  // namespace http
