/*
 * Decodes answers and supplies what failures report: text() finds its charset through header(),
 * and redactedUrl() gives the address that error messages carry.
 */
#include "platform/http/http_client.h"

#include <QStringDecoder>

namespace http {

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

QString HttpResponse::text() const {
  const QByteArray contentType = header("Content-Type");
  QByteArray charset;
  for (const QByteArray& part : contentType.split(';')) {
    const QByteArray p = part.trimmed();
    if (p.toLower().startsWith("charset=")) {
      // Skips the 8 characters of "charset=", so charset="utf-8" leaves the name still in its
      // quotes, which the next step strips. The size check keeps a lone quote from counting as
      // both ends.
      charset = p.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
        charset = charset.mid(1, charset.size() - 2);
    }
  }
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(body);
  }
  return QString::fromUtf8(body);
}

HttpError::HttpError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind) {}

QString redactedUrl(const QUrl& url) {
  return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

}  // namespace http
