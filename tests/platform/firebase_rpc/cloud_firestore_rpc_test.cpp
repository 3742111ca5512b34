// The cloud store against a scripted Firestore server, for the roads the emulator never takes: the headers
// of every call, a refused token and its forced refresh, each gRPC status as the caller sees it, a server
// that never answers, a store closed under a waiting caller, plain writes answered ABORTED, and a Listen
// stream played message by message (deltas, removals, existence filters, a stream that breaks and resumes).
#include <gtest/gtest.h>

#include "fake_firestore_server.h"
#include "platform/firebase/cloud/cloud_firestore.h"
#include "platform/firebase/firestore_test_support.h"

namespace firestoretest {

namespace {

using firestore::CloudFirestore;
using firestore::Map;
using Session = FakeFirestoreServer::ListenSession;
using testsupport::run;

constexpr char kProject[] = "demo-scripted";
// Prefix of the full document names the scripted server sends. It ends in a slash so that a
// relative path such as "a/x" can be appended directly.
const std::string kDocs = "projects/demo-scripted/databases/(default)/documents/";

// Hands out "token-1", and "token-2" once asked to refresh; records each request.
class CountingTokens final : public firebase::IdTokenSource {
 public:
  // The flag is recorded before the token is built, and a forced refresh raises the generation for
  // good. Requests of false, true, false therefore give "token-1", "token-2", "token-2".
  QCoro::Task<QString> idToken(bool forceRefresh) override {
    requests.push_back(forceRefresh);
    if (forceRefresh) ++generation;
    QString token = QStringLiteral("token-%1").arg(generation);
    co_return token;
  }
  // One entry per request, true for a forced refresh. Tests compare the whole vector, which pins
  // the number of requests as well as their order.
  std::vector<bool> requests;
  // Clearing requests leaves this as it is, so token numbers keep counting up through a test.
  int generation = 1;
};

// The token source is borrowed and has to outlive the store; null stands for nobody signed in.
// Tests that need a call to time out pass their own shorter callTimeout.
std::unique_ptr<CloudFirestore> storeOn(const FakeFirestoreServer& server, firebase::IdTokenSource* tokens,
                                        std::chrono::milliseconds callTimeout = std::chrono::seconds(10)) {
  firestore::CloudOptions o;
  o.host = server.address();
  o.emulator = true;
  o.projectId = QString::fromLatin1(kProject);
  o.tokens = tokens;
  o.callTimeout = callTimeout;
  // Keeps the pauses between attempts small, so tests that provoke several retries in a row still
  // finish within their waits.
  o.retryBase = std::chrono::milliseconds(5);
  return CloudFirestore::create(o);
}

TEST(CloudStoreRpc, EveryCallCarriesTheTokenTheResourcePrefixAndTheRoutingParameter) {
  // Locals are destroyed in reverse order, so the store goes first, while the server and the token
  // source it points at still exist. Keep this order of declaration.
  FakeFirestoreServer server;
  CountingTokens tokens;
  auto store = storeOn(server, &tokens);
  run(store->doc("a/b").get());
  run(store->doc("a/b").set(Map{{"n", 1}}));
  run(store->collection("a").where("n", 1).get());
  // A coroutine lambda reads its captures through the closure object. Being a named local, the
  // closure outlives the transaction that run() waits for.
  auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    co_await tx.get(store->doc("a/b"));
    tx.set(store->doc("a/b"), Map{{"n", 2}});
  };
  run(store->runTransaction(fn));
  Recorder rec;
  rec.listen(store->collection("a"));
  // Getting hold of the stream before calls() is read makes sure that the Listen call is already
  // in the copied list.
  ASSERT_TRUE(server.listen(0));

