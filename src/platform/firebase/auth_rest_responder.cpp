/*
 * Serves one REST request, the password sign-in, without a network call. post() runs a chain of
 * early exits over path, JSON body, e-mail, password and finally the account check in
 * LocalAccounts, and the first that fails decides the error body. Account failures arrive as
 * AuthError codes and are translated to the REST service's messages. route() places a responder
 * behind a RoutingHttpClient, so callers keep using a single HttpClient.
 */
#include "platform/firebase/auth_rest_responder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

namespace firebaseauth {

namespace {

http::HttpResponse json(int status, const QJsonObject& object) {
  http::HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
  response.body = QJsonDocument(object).toJson(QJsonDocument::Indented);
  return response;
}

// The message is written twice, at the top of the error object and again in its one-entry errors
// list, so a reader of either place finds it.
http::HttpResponse error(int status, const QString& message,
                         const QString& reason = QStringLiteral("invalid")) {
  const QJsonObject detail{{"message", message}, {"domain", "global"}, {"reason", reason}};
  const QJsonObject err{{"code", status}, {"message", message}, {"errors", QJsonArray{detail}}};
  return json(status, QJsonObject{{"error", err}});
}

// An opaque random token: callers of the pre-check do not read it and this backend never accepts it back.
QString randomToken(int bytes) {
  // The buffer may start uninitialized because randombytes_buf overwrites all of it. With 48 bytes
  // the text has 64 characters, as each 3 bytes become 4.
  QByteArray raw(bytes, Qt::Uninitialized);
  randombytes_buf(raw.data(), static_cast<std::size_t>(raw.size()));
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

LocalIdentityToolkitResponder::LocalIdentityToolkitResponder(std::shared_ptr<LocalAccounts> accounts)
    : accounts_(std::move(accounts)) {}

QCoro::Task<http::HttpResponse> LocalIdentityToolkitResponder::post(
    QUrl url, http::Headers, QByteArray body, std::optional<std::chrono::milliseconds>) {
  // Only the end of the path is compared, so a base with its own path prefix still matches. The
  // key in the query is not part of path().
  if (!url.path().endsWith(QLatin1String(kSignInPath)))
    co_return error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("notFound"));

  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    co_return error(400, QStringLiteral("INVALID_JSON_PAYLOAD"));
  }
  const QJsonObject request = doc.object();
  const QString email = request.value(QStringLiteral("email")).toString();
  const QJsonValue passwordValue = request.value(QStringLiteral("password"));
  if (!LocalAccounts::isValidEmail(email)) co_return error(400, QStringLiteral("INVALID_EMAIL"));
  // A missing, null or numeric password ends here just like an empty string, before an attempt
  // reaches the accounts.
  if (!passwordValue.isString() || passwordValue.toString().isEmpty()) {
    co_return error(400, QStringLiteral("MISSING_PASSWORD"));
  }

  // This copy lives in the coroutine frame and keeps the accounts alive if the responder is
  // destroyed while the check is suspended. No member is touched after the co_await.
  std::shared_ptr<LocalAccounts> accounts = accounts_;
  QString code;
  LocalAccount account;
  // Only AuthError becomes an HTTP answer; another exception type leaves through the task.
  try {
    account = co_await accounts->checkPassword(email, passwordValue.toString());
  } catch (const AuthError& e) {
    code = e.code();
  }
  if (code == codes::invalidCredential) co_return error(400, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
  if (code == codes::invalidEmail) co_return error(400, QStringLiteral("INVALID_EMAIL"));
  if (code == codes::userDisabled) co_return error(400, QStringLiteral("USER_DISABLED"));
  if (code == codes::tooManyRequests) {
    co_return error(
        400, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily "
                            "disabled due to many failed login attempts. You can try again later."));
  }
  // Reached with a code that none of the cases above translated.
  if (!code.isEmpty()) co_return error(503, QStringLiteral("UNAVAILABLE"), QStringLiteral("backendError"));

  // An absent e-mail or display name is sent as an empty string, and expiresIn is text rather than
  // a number.
  QJsonObject answer{
      {"kind", "identitytoolkit#VerifyPasswordResponse"},
      {"localId", account.user.uid},
      {"email", account.user.email.value_or(QString())},
      {"displayName", account.user.displayName.value_or(QString())},
      {"idToken", randomToken(48)},
      {"registered", true},
      {"refreshToken", randomToken(48)},
      {"expiresIn", "3600"},
  };
  co_return json(200, answer);
}

std::shared_ptr<http::RoutingHttpClient> LocalIdentityToolkitResponder::route(
    const QUrl& identityToolkitBase, std::shared_ptr<LocalIdentityToolkitResponder> responder,
    std::shared_ptr<http::HttpClient> fallback) {
  auto router = std::make_shared<http::RoutingHttpClient>(std::move(fallback));
  QUrl prefix = identityToolkitBase;
  // Trailing slashes go first, so the bases "/x" and "/x/" both give
  // "/x/v1/accounts:signInWithPassword".
  QString basePath = prefix.path();
  while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  prefix.setPath(basePath + QLatin1String(kSignInPath));
  router->addRoute(prefix, std::move(responder));
  return router;
}

}  // namespace firebaseauth
