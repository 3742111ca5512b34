#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/prefs/prefs_store.h"
#include "support/small_disk.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(PrefsStore, ValuesSurviveReopeningAndTheFolderIsCreated) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("nested/folder/preferences.json"));
  const QString key = QStringLiteral("active_workspace_id") + QStringLiteral("uid-ção");
  {
    auto store = prefs::PrefsStore::open(path);
    EXPECT_EQ(store->get(key), std::nullopt);
    EXPECT_FALSE(QFile::exists(path)) << "opening writes nothing";
    store->set(key, QStringLiteral("ws-1"));
    store->set(key, QStringLiteral("ws-2 «ünïcode» 🏷"));
    store->set(QStringLiteral("other"), QString());
    store->remove(QStringLiteral("never-set"));
    EXPECT_EQ(store->get(key), QStringLiteral("ws-2 «ünïcode» 🏷"));
  }
  auto reopened = prefs::PrefsStore::open(path);
  EXPECT_EQ(reopened->get(key), QStringLiteral("ws-2 «ünïcode» 🏷"));
  EXPECT_EQ(reopened->get(QStringLiteral("other")), QString()) << "an empty text is a value, not an absence";
  reopened->remove(key);
  EXPECT_EQ(prefs::PrefsStore::open(path)->keys(), QStringList{QStringLiteral("other")});
  // No temporary files left beside the store.
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("nested/folder"))).entryList(QDir::Files),
            QStringList{QStringLiteral("preferences.json")});
}

