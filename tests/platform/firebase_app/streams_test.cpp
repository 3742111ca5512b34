/*
 * Checks that live queries and the sign-in state reach their subscribers as streams, against an
 * embedded backend on a temporary file. Each test subscribes, waits for the first result, makes a
 * change and waits for the second, because results are delivered through the event loop. Waiting
 * for the first result before changing anything keeps the two apart, so the exact sequence can be
 * compared.
 */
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
  // The document just added matches the query, so draining the events gives a stray delivery its
  // chance to show before the count is checked.
  testsupport::drainEvents();
  EXPECT_EQ(sizes.size(), 2u);
}

// One save reaches each kind of subscriber once, as one result holding the saved document with its new
// data and every other document as it was; the result is handed on, not kept or copied by the way.
TEST(FirebaseStreams, ASavedDocumentArrivesOnceAndRight) {
  QTemporaryDir dir;
  auto app = openApp(dir);
  auto& fs = app->firestore();
  for (const char* id : {"a", "b", "c"})
    testsupport::run(fs.collection("fichelas")
                         .doc(QString::fromLatin1(id))
                         .set(firestore::Map{{"workspace_id", "w1"},
                                             {"nome", QStringLiteral("nome %1").arg(QLatin1String(id))}}));
  auto query = fs.collection("fichelas").where("workspace_id", "w1").orderBy("nome");
  // Turns each document into "id=nome", so that one comparison covers which documents arrived,
  // their order and their data.
  auto names = [](const firestore::QuerySnapshot& s) {
    QStringList out;
    for (const auto& d : s.docs)
      out << d.id + QLatin1Char('=') + d.data.value(QStringLiteral("nome")).asString();
    return out;
  };

  std::vector<QStringList> plain;
  std::vector<QStringList> mapped;
  auto sub = firestore::snapshots(query).listen(
      [&](const firestore::QuerySnapshot& s) { plain.push_back(names(s)); });
  auto mappedSub =
      firestore::mapSnapshotsInOrder<QStringList>(
          query, [&](firestore::QuerySnapshot s) -> QCoro::Task<QStringList> { co_return names(s); })
          .listen([&](const QStringList& n) { mapped.push_back(n); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return plain.size() == 1 && mapped.size() == 1; }));

  // "a primeira" sorts before "nome a", so b moves from the middle to the front: the result has to
  // be reordered as well as changed.
  testsupport::run(fs.collection("fichelas").doc("b").update(firestore::Map{{"nome", "a primeira"}}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return plain.size() == 2 && mapped.size() == 2; }));
  // The wait ends as soon as both have two results; a duplicate delivery would come after that,
  // and the comparison of whole lists would then show it.
  testsupport::drainEvents();
  const QStringList expected{"b=a primeira", "a=nome a", "c=nome c"};
  EXPECT_EQ(plain, (std::vector<QStringList>{{"a=nome a", "b=nome b", "c=nome c"}, expected}));
  EXPECT_EQ(mapped, plain);
}

TEST(FirebaseStreams, AuthStateStreamGivesTheCurrentStateFirst) {
  QTemporaryDir dir;
  auto app = openApp(dir);
  (void)testsupport::run(app->auth().createUserWithEmailAndPassword("a@b.com", "segredo123"));

  std::vector<std::optional<QString>> seen;
  // The user signed up before this subscription, so the first event has to be the present state
  // and not a change seen live.
  auto sub = firebaseauth::authStateChanges(app->auth()).listen([&](const firebaseauth::AuthState& s) {
    // Signed out is kept as nullopt and a user without an address as an empty string, so the two
    // stay distinct.
    seen.push_back(s ? std::optional<QString>(s->email.value_or(QString())) : std::nullopt);
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 1; }));
  testsupport::run(app->auth().signOut());
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::optional<QString>>{QString("a@b.com"), std::nullopt}));
}

}  // namespace
