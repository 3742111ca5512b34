#pragma once

#include <memory>

#include "platform/http/http_client.h"
#include "platform/time/scheduler.h"

namespace http {

// Makes the transport that sends the requests (Qt Network's, see network/qt_network_client.h).
using NetworkClientMaker = std::unique_ptr<HttpClient> (*)(timekit::Scheduler& scheduler);

// HttpClient over QNetworkAccessManager, for the thread that creates it. Time-outs run on the given scheduler
// (tests drive them with a FakeScheduler). Redirects are not followed: a 3xx is an answer like any other.
// The client must outlive the requests it has started.
//
// Qt Network lives in the network module beside the application's own (data/network.so): this client loads
// it at its first request, so that a start which sends nothing never loads Qt Network. When the module
// cannot be loaded, every request fails as a network failure (HttpError::Kind::Network) naming the module.
class QtHttpClient final : public HttpClient {
 public:
  explicit QtHttpClient(timekit::Scheduler& scheduler = timekit::QtScheduler::instance());
  ~QtHttpClient() override;

  QCoro::Task<HttpResponse> post(QUrl url, Headers headers, QByteArray body,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

 private:
  timekit::Scheduler& scheduler_;
  std::unique_ptr<HttpClient> transport_;
};

// A maker linked into the program, used instead of loading the module (the tests link the transport in).
// nullptr goes back to loading the module.
void useNetworkClientMaker(NetworkClientMaker maker);

// Loads the network module at `path` (kept loaded for the rest of the process) and gives its maker. Throws
// HttpError (Kind::Network) naming the file when it cannot be loaded or has no usable entry.
NetworkClientMaker loadNetworkModule(const QString& path);

}  // namespace http
