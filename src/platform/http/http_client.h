#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

// The HTTP layer through which REST calls are made. A status outside 2xx is an answer (status and body), not
// a failure; only a request that got no answer (network failure, time-out) fails.
namespace http {

using Header = std::pair<QByteArray, QByteArray>;
using Headers = QList<Header>;

struct HttpResponse {
  int status = 0;
  Headers headers;
  QByteArray body;

  bool ok() const { return status >= 200 && status <= 299; }
  // The value of the first header of that name (compared without letter case), or empty.
  QByteArray header(const QByteArray& name) const;
  // The body decoded by the charset of its Content-Type (UTF-8 when none is named or it is unknown).
  QString text() const;
};

// A request that got no answer. The message names the method and the address without its query, user info or
// fragment, so a key passed in the query never reaches a log.
class HttpError : public std::runtime_error {
 public:
  enum class Kind { Network, Timeout };
  HttpError(Kind kind, const QString& message);
  Kind kind() const { return kind_; }
  QString message() const { return QString::fromUtf8(what()); }

 private:
  Kind kind_;
};

// The address as it may be written to a log: without query, fragment and user info.
QString redactedUrl(const QUrl& url);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a POST request. `timeout` bounds the whole exchange; without it the request waits as long as the
  // network layer does.
  virtual QCoro::Task<HttpResponse> post(QUrl url, Headers headers, QByteArray body,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
};

}  // namespace http
