#include "platform/firebase/embedded/write_watch.h"

#include <QFile>
#include <QSocketNotifier>

#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#endif

namespace firestore::embedded {

WriteWatch::WriteWatch(QString databasePath, std::function<void()> onWrite)
    : walPath_(std::move(databasePath) + QStringLiteral("-wal")), onWrite_(std::move(onWrite)) {}

WriteWatch::~WriteWatch() {
  notifier_.reset();
#if defined(Q_OS_LINUX)
  if (fd_ >= 0) ::close(fd_);
#endif
}

bool WriteWatch::active() const { return watch_ >= 0; }

bool WriteWatch::ensure() {
#if defined(Q_OS_LINUX)
  if (watch_ >= 0) return true;
  if (fd_ < 0) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readNotices(); });
  }
  // Appended frames, the file cut back, and the file going away (then it is watched again once it is back).
  const QByteArray name = QFile::encodeName(walPath_);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) return false;
  watch_ = inotify_add_watch(fd_, name.constData(), IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
  inode_ = info.st_ino;
  return watch_ >= 0;
#else
  // Elsewhere a notice of a file's change may wait until its writer closes it: the store polls instead.
  return false;
#endif
}

void WriteWatch::readNotices() {
#if defined(Q_OS_LINUX)
  bool any = false;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->wd == watch_) {
        any = true;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          if (!(event->mask & IN_IGNORED)) inotify_rm_watch(fd_, watch_);
          watch_ = -1;  // ensure() watches the file again
        }
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A file unlinked while others still hold it open gives no IN_DELETE_SELF yet, only IN_ATTRIB (its link
  // count): the name now leads to another file, or to none, and the watch must follow the name.
  if (any && watch_ >= 0) {
    struct stat info {};
    const int r = ::stat(QFile::encodeName(walPath_).constData(), &info);
    if (r != 0 || info.st_ino != inode_) {
      inotify_rm_watch(fd_, watch_);
      watch_ = -1;
    }
  }
  if (any) onWrite_();
#endif
}

}  // namespace firestore::embedded