  // In order: the read, the write, the query, the transaction's read and commit, and the live
  // query. The size check below has to be an ASSERT, since the loop and calls[4] index by
  // position.
  const std::vector<std::string> methods = {"BatchGetDocuments", "Commit", "RunQuery",
                                            "BatchGetDocuments", "Commit", "Listen"};
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), methods.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].method, methods[i]);
    EXPECT_EQ(calls[i].header("authorization"), "Bearer token-1") << methods[i];
    EXPECT_EQ(calls[i].header("google-cloud-resource-prefix"), "projects/demo-scripted/databases/(default)");
    // The same database name as in the prefix header, but percent-encoded: "/" becomes %2F and the
    // parentheses become %28 and %29.
    EXPECT_EQ(calls[i].header("x-goog-request-params"),
              "database=projects%2Fdemo-scripted%2Fdatabases%2F%28default%29");
  }
  // The transaction's commit holds the read's precondition.
  EXPECT_NE(calls[4].request.find("current_document { exists: false }"), std::string::npos)
      << calls[4].request;

  // Nobody signed in: no authorization header at all.
  rec.registration.remove();
  auto anonymous = storeOn(server, nullptr);
  run(anonymous->doc("a/b").get());
  // Counting the entries tells a header that is absent from one that is sent with an empty value.
  EXPECT_EQ(server.calls().back().headers.count("authorization"), 0u);
}

TEST(CloudStoreRpc, UnauthenticatedAsksForAFreshTokenOnceAndSendsTheCallAgain) {
  FakeFirestoreServer server;
  CountingTokens tokens;
  auto store = storeOn(server, &tokens);

  // Only one refusal is queued, so the repeated call gets the server's ordinary answer, here a
  // document that does not exist. Had the refusal reached the caller, get() would have thrown.
  server.queue("BatchGetDocuments", grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "expired"));
  EXPECT_FALSE(run(store->doc("a/b").get()).exists);
  EXPECT_EQ(tokens.requests, (std::vector<bool>{false, true}));
  EXPECT_EQ(server.calls().back().header("authorization"), "Bearer token-2");

  // Refused again after the refresh: the caller gets "unauthenticated", and the token is refreshed once.
  tokens.requests.clear();
  // Two refusals, one for the first attempt with token-2 and one for the repetition with token-3.
  // A store that went on refreshing would succeed at the third attempt and fail the checks below.
  server.queue("Commit", grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "revoked"), 2);
  const Outcome o = outcome(store->doc("a/b").set(Map{{"n", 1}}));
  EXPECT_EQ(o.code, "unauthenticated");
  EXPECT_EQ(o.message, "revoked");
  EXPECT_EQ(tokens.requests, (std::vector<bool>{false, true}));

  // A live query whose stream is refused opens it again with a fresh token, without an error event.
  Recorder rec;
  rec.listen(store->collection("a"));
  auto first = server.listen(0);
  ASSERT_TRUE(first);
  first->end(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "expired"));
  auto second = server.listen(1);
  ASSERT_TRUE(second);
  // The generation has counted on through the test: the read's refresh gave token-2, the refused
  // write's gave token-3, which opened the first stream, and this refresh gives token-4.
  EXPECT_EQ(server.calls().back().header("authorization"), "Bearer token-4");
  EXPECT_TRUE(rec.errors.empty());
}

TEST(CloudStoreRpc, GrpcStatusesReachCallersWithFirestoresCodesAndTheServersMessage) {
  FakeFirestoreServer server;
  // Without a token source there is no refresh to try, so the UNAUTHENTICATED case below reaches
  // the caller after a single answer like the others.
  auto store = storeOn(server, nullptr);
  // ABORTED is left out here; the test of plain writes below covers it, as the store sends those
  // again before it reports the code.
  const std::vector<std::pair<grpc::StatusCode, const char*>> cases = {
      {grpc::StatusCode::CANCELLED, "cancelled"},
      {grpc::StatusCode::UNKNOWN, "unknown"},
      {grpc::StatusCode::INVALID_ARGUMENT, "invalid-argument"},
      {grpc::StatusCode::DEADLINE_EXCEEDED, "deadline-exceeded"},
      {grpc::StatusCode::NOT_FOUND, "not-found"},
      {grpc::StatusCode::ALREADY_EXISTS, "already-exists"},
      {grpc::StatusCode::PERMISSION_DENIED, "permission-denied"},
      {grpc::StatusCode::RESOURCE_EXHAUSTED, "resource-exhausted"},
      {grpc::StatusCode::FAILED_PRECONDITION, "failed-precondition"},
      {grpc::StatusCode::OUT_OF_RANGE, "out-of-range"},
      {grpc::StatusCode::UNIMPLEMENTED, "unimplemented"},
      {grpc::StatusCode::INTERNAL, "internal"},
      {grpc::StatusCode::UNAVAILABLE, "unavailable"},
      {grpc::StatusCode::DATA_LOSS, "data-loss"},
      {grpc::StatusCode::UNAUTHENTICATED, "unauthenticated"},
  };
  for (const auto& [status, code] : cases) {
    // Just one answer is queued for each case. If the store repeated a read after one of these
    // statuses, the second attempt would succeed and the code check would fail.
    server.queue("BatchGetDocuments", grpc::Status(status, std::string("told: ") + code));
    const Outcome o = outcome(store->doc("a/b").get());
    EXPECT_TRUE(o.firestoreError) << code;
    EXPECT_EQ(o.code, code);
    EXPECT_EQ(o.message, QStringLiteral("told: %1").arg(QLatin1String(code)));
  }
  // A status without a message still gets one.
  server.queue("RunQuery", grpc::Status(grpc::StatusCode::UNAVAILABLE, ""));
  const Outcome o = outcome(store->collection("a").get());
  EXPECT_EQ(o.code, "unavailable");
  EXPECT_FALSE(o.message.isEmpty());
}

