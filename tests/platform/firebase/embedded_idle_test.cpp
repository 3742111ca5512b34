// The embedded store at rest: with a watch of its file, only the slow safety poll runs while nothing writes
// (at most ten looks a minute, against six hundred of the steady poll), and other connections' and other
// processes' commits still reach live queries, at once.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include "firestore_test_support.h"
#include "platform/firebase/embedded/document_codec.h"

namespace firestoretest {
namespace {

using namespace std::chrono_literals;
using firestore::Map;
using testsupport::run;

// Lets a minute pass in poll-sized steps; gives how many timers the store scheduled meanwhile.
std::size_t timersOverAMinute(EmbeddedEnvironment& env) {
  const std::size_t before = env.scheduler.requestedDelays().size();
  for (int i = 0; i < 600; ++i) {
    testsupport::drainEvents();
    env.scheduler.advance(EmbeddedEnvironment::kPoll);
  }
  testsupport::drainEvents();
  return env.scheduler.requestedDelays().size() - before;
}

// Writes one document the way a commit of another marvilo process does (document row and change record),
// from a child process with a connection of its own.
void writeFromAnotherProcess(const QString& file, const QString& path, const Map& data) {
  const QByteArray name = QFile::encodeName(file);
  const QByteArray blob = firestore::embedded::encodeDocument(data);
  const QByteArray docPath = path.toUtf8();
  const QByteArray id = path.section(QLatin1Char('/'), -1).toUtf8();
  const QByteArray collection = path.section(QLatin1Char('/'), 0, -2).toUtf8();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* db = nullptr;
    int ok = sqlite3_open(name.constData(), &db) == SQLITE_OK;
    sqlite3_busy_timeout(db, 5000);
    ok = ok && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_int64 seq = 0;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT max((SELECT value FROM fs_meta WHERE key = 'commit_seq'),"
                       " coalesce((SELECT max(seq) FROM fs_changes), 0)) + 1",
                       -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) seq = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO fs_documents (path, collection, id, data, version, create_time,"
                       " update_time) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0)",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, docPath.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, collection.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, id.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 4, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 5, seq);
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "INSERT INTO fs_changes (seq, path) VALUES (?1, ?2)", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, seq);
    sqlite3_bind_text(st, 2, docPath.constData(), -1, SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process could not write";
}

TEST(EmbeddedFirestoreIdle, OneConnectionWithALiveQueryLooksAtTheFileAtMostTenTimesAMinuteWhileNothingWrites) {
  EmbeddedEnvironment env{false};
  firestore::Firestore& a = env.first();
  run(a.doc("things/one").set(Map{{"n", 1}}));
  Recorder rec;
  rec.listen(a.collection("things"));
  testsupport::drainEvents();
  ASSERT_EQ(rec.events.size(), 1u);
  // A commit of its own wakes the store for a moment, then it rests again.
  run(a.doc("things/two").set(Map{{"n", 2}}));
  testsupport::drainEvents();
  EXPECT_EQ(rec.lastIds(), (QStringList{"one", "two"}));
  (void)timersOverAMinute(env);

  EXPECT_LE(timersOverAMinute(env), 10u);
  EXPECT_EQ(rec.events.size(), 2u);
}

TEST(EmbeddedFirestoreIdle, AnotherConnectionsCommitArrivesWithoutAPollAndTheStoreRestsAfterwards) {
  EmbeddedEnvironment env{true};
  firestore::Firestore& a = env.first();
  firestore::Firestore& b = env.second();
  Recorder rec;
  rec.listen(a.collection("things"));
  testsupport::drainEvents();
  (void)timersOverAMinute(env);

  run(b.doc("things/one").set(Map{{"n", 1}}));
  testsupport::drainEvents();  // no time passes: the write itself wakes the store
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.lastIds(), QStringList{"one"});

  (void)timersOverAMinute(env);
  EXPECT_LE(timersOverAMinute(env), 10u);

  run(b.doc("things/one").set(Map{{"n", 2}}));
  testsupport::drainEvents();
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events.back().docs.at(0).data.value("n"), firestore::Value(2));
}

TEST(EmbeddedFirestoreIdle, AnotherProcesssCommitReachesAnIdleLiveQuery) {
  EmbeddedEnvironment env{false};
  firestore::Firestore& a = env.first();
  run(a.doc("things/one").set(Map{{"n", 1}}));
  Recorder rec;
  rec.listen(a.collection("things"));
  testsupport::drainEvents();
  (void)timersOverAMinute(env);

  writeFromAnotherProcess(env.path(), QStringLiteral("things/two"), Map{{"n", 2}});
  // The notice may come with the commit's first frames, before the commit can be read: the polls that
  // follow a notice find it (well before the safety poll).
  for (int i = 0; i < 5 && rec.events.size() < 2; ++i) {
    testsupport::drainEvents();
    env.scheduler.advance(EmbeddedEnvironment::kPoll);
  }
  testsupport::drainEvents();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.lastIds(), (QStringList{"one", "two"}));
  (void)timersOverAMinute(env);
  EXPECT_LE(timersOverAMinute(env), 10u);
}

TEST(EmbeddedFirestoreIdle, WithoutAWatchTheStorePollsSteadilyButOnlyWhileALiveQueryRuns) {
  EmbeddedEnvironment env{false, /*watchWrites=*/false};
  firestore::Firestore& a = env.first();
  EXPECT_EQ(timersOverAMinute(env), 0u) << "no live query, no poll";
  Recorder rec;
  rec.listen(a.collection("things"));
  testsupport::drainEvents();
  EXPECT_GT(timersOverAMinute(env), 100u);
  rec.registration.remove();
  (void)timersOverAMinute(env);
  EXPECT_EQ(timersOverAMinute(env), 0u);
}

}  // namespace
}  // namespace firestoretest
