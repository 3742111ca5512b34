#pragma once

#include <memory>

#include "platform/http/http_client.h"
#include "platform/time/scheduler.h"

class QNetworkAccessManager;

namespace http {

// HttpClient over QNetworkAccessManager, for the thread that creates it. Time-outs run on the given scheduler
// (tests drive them with a FakeScheduler). Redirects are not followed: a 3xx is an answer like any other.
// The client must outlive the requests it has started.
class QtHttpClient final : public HttpClient {
 public:
  explicit QtHttpClient(timekit::Scheduler& scheduler = timekit::QtScheduler::instance());
  ~QtHttpClient() override;

  QCoro::Task<HttpResponse> post(QUrl url, Headers headers, QByteArray body,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

  QNetworkAccessManager& manager() { return *manager_; }

 private:
  timekit::Scheduler& scheduler_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace http