TEST(CloudStoreRpc, NoCallWaitsLongerThanItsDeadlineAndClosingTheStoreEndsWaitingCalls) {
  FakeFirestoreServer server;
  auto store = storeOn(server, nullptr, std::chrono::milliseconds(400));
  // An empty optional makes the server take the call and leave it unanswered, so the status has to
  // come from the client's own 400 ms deadline.
  server.queue("BatchGetDocuments", std::nullopt);
  EXPECT_EQ(outcome(store->doc("a/b").get()).code, "deadline-exceeded");
  server.queue("Commit", std::nullopt);
  EXPECT_EQ(outcome(store->doc("a/b").set(Map{{"n", 1}})).code, "deadline-exceeded");

  // A server that is not there at all.
  FakeFirestoreServer* gone = new FakeFirestoreServer;
  // The options are filled in by hand because storeOn takes a running server, and this one must be
  // gone before the store is created.
  firestore::CloudOptions o;
  o.host = gone->address();
  o.emulator = true;
  o.projectId = QString::fromLatin1(kProject);
  // The address is read above while the server still exists. From here on nothing listens there,
  // so the call must fail as "unavailable" instead of running into its deadline.
  delete gone;
  auto nowhere = CloudFirestore::create(o);
  EXPECT_EQ(outcome(nowhere->doc("a/b").get()).code, "unavailable");

  // The store goes away while a call waits: the caller resumes with "cancelled".
  auto patient = storeOn(server, nullptr);
  server.queue("RunQuery", std::nullopt);
  auto pending = catchOutcome(patient->collection("a").get());
  // Without this wait the store could be closed before the call is on its way, and the test would
  // not show what happens to a caller that is already waiting for the server.
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.callCount("RunQuery") == 1; }));
  // This store has the default timeout of 10 s, not 400 ms, so the outcome comes from closing it
  // and not from a deadline that passed first.
  patient.reset();
  EXPECT_EQ(run(std::move(pending)).code, "cancelled");
}

TEST(CloudStoreRpc, APlainWriteAnsweredAbortedIsSentAgainAFewTimes) {
  FakeFirestoreServer server;
  auto store = storeOn(server, nullptr);
  // Two refusals and then the ordinary answer: the write succeeds at the third attempt, hence
  // three Commit calls.
  server.queue("Commit", grpc::Status(grpc::StatusCode::ABORTED, "Transaction lock timeout."), 2);
  EXPECT_TRUE(outcome(store->doc("a/b").set(Map{{"n", 1}})).ok);
  EXPECT_EQ(server.callCount("Commit"), 3);

  // The refusals queued here must be no fewer than kMaxTransactionAttempts; otherwise a later
  // attempt would get the ordinary answer and the write would succeed.
  server.queue("Commit", grpc::Status(grpc::StatusCode::ABORTED, "Transaction lock timeout."), 5);
  const Outcome o = outcome(store->doc("a/b").set(Map{{"n", 2}}));
  EXPECT_EQ(o.code, "aborted");
  // callCount runs over the whole life of the server, so the three calls of the first write are
  // added.
  EXPECT_EQ(server.callCount("Commit"), 3 + firestore::Firestore::kMaxTransactionAttempts);
}

