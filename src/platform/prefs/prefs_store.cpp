#include "platform/prefs/prefs_store.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "platform/files/disk_sync.h"
#include "platform/files/private_files.h"

namespace prefs {

PrefsError::PrefsError(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}

PrefsStore::PrefsStore(QString filePath, std::map<QString, QString> values)
    : filePath_(std::move(filePath)), values_(std::move(values)) {}

std::shared_ptr<PrefsStore> PrefsStore::open(const QString& filePath) {
  std::map<QString, QString> values;
  QFile file(filePath);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      throw PrefsError(
          QStringLiteral("The preferences file %1 cannot be read: %2.").arg(filePath, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
      throw PrefsError(QStringLiteral("The preferences file %1 is damaged.").arg(filePath));
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!it.value().isString()) {
        throw PrefsError(QStringLiteral("The preferences file %1 is damaged.").arg(filePath));
      }
      values.emplace(it.key(), it.value().toString());
    }
  }
  return std::shared_ptr<PrefsStore>(new PrefsStore(filePath, std::move(values)));
}

std::shared_ptr<PrefsStore> PrefsStore::openOrSetAside(const QString& filePath) {
  try {
    return open(filePath);
  } catch (const PrefsError& e) {
    qWarning().noquote() << "preferences:" << QString::fromUtf8(e.what());
  }
  const QString aside = filePath + QStringLiteral(".ilegivel-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  std::shared_ptr<PrefsStore> store(new PrefsStore(filePath, {}));
  // A rename, not a copy: whatever the file (or folder) holds stays as it was, under another name.
  if (QDir().rename(filePath, aside)) {
    store->notice_ = QStringLiteral(
                         "O arquivo de preferências \"%1\" não pôde ser lido e foi guardado como \"%2\"; um "
                         "novo foi criado. Seus dados não foram afetados: só a escolha do último workspace "
                         "foi esquecida.")
                         .arg(filePath, aside);
  } else {
    store->notice_ =
        QStringLiteral(
            "O arquivo de preferências \"%1\" não pôde ser lido nem posto de lado. Seus dados não "
            "foram afetados, mas a escolha do workspace vale só até fechar o aplicativo.")
            .arg(filePath);
  }
  return store;
}

void PrefsStore::keepUnsaved(const QString& key, const QString& value) {
  values_[key] = value;
  unsaved_.insert(key);
  if (!notice_)
    notice_ = QStringLiteral(
                  "As preferências não puderam ser gravadas em \"%1\" (a pasta ou o arquivo não aceita "
                  "gravação). Seus dados não foram afetados, mas a escolha do workspace vale só até fechar o "
                  "aplicativo.")
                  .arg(filePath_);
}

std::optional<QString> PrefsStore::get(const QString& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void PrefsStore::set(const QString& key, const QString& value) {
  // The file already holds it: nothing to write (a start sets the same workspace again, and a write waits
  // for the disk).
  if (const auto it = values_.find(key);
      it != values_.end() && it->second == value && !unsaved_.contains(key))
    return;
  std::map<QString, QString> next = values_;
  next[key] = value;
  write(next);
  values_ = std::move(next);
  unsaved_.clear();  // the file now holds every value kept in memory
}

void PrefsStore::remove(const QString& key) {
  if (values_.find(key) == values_.end()) return;
  std::map<QString, QString> next = values_;
  next.erase(key);
  write(next);
  values_ = std::move(next);
  unsaved_.clear();
}

QStringList PrefsStore::keys() const {
  QStringList result;
  for (const auto& [key, value] : values_) result.append(key);
  return result;
}

void PrefsStore::write(const std::map<QString, QString>& values) const {
  const auto fail = [this](const QString& why) {
    throw PrefsError(QStringLiteral("The preferences could not be saved to %1: %2.").arg(filePath_, why));
  };
  const QString folder = QFileInfo(filePath_).absolutePath();
  // The application-data folder and this file are the user's own (0700 and 0600, whatever the umask).
  if (!privatefiles::ensurePrivateFolder(folder))
    fail(QStringLiteral("the folder %1 cannot be created").arg(folder));

  QJsonObject object;
  for (const auto& [key, value] : values) object.insert(key, value);
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

  // Written beside the file, flushed to the disk, then renamed over it: the old file stays whole until the
  // new one is, whatever fails (a full disk included).
  QSaveFile file(filePath_);
  if (!diskfiles::openForReplacing(file)) fail(file.errorString());
  // Set on the new file before it replaces the old one, so the content is never readable by others.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QString why;
  if (!diskfiles::writeAndCommit(file, bytes, why)) fail(why);
}

}  // namespace prefs
