// The saved session of the cloud backend shares the application-data folder with the preferences: a write
// that meets a full disk fails and keeps the session that was saved, so the user is still signed in at the
// next start.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "platform/firebase/auth_session_file.h"
#include "support/small_disk.h"

namespace {

TEST(AuthSessionFile, AFullDiskKeepsTheSavedSessionWhole) {
  testsupport::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
  const firebaseauth::AuthSessionFile file(disk.path() + QStringLiteral("/session.json"));
  const firebaseauth::StoredSession saved{
      firebaseauth::AuthUser{QStringLiteral("uid-ana"), QStringLiteral("ana@example.com"),
                             QStringLiteral("Ana")},
      QStringLiteral("refresh-token-A"), QStringLiteral("demo-marvilo"),
      QStringLiteral("http://127.0.0.1:9")};
  file.write(saved);
  QFile before(file.path());
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray bytes = before.readAll();
  before.close();

  disk.fill();
  firebaseauth::StoredSession refreshed = saved;
  refreshed.refreshToken = QString(4000, QLatin1Char('t'));  // more than the old file's blocks
  EXPECT_THROW(file.write(refreshed), std::runtime_error);
  QFile after(file.path());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), bytes);
  EXPECT_EQ(file.read(), std::optional<firebaseauth::StoredSession>(saved));
  QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
  left.removeAll(QStringLiteral(".filler"));
  EXPECT_EQ(left, QStringList{QStringLiteral("session.json")});
}

}  // namespace
