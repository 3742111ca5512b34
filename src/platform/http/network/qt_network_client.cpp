/*
 * Sends a POST through Qt Network and turns the reply into an HttpResponse or an HttpError. The
 * coroutine starts the request, sets an optional timer on the scheduler and waits for the reply to
 * finish. The timer's callback shares a flag with it, which tells a time-out from other failures.
 * After the wait the order matters: the reply must be known to exist before it is owned and read,
 * and the time-out is tested before the status.
 */
#include "platform/http/network/qt_network_client.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace http {

namespace {

// A short description of a transport failure. QNetworkReply::errorString() is not used: it holds the whole
// address, query (and with it any API key) included.
QString describe(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("connection closed by the server");
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
      return QStringLiteral("connection timed out");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("TLS handshake failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return QStringLiteral("network unavailable");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return QStringLiteral("proxy failure");
    default:
      break;
  }
  // Codes without a case above give the enumerator's name from Qt's meta-object, or the bare
  // number when the value has no name.
  const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return key ? QString::fromLatin1(key) : QStringLiteral("network error %1").arg(int(error));
}

}  // namespace

QtNetworkClient::QtNetworkClient(timekit::Scheduler& scheduler)
    : scheduler_(scheduler), manager_(std::make_unique<QNetworkAccessManager>()) {
  // Needed because Qt 6 follows redirects by default.
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QtNetworkClient::~QtNetworkClient() = default;

QCoro::Task<HttpResponse> QtNetworkClient::post(QUrl url, Headers headers, QByteArray body,
                                                std::optional<std::chrono::milliseconds> timeout) {
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // QPointer turns null if the reply is destroyed during the wait, which both the timer callback
  // and the code after the wait check.
  QPointer<QNetworkReply> reply = manager_->post(request, body);

  auto timedOut = std::make_shared<bool>(false);
  std::optional<timekit::Scheduler::TimerId> timer;
  if (timeout) {
    timer = scheduler_.schedule(*timeout, [reply, timedOut] {
      if (reply && !reply->isFinished()) {
        *timedOut = true;
        // abort() emits finished(), which can resume the coroutine, so the flag has to be set
        // before this call.
        reply->abort();
      }
    });
  }

  if (!reply->isFinished()) co_await qCoro(reply.data()).waitForFinished();
  if (timer && !*timedOut) scheduler_.cancel(*timer);
  if (!reply)
    throw HttpError(HttpError::Kind::Network,
                    QStringLiteral("POST %1 failed: request dropped").arg(redactedUrl(url)));
  // Frees the reply on every way out, the throws included. Deletion is deferred because the
  // coroutine may be running inside the reply's own finished() signal.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });

  if (*timedOut) {
    throw HttpError(
        HttpError::Kind::Timeout,
        QStringLiteral("POST %1 failed: no answer within %2 ms").arg(redactedUrl(url)).arg(timeout->count()));
  }
  // The status decides, not error(): Qt reports an error for a 404 too, yet that is an answer and
  // is returned. A refused connection has no status, so it throws with "connection refused".
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || status.toInt() <= 0) {
    throw HttpError(HttpError::Kind::Network,
                    QStringLiteral("POST %1 failed: %2").arg(redactedUrl(url), describe(reply->error())));
  }
  HttpResponse response;
  response.status = status.toInt();
  for (const auto& pair : reply->rawHeaderPairs()) response.headers.append({pair.first, pair.second});
  response.body = reply->readAll();
  co_return response;
}

std::unique_ptr<HttpClient> makeQtNetworkClient(timekit::Scheduler& scheduler) {
  return std::make_unique<QtNetworkClient>(scheduler);
}

}  // namespace http
