#include "platform/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace privatefiles {

namespace {

constexpr QFileDevice::Permissions kFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                             QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

enum class Kind { File, Folder };

// Takes the group's and others' permissions away from an entry of this user that lets them in. Anything
// else stands as it is: a link, another kind of entry than asked for, another user's entry, a file its
// owner made read-only.
void narrow(const QString& path, Kind kind) {
#ifdef _WIN32
  Q_UNUSED(path);
  Q_UNUSED(kind);
#else
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) return;
  const bool rightKind = kind == Kind::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
  if (!rightKind || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  if (kind == Kind::File && (st.st_mode & S_IWUSR) == 0) return;
  ::chmod(name.constData(), st.st_mode & 07700);
#endif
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
    if (!QDir().mkdir(dir)) {
      if (!QFileInfo(dir).isDir()) return fail(error, QStringLiteral("the folder %1 cannot be created").arg(dir));
      continue;  // made meanwhile by someone else: not ours to set
    }
    // mkdir honours the umask; set the mode exactly.
    QFile::setPermissions(dir, kFolder);
  }
  if (!QFileInfo(target).isDir()) return fail(error, QStringLiteral("%1 is not a folder").arg(target));
  return true;
}

bool ensurePrivateFile(const QString& file, QString* error) {
  if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) return true;
  QFile f(file);
  // NewOnly: never truncates a file another process created meanwhile.
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFile)) {
    if (QFileInfo::exists(file)) return true;
    return fail(error, f.errorString());
  }
  f.close();
  QFile::setPermissions(file, kFile);
  return true;
}

void narrowIfPresent(const QString& path) {
  narrow(path, QFileInfo(path).isDir() ? Kind::Folder : Kind::File);
}

}  // namespace privatefiles
