/*
 * Writes new content to QSaveFile's temporary file, syncs it and only then renames it over the
 * target, stopping at the first step that fails.
 */
#include "platform/files/disk_sync.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace diskfiles {

namespace {

bool syncToDisk(int handle) {
#ifdef _WIN32
  return ::_commit(handle) == 0;
#else
  return ::fsync(handle) == 0;
#endif
}

}  // namespace

bool openForReplacing(QSaveFile& file) { return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

bool writeAndCommit(QSaveFile& file, const QByteArray& bytes, QString& why) {
  // A short count is a failure too, as is the -1 of an error.
  if (file.write(bytes) != bytes.size()) {
    why = file.errorString();
    file.cancelWriting();
    return false;
  }
  // The sync sees only bytes that have left Qt's buffer, hence the unbuffered open; it must
  // precede commit(), which closes the handle.
  if (!syncToDisk(file.handle())) {
    // Read errno before cancelWriting(), whose own system calls may overwrite it.
    why = QString::fromLocal8Bit(std::strerror(errno));
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    why = file.errorString();
    return false;
  }
  return true;
}

}  // namespace diskfiles