// ---- Listen

struct ListenFixture {
  // The order of the members matters: the store's initializer uses the server, and destruction in
  // reverse order ends the recorder first, then the store, then the server.
  FakeFirestoreServer server;
  std::unique_ptr<CloudFirestore> store = storeOn(server, nullptr);
  Recorder rec;
  // The first stream only. Tests in which the client listens again fetch the later streams from
  // the server by index.
  std::shared_ptr<Session> session;

  // Returns once the client's first request has arrived, so a test may read requests() and answer
  // at once. ASSERT_TRUE returns from the function it stands in, which is why this one is void.
  void start(const firestore::Query& q) {
    rec.listen(q);
    session = server.listen(0);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->waitForRequests(1));
  }
  // Lets the client take in what the server sent.
  void settle() {
    // The condition never holds, so the full 150 ms pass. Tests use this to show that nothing
    // arrived, which leaves no condition to wait for.
    testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(150));
  }
  // n counts the events since the listener began, not new ones: after a first list,
  // waitForEvents(2) waits for the second. An error also ends the wait with true, so that a failed
  // listener does not use up the whole timeout; callers check the events or errors afterwards.
  bool waitForEvents(std::size_t n) {
    return testsupport::waitUntil([&] { return rec.events.size() >= n || !rec.errors.empty(); });
  }
};

TEST(CloudStoreListen, ChangesAndRemovalsBuildTheListWhichComesOnlyAtConsistentPointsAndOnlyWhenItChanged) {
  ListenFixture f;
  // Descending order with x = 1 sent before y = 2 makes the expected list y, x. It differs from
  // the order of arrival, so it proves that the client sorts.
  f.start(f.store->collection("a").orderBy("n", firestore::Direction::Descending));
  const v1::ListenRequest add = f.session->requests().at(0);
  // The scripted messages name target 1, so the client has to choose this id for its query.
  EXPECT_EQ(add.add_target().target_id(), 1);
  // The query's parent is the documents root without the slash that kDocs ends in.
  EXPECT_EQ(add.add_target().query().parent(), kDocs.substr(0, kDocs.size() - 1));
  EXPECT_TRUE(add.add_target().resume_token().empty());

  f.session->send(Session::targetChange(v1::TargetChange::ADD, {1}));
  f.session->send(Session::documentChange(kDocs + "a/x", 1, {1}));
  f.session->send(Session::documentChange(kDocs + "a/y", 2, {1}));
  // CURRENT carries a token but is not yet a consistent point; the list may come out only after
  // the message sent by consistent() below.
  f.session->send(Session::targetChange(v1::TargetChange::CURRENT, {1}, "r1"));
  f.settle();
  EXPECT_TRUE(f.rec.events.empty()) << "published before a consistent point";
  f.session->send(Session::consistent("r2"));
  ASSERT_TRUE(f.waitForEvents(1));
  EXPECT_EQ(f.rec.lastIds(), (QStringList{"y", "x"}));

  struct Step {
    const char* name;
    std::vector<v1::ListenResponse> messages;
    std::optional<QStringList> ids;  // the list delivered; none: no event
  };
  // Deleted means that the document is gone, removed (below) that it no longer matches the query.
  // They are different messages, but both must take the document off the list.
  auto deleted = [](const std::string& name) {
    v1::ListenResponse r;
    r.mutable_document_delete()->set_document(kDocs + name);
    r.mutable_document_delete()->add_removed_target_ids(1);
    return r;
  };
  auto removed = [](const std::string& name) {
    v1::ListenResponse r;
    r.mutable_document_remove()->set_document(kDocs + name);
    r.mutable_document_remove()->add_removed_target_ids(1);
    return r;
  };
  // Each step starts from the list the one before left, so their order matters. From x = 1, y = 2:
  // z = 3 gives z, y, x; x = 9 gives x, z, y; deleting z and removing y leaves x; taking x off the
  // target leaves an empty list. The last step passes two consistent points and expects a single
  // event.
  const std::vector<Step> steps = {
      {"a new document",
       {Session::documentChange(kDocs + "a/z", 3, {1}), Session::consistent()},
       QStringList{"z", "y", "x"}},
      {"a change that keeps the order",
       {Session::documentChange(kDocs + "a/x", 1, {1}), Session::consistent()},
       std::nullopt},
      {"a change that moves a document",
       {Session::documentChange(kDocs + "a/x", 9, {1}), Session::consistent()},
       QStringList{"x", "z", "y"}},
      {"a deleted document", {deleted("a/z"), Session::consistent()}, QStringList{"x", "y"}},
      {"a document that left the query", {removed("a/y"), Session::consistent()}, QStringList{"x"}},
      {"a change for another target",
       {Session::documentChange(kDocs + "a/w", 5, {2}), Session::consistent()},
       std::nullopt},
      {"a change that removes it from this target",
       {Session::documentChange(kDocs + "a/x", 9, {}, {1}), Session::consistent()},
       QStringList{}},
      {"a reset and the same documents again",
       {Session::documentChange(kDocs + "a/v", 4, {1}), Session::consistent(),
        Session::targetChange(v1::TargetChange::RESET, {1}), Session::documentChange(kDocs + "a/v", 4, {1}),
        Session::consistent()},
       QStringList{"v"}},
  };
  for (const Step& step : steps) {
    const std::size_t before = f.rec.events.size();
    for (const auto& m : step.messages) f.session->send(m);
    // No list means that no event may come, which is not the same as an empty list: that one must
    // be delivered, as when the last document leaves.
    if (!step.ids) {
      f.settle();
      EXPECT_EQ(f.rec.events.size(), before) << step.name;
    } else {
      ASSERT_TRUE(f.waitForEvents(before + 1)) << step.name;
      // After the awaited event, leaves time for one too many, such as a second delivery of v
      // after the reset.
      f.settle();
      EXPECT_EQ(f.rec.events.size(), before + 1) << step.name;
      EXPECT_EQ(f.rec.lastIds(), *step.ids) << step.name;
    }
  }
  EXPECT_TRUE(f.rec.errors.empty());
}

