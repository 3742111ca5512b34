#pragma once

#include <memory>

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace http {
class HttpClient;
}

namespace auth {

struct IdentityToolkitRestTestAccess;

// The password check against the Identity Toolkit REST service that runs before every sign-in, so that
// wrong credentials are reported from the service's own answer.
//
// Holds no state of its own besides where to send the check: the HTTP client (in the embedded backend an
// in-process responder answers it), the service's base address and the API key, all settings of the build.
class IdentityToolkitRest {
 public:
  static constexpr const char* kSignInPath = "/v1/accounts:signInWithPassword";

  IdentityToolkitRest(std::shared_ptr<http::HttpClient> http, QUrl baseAddress, QString apiKey);

  // Completes when the service accepts the credentials (status 200 to 299; the answer's body is not read).
  // Any other status fails with AuthException holding the sentence for the service's error message; a
  // request that gets no answer fails with the HTTP layer's error unchanged. No time-out of its own.
  QCoro::Task<void> assertPasswordSignIn(QString email, QString password) const;

  const QString& apiKey() const { return apiKey_; }

  // `text` with the query of every web address removed, and any occurrence of `secret` masked: debug lines
  // pass through this so the API key never reaches the console.
  static QString redactForLog(const QString& text, const QString& secret = QString());

 private:
  friend struct IdentityToolkitRestTestAccess;

  // Base address + sign-in path, with the API key as the query key `key`.
  QUrl signInUri(const QString& apiKey) const;

  static QString mapErrorBody(const QByteArray& body);
  static QString mapErrorBody(const QString& body);
  static QString mapIdentityToolkitMessage(const QString& upperCasedMessage);

  std::shared_ptr<http::HttpClient> http_;
  QUrl baseAddress_;
  QString apiKey_;
};

}  // namespace auth
