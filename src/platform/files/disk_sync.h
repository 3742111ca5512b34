#pragma once

// Replacing a small file whole (QSaveFile) so that no failure leaves it empty or cut: the new content is
// written unbuffered, so a full disk fails the write itself (a buffered QSaveFile meets that error only while
// closing, and then still renames the empty file over the old one), and it is flushed to the disk before the
// rename.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace diskfiles {

// Opens `file` for such a write; false (with the file's error) when it cannot be opened.
bool openForReplacing(QSaveFile& file);
// Writes `bytes`, flushes them to the disk and renames the file over the old one. On failure the old file
// is untouched, nothing is left beside it, and `why` says what failed.
bool writeAndCommit(QSaveFile& file, const QByteArray& bytes, QString& why);

}  // namespace diskfiles