// The emulator's way: after every write a RESET and the whole result again. A result sent again as it was
// gives no event; one with a document gone, one changed and one new gives the new list, in order.
TEST(CloudStoreListen, TheWholeResultSentAgainAfterAResetGivesAnEventOnlyForWhatChanged) {
  ListenFixture f;
  f.start(f.store->collection("a").orderBy("n"));
  constexpr int kCount = 3000;  // many messages at once: they arrive in batches, in order
  // Content and version are set separately, so a document can come with a new update time and the
  // same n.
  auto versioned = [](int i, std::int64_t n, std::int64_t version) {
    v1::ListenResponse r = Session::documentChange(kDocs + "a/d" + std::to_string(i), n, {1});
    r.mutable_document_change()->mutable_document()->mutable_update_time()->set_seconds(version);
    return r;
  };
  // Plays one complete resend: reset, documents, CURRENT, consistent point. A docAt that returns
  // nothing for an index leaves that document out, which is how a deletion looks here.
  auto whole = [&](std::function<std::optional<v1::ListenResponse>(int)> docAt) {
    f.session->send(Session::targetChange(v1::TargetChange::RESET, {1}));
    for (int i = 0; i < kCount; ++i)
      if (auto m = docAt(i)) f.session->send(*m);
    f.session->send(Session::targetChange(v1::TargetChange::CURRENT, {1}));
    f.session->send(Session::consistent());
  };
  f.session->send(Session::targetChange(v1::TargetChange::ADD, {1}));
  // Sent from the highest n down, so the ascending list must be sorted by the client: d0 with n =
  // 0 comes first and d2999 with n = 5998 last.
  for (int i = kCount - 1; i >= 0; --i) f.session->send(versioned(i, 2 * i, 1));
  f.session->send(Session::targetChange(v1::TargetChange::CURRENT, {1}, "r1"));
  f.session->send(Session::consistent("r2"));
  ASSERT_TRUE(f.waitForEvents(1));
  ASSERT_EQ(f.rec.events.back().size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(f.rec.events.back().docs.front().id, "d0");
  EXPECT_EQ(f.rec.events.back().docs.back().id, QStringLiteral("d%1").arg(kCount - 1));

  whole([&](int i) { return versioned(i, 2 * i, 1); });
  // The second resend shows that the list rebuilt after an unchanged reset still serves as the
  // base for the next comparison.
  whole([&](int i) { return versioned(i, 2 * i, 1); });
  f.settle();
  EXPECT_EQ(f.rec.events.size(), 1u) << "an unchanged result was delivered again";

  // d10 leaves, d20 moves to the end with a new version, d7 comes with a new version but the same content.
  whole([&](int i) -> std::optional<v1::ListenResponse> {
    if (i == 10) return std::nullopt;
    // 2 * 3000 + 1 = 6001 lies above 5998, the largest other value, so d20 has to move to the end.
    if (i == 20) return versioned(i, 2 * kCount + 1, 2);
    if (i == 7) return versioned(i, 2 * i, 2);
    return versioned(i, 2 * i, 1);
  });
  ASSERT_TRUE(f.waitForEvents(2));
  f.settle();
  // The three differences share one consistent point and so must arrive as one event.
  ASSERT_EQ(f.rec.events.size(), 2u);
  const auto& list = f.rec.events.back();
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kCount - 1));
  QStringList ids = f.rec.lastIds();
  EXPECT_FALSE(ids.contains("d10"));
  EXPECT_EQ(ids.back(), "d20");
  EXPECT_EQ(list.docs.back().data.value("n"), firestore::Value(std::int64_t{2 * kCount + 1}));
  // Compares each neighbouring pair. The values are distinct, so strictly less also rules out a
  // document listed twice.
  for (std::size_t i = 1; i < list.size(); ++i)
    ASSERT_LT(list.docs[i - 1].data.value("n").asInteger(), list.docs[i].data.value("n").asInteger()) << i;
  EXPECT_TRUE(f.rec.errors.empty());
}

