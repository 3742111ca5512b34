#pragma once

// The per-user key-value preferences store: texts by key, kept in one JSON file in the application-data
// folder.
//
// Plain synchronous calls (the file is tiny): `get` reads from memory; `set` and `remove` write the whole
// file through at once and return only when it is on disk. Writes are atomic (a temporary file beside it,
// written, flushed to the disk, then renamed over the old one), so neither a crash nor a full disk leaves
// the file empty or cut. A failed write throws PrefsError and leaves both the file and the values in memory
// as they were.
//
// One process owns the file: another process writing the same file at the same time is not merged.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <QString>
#include <QStringList>

namespace prefs {

class PrefsError : public std::runtime_error {
 public:
  explicit PrefsError(const QString& sentence);
};

class PrefsStore {
 public:
  // Reads `filePath`; a missing file is an empty store (the file and its folder are created on the first
  // write). Throws PrefsError when the file exists but cannot be read or does not hold a JSON object of
  // texts; the file is then left untouched.
  static std::shared_ptr<PrefsStore> open(const QString& filePath);
  // Like `open`, but a file that cannot be read or understood never stops the application: it is renamed
  // beside itself (".ilegivel-" and the time) and an empty store takes its place; when even the rename
  // fails, the empty store lives in memory only. `notice()` then says so.
  static std::shared_ptr<PrefsStore> openOrSetAside(const QString& filePath);

  std::optional<QString> get(const QString& key) const;
  // Writes the file with `key` set to `value`; throws PrefsError when the write fails. A value the file
  // already holds writes nothing.
  void set(const QString& key, const QString& value);
  // Writes the file without `key`; a key that is not there writes nothing. Throws PrefsError on failure.
  void remove(const QString& key);

  // Keeps `key` = `value` in memory after `set` failed to write it, so that this run goes on with it, and
  // says so in `notice()`.
  void keepUnsaved(const QString& key, const QString& value);

  // A sentence for the user when the file was set aside or could not be written; none otherwise.
  const std::optional<QString>& notice() const { return notice_; }

  QStringList keys() const;
  const QString& filePath() const { return filePath_; }

 private:
  PrefsStore(QString filePath, std::map<QString, QString> values);
  void write(const std::map<QString, QString>& values) const;

  QString filePath_;
  std::map<QString, QString> values_;
  std::set<QString> unsaved_;  // keys whose value in memory the file does not hold (keepUnsaved)
  std::optional<QString> notice_;
};

}  // namespace prefs
