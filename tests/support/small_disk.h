#pragma once

// A small filesystem of its own for one test: a tmpfs of a given size mounted on a fresh folder, which the
// test can fill to the last byte or turn read-only, and which is unmounted at the end. Mounting needs the
// right to mount (root in the build container); `mounted()` says whether it worked, and `whyNot()` why not.
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const QString& whyNot() const { return whyNot_; }
  QString path() const { return folder_.path(); }

  // Takes every byte that is left with one file, so that the next write finds no room.
  void fill();
  // Removes what `fill` took.
  void release();
  // Mounts the same filesystem again, read-only (true) or writable (false).
  bool setReadOnly(bool readOnly);

 private:
  QTemporaryDir folder_;
  bool mounted_ = false;
  QString whyNot_;
  qint64 bytes_;
};

}  // namespace testsupport