TEST(CloudStoreListen, AnExistenceFilterThatDisagreesListensAfreshWithoutLosingTheList) {
  ListenFixture f;
  f.start(f.store->collection("a"));
  f.session->send(Session::targetChange(v1::TargetChange::ADD, {1}));
  f.session->send(Session::documentChange(kDocs + "a/x", 1, {1}));
  f.session->send(Session::documentChange(kDocs + "a/y", 2, {1}));
  f.session->send(Session::targetChange(v1::TargetChange::CURRENT, {1}, "r1"));
  f.session->send(Session::consistent("r2"));
  ASSERT_TRUE(f.waitForEvents(1));

  v1::ListenResponse agreeing;
  agreeing.mutable_filter()->set_target_id(1);
  // Matches the two documents x and y, so the client must keep its stream.
  agreeing.mutable_filter()->set_count(2);
  f.session->send(agreeing);
  f.settle();
  EXPECT_EQ(f.server.callCount("Listen"), 1);

  v1::ListenResponse filter;  // the server counts one document: a removal went missing
  filter.mutable_filter()->set_target_id(1);
  filter.mutable_filter()->set_count(1);
  f.session->send(filter);
  auto again = f.server.listen(1);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->waitForRequests(1));
  // The token r2 must not be used here: resuming from it would bring only later changes, and the
  // removal that went missing would stay missing.
  EXPECT_TRUE(again->requests()[0].add_target().resume_token().empty());
  EXPECT_TRUE(testsupport::waitUntil([&] { return f.session->done(); }));
  again->send(Session::targetChange(v1::TargetChange::ADD, {1}));
  again->send(Session::documentChange(kDocs + "a/x", 1, {1}));
  again->send(Session::targetChange(v1::TargetChange::CURRENT, {1}, "r3"));
  again->send(Session::consistent("r4"));
  ASSERT_TRUE(f.waitForEvents(2));
  // y was not sent on the new stream, so it has to drop out at the consistent point.
  EXPECT_EQ(f.rec.lastIds(), QStringList{"x"});
  EXPECT_EQ(f.rec.events.size(), 2u);  // never an empty list on the way
  EXPECT_TRUE(f.rec.errors.empty());
}