// A write that cannot reach the disk throws, and neither the file nor the values in memory change.
// (These failures do not depend on permissions, so they hold when the tests run as root.)
TEST(PrefsStore, AFailedWriteThrowsAndKeepsTheOldContent) {
  struct Case {
    const char* name;
    QString fileName;                                      // in a fresh folder, holding {"k": "old"}
    std::function<void(const QString& path)> breakFolder;  // run after opening the store
  } cases[] = {
      // QSaveFile writes "<name>.XXXXXX" first: with a 253-character name that temporary name is too long.
      {"no room for the temporary file's longer name",
       QString(248, QLatin1Char('p')) + QStringLiteral(".json"), [](const QString&) {}},
      {"the folder has become a file", QStringLiteral("preferences.json"),
       [](const QString& path) {
         const QString folder = QFileInfo(path).absolutePath();
         ASSERT_TRUE(QDir(folder).removeRecursively());
         writeAll(folder, "not a folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    const QString path = dir.filePath(QStringLiteral("sub/") + c.fileName);
    writeAll(path, R"({"k": "old"})");
    auto store = prefs::PrefsStore::open(path);
    ASSERT_EQ(store->get(QStringLiteral("k")), QStringLiteral("old"));
    c.breakFolder(path);
    const QByteArray before = readAll(path);
    try {
      store->set(QStringLiteral("k"), QStringLiteral("new"));
      ADD_FAILURE() << "set did not throw";
    } catch (const prefs::PrefsError& e) {
      EXPECT_TRUE(
          QString::fromUtf8(e.what()).startsWith(QStringLiteral("The preferences could not be saved to ")))
          << e.what();
    }
    EXPECT_THROW(store->remove(QStringLiteral("k")), prefs::PrefsError);
    EXPECT_EQ(store->get(QStringLiteral("k")), QStringLiteral("old"));
    EXPECT_EQ(readAll(path), before);
  }
}

// A disk with no room left: the new content cannot be written anywhere, so the file keeps every old byte
// (other users' last workspaces with it) and nothing is left beside it.
TEST(PrefsStore, AFullDiskKeepsTheOldFileWhole) {
  testsupport::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
  const QString path = disk.path() + QStringLiteral("/preferences.json");
  const QString ana = QStringLiteral("active_workspace_id") + QStringLiteral("uid-ana");
  const QString bia = QStringLiteral("active_workspace_id") + QStringLiteral("uid-bia");
  prefs::PrefsStore::open(path)->set(ana, QStringLiteral("ws-ana"));
  prefs::PrefsStore::open(path)->set(bia, QStringLiteral("ws-bia"));
  const QByteArray before = readAll(path);
  ASSERT_FALSE(before.isEmpty());

  disk.fill();
  auto store = prefs::PrefsStore::open(path);
  const QString longer(2000, QLatin1Char('w'));  // more than the old file, so it cannot reuse its blocks
  EXPECT_THROW(store->set(ana, longer), prefs::PrefsError);
  EXPECT_THROW(store->set(QStringLiteral("pending"), QStringLiteral("x")), prefs::PrefsError);
  EXPECT_THROW(store->remove(bia), prefs::PrefsError);
  EXPECT_EQ(readAll(path), before);
  EXPECT_EQ(store->get(ana), QStringLiteral("ws-ana"));
  EXPECT_EQ(store->get(bia), QStringLiteral("ws-bia"));
  QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
  left.removeAll(QStringLiteral(".filler"));
  EXPECT_EQ(left, QStringList{QStringLiteral("preferences.json")});

  // With room again the same store writes.
  disk.release();
  store->set(ana, QStringLiteral("ws-ana-2"));
  EXPECT_EQ(prefs::PrefsStore::open(path)->get(ana), QStringLiteral("ws-ana-2"));
  EXPECT_EQ(prefs::PrefsStore::open(path)->get(bia), QStringLiteral("ws-bia"));
}

// Setting what the file already holds writes nothing (every start sets the active workspace again); a value
// kept only in memory after a failed write is still written. Seen through a file whose writes always fail.
TEST(PrefsStore, AValueTheFileAlreadyHoldsIsNotWrittenAgain) {
  QTemporaryDir dir;
  // QSaveFile's temporary name for this one is too long: every write fails.
  const QString path = dir.filePath(QString(248, QLatin1Char('p')) + QStringLiteral(".json"));
  writeAll(path, R"({"k": "held"})");
  auto store = prefs::PrefsStore::open(path);
  EXPECT_NO_THROW(store->set(QStringLiteral("k"), QStringLiteral("held")));
  EXPECT_THROW(store->set(QStringLiteral("k"), QStringLiteral("other")), prefs::PrefsError);
  store->keepUnsaved(QStringLiteral("k"), QStringLiteral("other"));
  EXPECT_THROW(store->set(QStringLiteral("k"), QStringLiteral("other")), prefs::PrefsError)
      << "the file does not hold a value kept only in memory";
  EXPECT_EQ(readAll(path), QByteArray(R"({"k": "held"})"));
}

TEST(PrefsStore, ADamagedFileIsReportedAndLeftAlone) {
  const QByteArray damaged[] = {"{\"k\": ", "[\"k\"]", "{\"k\": 3}", "{\"k\": null}"};
  for (const QByteArray& bytes : damaged) {
    SCOPED_TRACE(bytes.toStdString());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    writeAll(path, bytes);
    try {
      prefs::PrefsStore::open(path);
      ADD_FAILURE() << "open did not throw";
    } catch (const prefs::PrefsError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("The preferences file %1 is damaged.").arg(path));
    }
    EXPECT_EQ(readAll(path), bytes);
  }
}

// The preferences and their folder are the user's own, whatever the umask; a file an older version left
// readable by others is narrowed at the next write.
TEST(PrefsStore, TheFileAndItsFolderAreTheUsersOwn) {
  const mode_t old = ::umask(0);
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("app"));
  const QString path = folder + QStringLiteral("/preferences.json");
  prefs::PrefsStore::open(path)->set(QStringLiteral("k"), QStringLiteral("v"));
  auto mode = [](const QString& p) {
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
  };
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(path), 0600u);
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther | QFileDevice::ReadGroup));
  ASSERT_EQ(mode(path), 0644u);
  prefs::PrefsStore::open(path)->set(QStringLiteral("k"), QStringLiteral("w"));
  EXPECT_EQ(mode(path), 0600u);
  ::umask(old);
}

}  // namespace
