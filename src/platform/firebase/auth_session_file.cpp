/*
 * Stores one signed-in session as a JSON object and loads it back. The two directions treat
 * failure differently: read() turns any unusable content into "no session" so that startup can go
 * on, while write() and remove() throw because the caller must learn that the disk does not hold
 * what was asked. The keys and the format number are shared by read() and write() and have to
 * change together.
 */
#include "platform/firebase/auth_session_file.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include "platform/files/disk_sync.h"

namespace firebaseauth {

namespace {

Q_LOGGING_CATEGORY(lcSession, "marvilo.auth.session")

constexpr int kFormat = 1;
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::runtime_error failure(const QString& path, const QString& why) {
  return std::runtime_error(
      QStringLiteral("The session could not be saved to %1: %2.").arg(path, why).toStdString());
}

// Keeps absent apart from empty: a missing key or a non-string value gives nullopt, while "" stays
// a present, empty text. write() leaves out absent values, so both states survive a round trip.
std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

}  // namespace

std::optional<StoredSession> AuthSessionFile::read() const {
  QFile file(path_);
  // No file is the ordinary signed-out state, so it returns without the warning that the failures
  // below log.
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcSession) << "the saved session" << path_ << "cannot be read:" << file.errorString();
    return std::nullopt;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  // After a parse error this is an empty object, so the field reads below yield empty values
  // without failing; the verdict on the whole content comes after them.
  const QJsonObject o = doc.object();
  StoredSession s;
  s.user.uid = o.value(QLatin1String("uid")).toString();
  s.user.email = optionalText(o, "email");
  s.user.displayName = optionalText(o, "displayName");
  s.refreshToken = o.value(QLatin1String("refreshToken")).toString();
  s.projectId = o.value(QLatin1String("projectId")).toString();
  s.serviceBase = o.value(QLatin1String("serviceBase")).toString();
  // toInt() gives 0 for a missing or non-numeric format, which never equals 1, so such a file is
  // refused too. An empty projectId or serviceBase is not refused here; the caller receives it as
  // it is.
  if (error.error != QJsonParseError::NoError || !doc.isObject() ||
      o.value(QLatin1String("format")).toInt() != kFormat || s.user.uid.isEmpty() ||
      s.refreshToken.isEmpty()) {
    qCWarning(lcSession) << "the saved session" << path_ << "is not understood; starting signed out";
    return std::nullopt;
  }
  return s;
}

void AuthSessionFile::write(const StoredSession& session) const {
  const QString folder = QFileInfo(path_).absolutePath();
  // mkpath also succeeds when the folder already exists, so this step is harmless on later saves.
  if (!QDir().mkpath(folder)) throw failure(path_, QStringLiteral("the folder cannot be created"));

  QJsonObject o{{"format", kFormat},
                {"uid", session.user.uid},
                {"refreshToken", session.refreshToken},
                {"projectId", session.projectId},
                {"serviceBase", session.serviceBase}};
  // Absent values get no key at all, which is what optionalText() reads back as nullopt.
  if (session.user.email) o.insert(QStringLiteral("email"), *session.user.email);
  if (session.user.displayName) o.insert(QStringLiteral("displayName"), *session.user.displayName);
  const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);

  // The temporary file is narrowed to its owner before the token is written into it; the rename keeps the
  // mode, so the token is never readable by others, not even for a moment.
  QSaveFile file(path_);
  if (!diskfiles::openForReplacing(file)) throw failure(path_, file.errorString());
  if (!file.setPermissions(kOwnerOnly)) {
    // Dropping the temporary file leaves the previously saved session in place.
    file.cancelWriting();
    throw failure(path_, QStringLiteral("its permissions cannot be restricted to the owner"));
  }
  // A full disk fails here and keeps the saved session as it was.
  QString why;
  if (!diskfiles::writeAndCommit(file, bytes, why)) throw failure(path_, why);
}

void AuthSessionFile::remove() const {
  QFile file(path_);
  // The existence test comes first because QFile::remove() also reports failure for a missing
  // file, which counts as success here.
  if (file.exists() && !file.remove()) {
    throw std::runtime_error(QStringLiteral("The saved session %1 could not be removed: %2.")
                                 .arg(path_, file.errorString())
                                 .toStdString());
  }
}

}  // namespace firebaseauth
