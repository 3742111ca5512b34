/*
 * Finds the emulators' addresses and sends them administrative HTTP requests, blocking until each
 * is answered. The addresses come from the environment or a file of KEY=value lines, and are then
 * written back to the environment for code that reads them there. The wipe and rules calls build a
 * URL from those addresses and go through expectOk, which turns any status outside 200 to 299 into
 * an exception, while emulatorRequest itself throws only when no HTTP status came back.
 */
#include "support/emulators.h"

#include <stdexcept>

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

namespace testsupport {

namespace {

[[noreturn]] void fail(const QString& sentence) { throw std::runtime_error(sentence.toStdString()); }

}  // namespace

EmulatorHosts emulators() {
  EmulatorHosts hosts{qEnvironmentVariable("FIRESTORE_EMULATOR_HOST"),
                      qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST")};
  // An empty variable counts as unset. The file is read even if just one address is missing, and
  // it fills only the missing one.
  if (hosts.firestore.isEmpty() || hosts.auth.isEmpty()) {
    const QString envFile =
        qEnvironmentVariable("MARVILO_EMULATORS_ENV", QStringLiteral(MARVILO_EMULATORS_ENV));
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly))
      fail(QStringLiteral("No emulators: %1 cannot be read (%2). Run the cloud tests through ctest, whose "
                          "cloud_emulators fixture starts them (if emulators.start failed, its output says "
                          "why), or set FIRESTORE_EMULATOR_HOST and FIREBASE_AUTH_EMULATOR_HOST.")
               .arg(envFile, f.errorString()));
    for (const QByteArray& line : f.readAll().split('\n')) {
      const auto eq = line.indexOf('=');
      if (eq < 0) continue;
      const QByteArray key = line.left(eq).trimmed();
      const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
      // The isEmpty check lets the environment win over the file, and the first non-empty value
      // win if a key is repeated.
      if (key == "FIRESTORE_EMULATOR_HOST" && hosts.firestore.isEmpty()) hosts.firestore = value;
      if (key == "FIREBASE_AUTH_EMULATOR_HOST" && hosts.auth.isEmpty()) hosts.auth = value;
    }
    if (hosts.firestore.isEmpty() || hosts.auth.isEmpty())
      fail(QStringLiteral("No emulators: %1 does not name both emulators.").arg(envFile));
  }
  // From here on a later call finds both variables set and no longer opens the file.
  qputenv("FIRESTORE_EMULATOR_HOST", hosts.firestore.toUtf8());
  qputenv("FIREBASE_AUTH_EMULATOR_HOST", hosts.auth.toUtf8());
  return hosts;
}

QString uniqueProjectId(const QString& prefix) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString suffix;
  for (int i = 0; i < 8; ++i) suffix.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]));
  // 5 characters for "demo-", up to 16 of the prefix, 1 for the dash and 8 random ones make 30 at
  // most.
  QString id = QStringLiteral("demo-") + prefix.toLower().left(16) + QLatin1Char('-') + suffix;
  return id;
}

int emulatorRequest(const QString& url, const QByteArray& method, const QByteArray& body,
                    QByteArray* answer) {
  QNetworkAccessManager nam;
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("Authorization", "Bearer owner");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  // The loop below ends only on finished(), so this limit of 30 seconds without data keeps a
  // silent emulator from blocking the test forever.
  request.setTransferTimeout(30'000);
  QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  // Without an HTTP response the attribute is an invalid QVariant, which toInt() turns into 0. A
  // status such as 404 is returned to the caller, not thrown.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray data = reply->readAll();
  const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
  reply->deleteLater();
  if (status == 0) fail(QStringLiteral("The emulator at %1 did not answer: %2").arg(url, error));
  if (answer) *answer = data;
  return status;
}

namespace {

void expectOk(const QString& what, const QString& url, const QByteArray& method,
              const QByteArray& body = {}) {
  QByteArray answer;
  const int status = emulatorRequest(url, method, body, &answer);
  // The answer is substituted last, so a "%1" inside it is not taken for a placeholder.
  if (status < 200 || status >= 300)
    fail(QStringLiteral("%1 failed with HTTP %2: %3").arg(what).arg(status).arg(QString::fromUtf8(answer)));
}

}  // namespace

void wipeFirestore(const EmulatorHosts& hosts, const QString& projectId) {
  expectOk(QStringLiteral("Wiping the Firestore emulator's data"),
           QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
               .arg(hosts.firestore, projectId),
           "DELETE");
}

void setFirestoreRules(const EmulatorHosts& hosts, const QString& projectId, const QString& rules) {
  // The rules text travels as one JSON string, so QJsonDocument does the escaping of its quotes
  // and line breaks.
  const QJsonObject file{{"name", "firestore.rules"}, {"content", rules}};
  const QJsonObject body{{"rules", QJsonObject{{"files", QJsonArray{file}}}}};
  expectOk(QStringLiteral("Loading security rules into the Firestore emulator"),
           QStringLiteral("http://%1/emulator/v1/projects/%2:securityRules").arg(hosts.firestore, projectId),
           "PUT", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void wipeAuthAccounts(const EmulatorHosts& hosts, const QString& projectId) {
  expectOk(QStringLiteral("Wiping the Authentication emulator's accounts"),
           QStringLiteral("http://%1/emulator/v1/projects/%2/accounts").arg(hosts.auth, projectId), "DELETE");
}

}  // namespace testsupport