TEST(CloudStoreListen, ABrokenStreamResumesWithItsTokenAndTheListStaysMeanwhile) {
  ListenFixture f;
  f.start(f.store->collection("a"));
  f.session->send(Session::targetChange(v1::TargetChange::ADD, {1}));
  f.session->send(Session::documentChange(kDocs + "a/x", 1, {1}));
  f.session->send(Session::targetChange(v1::TargetChange::CURRENT, {1}, "r1"));
  f.session->send(Session::consistent("r2"));
  ASSERT_TRUE(f.waitForEvents(1));

  // UNAVAILABLE is passing trouble: the client listens again without telling the listener, unlike
  // the refusals in the next test.
  f.session->end(grpc::Status(grpc::StatusCode::UNAVAILABLE, "Connection reset"));
  auto resumed = f.server.listen(1);
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(resumed->waitForRequests(1));
  // The token of the last consistent point, r2, and not the earlier r1 that came with CURRENT.
  EXPECT_EQ(resumed->requests()[0].add_target().resume_token(), "r2");
  // The server sends only what changed since the token.
  resumed->send(Session::targetChange(v1::TargetChange::ADD, {1}));
  // Only y is sent, so x can be in the next list only if the client kept it across the break.
  resumed->send(Session::documentChange(kDocs + "a/y", 2, {1}));
  resumed->send(Session::targetChange(v1::TargetChange::CURRENT, {1}, "r3"));
  resumed->send(Session::consistent("r4"));
  ASSERT_TRUE(f.waitForEvents(2));
  EXPECT_EQ(f.rec.lastIds(), (QStringList{"x", "y"}));
  EXPECT_TRUE(f.rec.errors.empty());

  // A server that keeps failing is tried again and again, each time after a longer pause.
  for (std::size_t i = 1; i <= 3; ++i) {
    // Index 1 is the resumed stream from above. Ending streams 1, 2 and 3 makes the client open 2,
    // 3 and 4, and the check after the loop finds the last of these.
    auto s = f.server.listen(i);
    ASSERT_TRUE(s);
    s->end(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"));
  }
  ASSERT_TRUE(f.server.listen(4));
  EXPECT_TRUE(f.rec.errors.empty());
  EXPECT_EQ(f.rec.lastIds(), (QStringList{"x", "y"}));
}

TEST(CloudStoreListen, ARefusalEndsTheListenerWithItsErrorAndNothingAfter) {
  struct Case {
    const char* name;
    std::function<void(Session&)> refuse;
  };
  const std::vector<Case> cases = {
      {"target removed with a cause",
       [](Session& s) {
         v1::ListenResponse r = Session::targetChange(v1::TargetChange::REMOVE, {1});
         r.mutable_target_change()->mutable_cause()->set_code(grpc::StatusCode::PERMISSION_DENIED);
         r.mutable_target_change()->mutable_cause()->set_message("Missing or insufficient permissions.");
         s.send(r);
       }},
      {"stream ended by the server",
       [](Session& s) {
         s.end(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "Missing or insufficient permissions."));
       }},
  };
  for (const Case& c : cases) {
    // A fresh server and store for each case, so that the stream index and the Listen count start
    // from zero again.
    ListenFixture f;
    f.start(f.store->collection("a"));
    c.refuse(*f.session);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !f.rec.errors.empty(); })) << c.name;
    EXPECT_EQ(f.rec.errors[0].code(), "permission-denied") << c.name;
    EXPECT_EQ(f.rec.errors[0].message(), "Missing or insufficient permissions.") << c.name;
    // Had the listener stayed alive, this document and the consistent point after it would give a
    // list with x.
    f.session->send(Session::documentChange(kDocs + "a/x", 1, {1}));
    f.session->send(Session::consistent());
    f.settle();
    EXPECT_TRUE(f.rec.events.empty()) << c.name;
    EXPECT_EQ(f.rec.errors.size(), 1u) << c.name;
    // Still the one call: a denied listener must not open its stream again.
    EXPECT_EQ(f.server.callCount("Listen"), 1) << c.name;
  }
}

}  // namespace

}  // namespace firestoretest
