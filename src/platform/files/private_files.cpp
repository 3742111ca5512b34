#include "platform/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace privatefiles {

namespace {

constexpr QFileDevice::Permissions kFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                             QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// Narrows an existing entry that lets others in; a file or folder of another owner is left alone.
void narrow(const QString& path, QFileDevice::Permissions wanted) {
  const QFileInfo info(path);
  if (!info.exists() || info.isSymLink()) return;
  if (info.permissions() & kOthers) QFile::setPermissions(path, wanted);
}

}  // namespace

bool ensurePrivateFolder(const QString& folder, QString* error) {
  const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QStringList missing;
  for (QString at = target; !QFileInfo::exists(at);) {
    missing.prepend(at);
    const QString up = QFileInfo(at).absolutePath();
    if (up == at) break;
    at = up;
  }
  for (const QString& dir : missing) {
    if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir())
      return fail(error, QStringLiteral("the folder %1 cannot be created").arg(dir));
    // mkdir honours the umask; set the mode exactly.
    QFile::setPermissions(dir, kFolder);
  }
  if (!QFileInfo(target).isDir()) return fail(error, QStringLiteral("%1 is not a folder").arg(target));
  narrow(target, kFolder);
  return true;
}

bool ensurePrivateFile(const QString& file, QString* error) {
  if (!QFileInfo::exists(file)) {
    QFile f(file);
    // NewOnly: never truncates a file another process created meanwhile.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFile) && !QFileInfo::exists(file))
      return fail(error, f.errorString());
    f.close();
    QFile::setPermissions(file, kFile);
    return true;
  }
  narrow(file, kFile);
  return true;
}

void narrowIfPresent(const QString& file) { narrow(file, kFile); }

}  // namespace privatefiles
