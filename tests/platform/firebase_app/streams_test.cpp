#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/cells/cells.h"
#include "platform/firebase/firebase_app.h"
#include "platform/firebase/streams.h"
#include "support/test_support.h"

namespace {

std::shared_ptr<firebase::FirebaseApp> openApp(const QTemporaryDir& dir) {
  firebase::EmbeddedSettings s;
  s.databasePath = dir.filePath(QStringLiteral("marvilo.db"));
  s.hashLimits = firebaseauth::PasswordHashLimits::minimum();
  return testsupport::run(firebase::FirebaseApp::openEmbedded(s));
}

TEST(FirebaseStreams, LiveQueryFeedsAStreamCellAndStopsOnCancel) {
  QTemporaryDir dir;
  auto app = openApp(dir);
  auto query = app->firestore().collection("impressoras").where("workspace_id", "w1");

  std::vector<std::size_t> sizes;
  auto sub = firestore::snapshots(query).listen(
      [&](const firestore::QuerySnapshot& s) { sizes.push_back(s.size()); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return sizes.size() == 1; }));
  testsupport::run(app->firestore().collection("impressoras").add(firestore::Map{{"workspace_id", "w1"}}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return sizes.size() == 2; }));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1}));

  sub.cancel();
  testsupport::run(app->firestore().collection("impressoras").add(firestore::Map{{"workspace_id", "w1"}}));
  testsupport::drainEvents();
  EXPECT_EQ(sizes.size(), 2u);
}

TEST(FirebaseStreams, AuthStateStreamGivesTheCurrentStateFirst) {
  QTemporaryDir dir;
  auto app = openApp(dir);
  (void)testsupport::run(app->auth().createUserWithEmailAndPassword("a@b.com", "segredo123"));

  std::vector<std::optional<QString>> seen;
  auto sub = firebaseauth::authStateChanges(app->auth()).listen([&](const firebaseauth::AuthState& s) {
    seen.push_back(s ? std::optional<QString>(s->email.value_or(QString())) : std::nullopt);
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 1; }));
  testsupport::run(app->auth().signOut());
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::optional<QString>>{QString("a@b.com"), std::nullopt}));
}

}  // namespace
