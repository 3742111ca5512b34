/*
 * Posts an email and a password to the sign-in endpoint and turns a refusal into a sentence for
 * the user. assertPasswordSignIn builds the address and the JSON body, awaits the answer, and
 * either finishes or throws what mapErrorBody made of the body. mapErrorBody takes out
 * error.message, upper-cases it and hands it to the fragment table, while a body of another shape
 * gives the generic sentence. redactForLog stands apart from that path.
 */
#include "features/auth/data/identity_toolkit_rest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrlQuery>

#include "features/auth/domain/auth_exception.h"
#include "platform/http/http_client.h"
#include "platform/text/text.h"

namespace auth {

namespace {

const QString kGenericFailure = QStringLiteral("Não foi possível concluir a operação. Tente novamente.");

// The fragments are plain ASCII and are compared as Latin-1; the messages hold accented letters
// and must be decoded as UTF-8.
struct MessageRow {
  const char* fragment;
  const char* message;
};

// Tried in order; the first fragment found anywhere in the upper-cased message wins.
const MessageRow kMessageRows[] = {
    {"INVALID_LOGIN_CREDENTIALS", "Email ou senha inválidos"},
    {"INVALID_PASSWORD", "Email ou senha inválidos"},
    {"EMAIL_NOT_FOUND", "Email ou senha inválidos"},
    {"EMAIL_EXISTS", "Email já em uso"},
    {"INVALID_EMAIL", "Email inválido"},
    {"WEAK_PASSWORD", "Senha deve ter pelo menos 8 caracteres"},
    {"USER_DISABLED", "Conta desativada. Entre em contato com o suporte."},
    {"TOO_MANY_ATTEMPTS", "Muitas tentativas. Tente novamente mais tarde."},
    {"API_KEY_INVALID",
     "API key do Firebase inválida para o app Windows. Rode de novo o comando de configuração do Firebase e "
     "gere outra vez o arquivo de opções do Firebase do app."},
};

}  // namespace

IdentityToolkitRest::IdentityToolkitRest(std::shared_ptr<http::HttpClient> http, QUrl baseAddress,
                                         QString apiKey)
    : http_(std::move(http)), baseAddress_(std::move(baseAddress)), apiKey_(std::move(apiKey)) {}

QUrl IdentityToolkitRest::signInUri(const QString& apiKey) const {
  QUrl url = baseAddress_;
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  // The loop above drops trailing slashes because the sign-in path brings its own: "/base//"
  // becomes "/base", then "/base/v1/accounts:signInWithPassword".
  url.setPath(path + QLatin1String(kSignInPath));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("key"), apiKey);
  // Replaces the whole query, so one already present in the base address is lost.
  url.setQuery(query);
  return url;
}

QCoro::Task<void> IdentityToolkitRest::assertPasswordSignIn(QString email, QString password) const {
  // QJsonObject writes its members sorted by name, which is the order the service expects here.
  QJsonObject body;
  // Only the email is trimmed; spaces around a password are part of it and must reach the service.
  body.insert(QStringLiteral("email"), text::trim(email));
  body.insert(QStringLiteral("password"), password);
  body.insert(QStringLiteral("returnSecureToken"), true);
  const http::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
  const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const QUrl url = signInUri(apiKey_);
  const http::HttpResponse response = co_await http_->post(url, headers, payload);
  if (response.ok()) co_return;
  throw AuthException(mapErrorBody(response.text()));
}

QString IdentityToolkitRest::mapIdentityToolkitMessage(const QString& upperCasedMessage) {
  for (const MessageRow& row : kMessageRows) {
    // A substring test, so a code followed by details still matches: "WEAK_PASSWORD : TOO SHORT"
    // finds the WEAK_PASSWORD row. The fragments are upper case, hence the upper-cased argument.
    if (upperCasedMessage.contains(QLatin1String(row.fragment))) return QString::fromUtf8(row.message);
  }
  return QStringLiteral("Não foi possível concluir a operação (") + upperCasedMessage + QStringLiteral(").");
}

QString IdentityToolkitRest::mapErrorBody(const QString& body) { return mapErrorBody(body.toUtf8()); }

QString IdentityToolkitRest::mapErrorBody(const QByteArray& body) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return kGenericFailure;
  const QJsonValue error = doc.object().value(QLatin1String("error"));
  if (!error.isObject()) return kGenericFailure;
  const QJsonValue message = error.toObject().value(QLatin1String("message"));
  // A missing or null message leaves this empty and still goes through the table. A message of
  // another type, such as a number, gives the generic sentence.
  QString text;
  if (message.isString()) {
    text = message.toString();
  } else if (!message.isUndefined() && !message.isNull()) {
    return kGenericFailure;
  }
  return mapIdentityToolkitMessage(text.toUpper());
}

QString IdentityToolkitRest::redactForLog(const QString& text, const QString& secret) {
  // Group 1 is the address up to the question mark. The rest of the match stops at a space, quote,
  // angle bracket or "#", so the text around the address and its fragment survive: "a?key=K#f" at
  // the end of an address leaves "a#f".
  static const QRegularExpression addressQuery(
      QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#"'<>]*)\?[^\s#"'<>]*)"));
  QString out = text;
  out.replace(addressQuery, QStringLiteral("\\1"));
  // Catches the secret outside an address query. The test for empty is needed because replacing an
  // empty string would insert the mask between all characters.
  if (!secret.isEmpty()) out.replace(secret, QStringLiteral("<redacted>"));
  return out;
}

}  // namespace auth
