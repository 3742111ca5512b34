#pragma once

// Tells the embedded store when another connection may have written its database file, so that it looks
// for other clients' commits only then instead of on a steady timer. A commit in WAL mode appends frames to
// the "-wal" file beside the database; the watch follows that file (inotify on Linux). Where the system
// gives no such notice (or the file is not there yet) the watch does not start, and the store falls back to polling.
#include <functional>
#include <memory>

#include <QString>

class QSocketNotifier;

namespace firestore::embedded {

class WriteWatch {
 public:
  // `onWrite` runs on the thread that created the watch, once for each batch of notices.
  WriteWatch(QString databasePath, std::function<void()> onWrite);
  ~WriteWatch();
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  // Starts (or starts again, after the file was replaced) following the file; false when it cannot be
  // followed now (no notices on this system, the file is missing, the system's watches are used up).
  bool ensure();
  bool active() const;

 private:
  void readNotices();

  QString walPath_;
  std::function<void()> onWrite_;
  int fd_ = -1;     // the inotify instance
  int watch_ = -1;  // its watch of the file
  unsigned long long inode_ = 0;  // of the file watched
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace firestore::embedded
