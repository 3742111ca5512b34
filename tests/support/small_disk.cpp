/*
 * Mounts a size-limited tmpfs on a fresh temporary folder and detaches it on destruction. The
 * constructor reports failure through state instead of throwing: whyNot_ gets the reason and
 * mounted_ stays false, after which the destructor and setReadOnly make no mount calls. Filling
 * works through one filler file, which is deleted to give the room back.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QFile>

namespace testsupport {

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString fillerPath(const QString& folder) { return folder + QStringLiteral("/.filler"); }

}  // namespace

SmallDisk::SmallDisk(qint64 bytes) : bytes_(bytes) {
  if (!folder_.isValid()) {
    whyNot_ = QStringLiteral("no temporary folder");
    return;
  }
  const QByteArray target = QFile::encodeName(folder_.path());
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
  if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0) {
    whyNot_ = QStringLiteral("mounting a tmpfs failed: %1").arg(errnoText());
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // This runs before folder_ is destroyed, so the temporary folder is removed as a plain
  // directory; MNT_DETACH lets the unmount go ahead even while a file on it is open.
  if (mounted_) ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill() {
  QFile filler(fillerPath(path()));
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QByteArray block(4096, 'x');
  // QFile buffers writes, so a full disk may show only in the flush.
  while (filler.write(block) == block.size() && filler.flush()) {
  }
  // The last few bytes, one at a time.
  const QByteArray byte(1, 'x');
  while (filler.write(byte) == 1 && filler.flush()) {
  }
}

void SmallDisk::release() { QFile::remove(fillerPath(path())); }

bool SmallDisk::setReadOnly(bool readOnly) {
  if (!mounted_) return false;
  const QByteArray target = QFile::encodeName(folder_.path());
  const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  const QByteArray options = "size=" + QByteArray::number(bytes_) + ",mode=0700";
  return ::mount("tmpfs", target.constData(), "tmpfs", flags, options.constData()) == 0;
}

}  // namespace testsupport
