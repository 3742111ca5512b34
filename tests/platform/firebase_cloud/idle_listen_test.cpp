// A live query left idle on the emulator keeps its connection. The store pings a quiet connection to find out
// whether it is dead; a server that is pinged more often than it allows answers GOAWAY "too_many_pings" and
// drops the connection with every stream on it. gRPC reports that answer in its log, which the test reads.
#include <gtest/gtest.h>

#include <grpc/support/log.h>

#include <atomic>
#include <cstring>

#include "cloud_environment.h"

namespace {

std::atomic<int> tooManyPings{0};

void watchGrpcLog(gpr_log_func_args* args) {
  if (args->message && std::strstr(args->message, "too_many_pings")) ++tooManyPings;
  std::fprintf(stderr, "grpc: %s\n", args->message ? args->message : "");
}

TEST(IdleListen, AQuietLiveQueryIsNeverToldThatItPingsTooOften) {
  // Long enough for three pings at the interval the store once used (30 s), which the emulator refused.
  const int seconds = qEnvironmentVariableIsSet("MARVILO_IDLE_LISTEN_SECONDS")
                          ? qEnvironmentVariableIntValue("MARVILO_IDLE_LISTEN_SECONDS")
                          : 150;
  gpr_set_log_function(watchGrpcLog);  // for the rest of this program, which runs this test alone
  firestoretest::CloudEnvironment env(QStringLiteral("idle"));
  int snapshots = 0;
  std::optional<QString> failure;
  firestore::ListenerRegistration listening = env.first().collection(QStringLiteral("quiet")).addSnapshotListener(
      [&](const firestore::QuerySnapshot&) { ++snapshots; },
      [&](const firestore::FirestoreException& e) { failure = e.message(); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return snapshots > 0; }, std::chrono::seconds(15)));
  testsupport::waitUntil([] { return false; }, std::chrono::seconds(seconds));

  // Still listening: a write from the other client arrives.
  testsupport::run(env.second().collection(QStringLiteral("quiet")).doc(QStringLiteral("d")).set(
      firestore::Map{{"n", 1}}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return snapshots > 1; }, std::chrono::seconds(15)));
  EXPECT_FALSE(failure) << failure->toStdString();
  EXPECT_EQ(tooManyPings.load(), 0) << "the server answered GOAWAY too_many_pings";
}

}  // namespace
