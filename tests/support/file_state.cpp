/*
 * Describes a folder tree as sorted text that can be compared before and after a step, and runs a
 * step under another effective user.
 */
#include "support/file_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

std::string folderState(const QString& folder, bool withFolderItself) {
  QMap<QString, QString> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  QStringList paths;
  if (withFolderItself) paths << folder;
  while (it.hasNext()) paths << it.next();
  // An entry that lstat cannot read is left out. lstat doesn't follow links, so a symbolic link is
  // listed with its own mode and owner and gets no hash.
  for (const QString& path : paths) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
    if (path.endsWith(QLatin1String("-shm")) || (path.endsWith(QLatin1String("-wal")) && st.st_size == 0))
      continue;
    // Only the permission bits are kept, in octal: 0100644 gives "mode 644".
    QString entry = QStringLiteral("mode %1 owner %2").arg(st.st_mode & 07777, 0, 8).arg(st.st_uid);
    QFile f(path);
    if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
      entry += QLatin1Char(' ') +
               QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    out.insert(path, entry);
  }
  // QMap iterates in key order, so the text doesn't depend on the order in which the directory was
  // read.
  QStringList lines;
  for (auto e = out.cbegin(); e != out.cend(); ++e) lines << e.key() + QStringLiteral(": ") + e.value();
  return lines.join(QLatin1Char('\n')).toStdString();
}

bool asAnotherUser(const QString& folder, const std::function<void()>& work) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) {
    work();
    return true;
  }
  if (::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) != 0) return false;
  // The group goes first, because changing it needs the root user that seteuid gives up. The way
  // back is the reverse for the same reason.
  if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) return false;
  work();
  const bool back = ::seteuid(0) == 0 && ::setegid(0) == 0;
  EXPECT_TRUE(back);
  return back;
}

}  // namespace testsupport
