#include "platform/firebase/embedded/write_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

namespace firestore::embedded {

WriteWatch::WriteWatch(QString databasePath, std::function<void()> onWrite)
    : walPath_(std::move(databasePath) + QStringLiteral("-wal")), onWrite_(std::move(onWrite)) {}

WriteWatch::~WriteWatch() = default;

bool WriteWatch::active() const { return watcher_ && watcher_->files().contains(walPath_); }

bool WriteWatch::ensure() {
#if defined(Q_OS_LINUX)
  if (active()) return true;
  if (!QFileInfo::exists(walPath_)) return false;
  if (!watcher_) {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // The notice for a file that was removed drops it from the watch; ensure() adds it again.
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(),
                     [this](const QString&) { onWrite_(); });
  }
  return watcher_->addPath(walPath_) && active();
#else
  // Elsewhere a notice of a file's change may wait until its writer closes it: the store polls instead.
  return false;
#endif
}

}  // namespace firestore::embedded
