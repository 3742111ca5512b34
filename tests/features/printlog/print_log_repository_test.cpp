/*
 * Exercises the print log repository on a test backend with a fault injector in front of the
 * store. Most tests write through `createLog` or seed documents with `put`, then compare the
 * stored fields, the records read back or the lists that `watchLogs` delivers. Document times are
 * seconds after `kStart`, the fake clock's start, so the expected newest-first order follows from
 * the numbers passed in. Live tests collect events in `Events` and must wait for a delivery before
 * looking at it. The last test needs no backend, because it hands `recordsOf` snapshots built by
 * hand.
 */
#include <gtest/gtest.h>

#include "features/accounts_backend.h"
#include "features/printlog/data/print_log_repository.h"

using accountstest::Backend;
using accountstest::failureOf;
using accountstest::firestoreCodeOf;
using firestore::FaultInjectingFirestore;

namespace {

// `motivoFalha` and `reimpressaoDe` stay unset here, so a test that needs them has to fill them in
// itself.
printlog::PrintLogEntry entry(printlog::PrintLogStatus status = printlog::PrintLogStatus::sucesso) {
  printlog::PrintLogEntry e;
  e.workspaceId = "w1";
  e.fichelaId = "f1";
  e.fichelaVersionId = "fv1";
  e.templateId = "t1";
  e.templateVersionId = "tv1";
  e.impressoraId = "i1";
  e.quantidade = 4;
  e.status = status;
  e.userId = "u1";
  return e;
}

// Everything a stream delivered, in order.
template <typename T>
struct Events {
  std::vector<T> data;
  std::vector<QString> errors;
  // Declared last, so it is destroyed before the two vectors that the callbacks write to.
  cells::Subscription subscription;

  // Both callbacks capture `this`, so the object must not be copied or moved once it listens.
  void listen(const cells::Stream<T>& stream) {
    subscription =
        stream.listen([this](const T& v) { data.push_back(v); },
                      [this](const std::exception_ptr& e) { errors.push_back(cells::errorText(e)); });
  }
};

// Keeps the order of the list, so comparing the ids also checks the sorting.
QStringList idsOf(const QList<printlog::PrintLogRecord>& records) {
  QStringList ids;
  for (const auto& r : records) ids << r.id;
  return ids;
}

class PrintLogRepositoryTest : public ::testing::Test {
 protected:
  // A stored document with a chosen time (seconds after the fake clock's start).
  void put(const QString& id, const QString& workspace, const QString& user, const QString& templ, int second,
           std::int64_t quantidade = 1) {
    // Goes around `createLog`, which takes neither an id nor a time from its caller. With `second`
    // 40 the stored time is `kStart` + 40.
    backend.set("print_log/" + id, {{"workspace_id", workspace},
                                    {"user_id", user},
                                    {"timestamp", firestore::Timestamp{kStart + second, 0}},
                                    {"fichela_id", "f1"},
                                    {"fichela_version_id", "fv1"},
                                    {"template_id", templ},
                                    {"template_version_id", "tv1"},
                                    {"impressora_id", "i1"},
                                    {"quantidade", firestore::Value(quantidade)},
                                    {"status", "sucesso"}});
  }
  QDateTime at(int second) { return QDateTime::fromSecsSinceEpoch(kStart + second).toLocalTime(); }

  static constexpr std::int64_t kStart = 1'767'225'600;  // the fake clock's start
  Backend backend;
  // Built on the injector, so that a fault armed on `backend.faults` hits the repository's own
  // calls. It has to follow `backend`, which its initializer reads.
  printlog::PrintLogRepository repository{backend.faults};
};

TEST_F(PrintLogRepositoryTest, CreatedDocumentHoldsExactlyTheWrittenKeys) {
  // Moving the clock off its start shows that the timestamp is taken at the time of the write: the
  // record must carry `at(90)`, not `at(0)`.
  backend.clock.advance(std::chrono::seconds(90));
  const printlog::PrintLogRecord created = testsupport::run(repository.createLog(entry()));
  const auto doc = backend.get("print_log/" + created.id);
  EXPECT_EQ(created.id.size(), 20);
  // Comparing the whole key list also proves that the two optional keys are absent when the entry
  // does not set them.
  EXPECT_EQ(doc.data.keys(),
            (QStringList{"workspace_id", "user_id", "timestamp", "fichela_id", "fichela_version_id",
                         "template_id", "template_version_id", "impressora_id", "quantidade", "status"}));
  EXPECT_EQ(doc.data.value("quantidade"), firestore::Value(std::int64_t{4}));
  EXPECT_EQ(doc.data.value("status"), firestore::Value("sucesso"));
  EXPECT_EQ(created.timestamp, at(90));
  EXPECT_EQ(created.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(created.motivoFalha, std::nullopt);
  EXPECT_EQ(created.reimpressaoDe, std::nullopt);
  EXPECT_EQ(created.userId, "u1");
  EXPECT_EQ(created.quantidade, 4);

  // Empty texts are not stored and read back as none; given ones are stored.
  printlog::PrintLogEntry blank = entry(printlog::PrintLogStatus::falha);
  blank.motivoFalha = "";
  blank.reimpressaoDe = "";
  const printlog::PrintLogRecord blankRecord = testsupport::run(repository.createLog(blank));
  EXPECT_FALSE(backend.get("print_log/" + blankRecord.id).data.contains("motivo_falha"));
  EXPECT_FALSE(backend.get("print_log/" + blankRecord.id).data.contains("reimpressao_de"));
  EXPECT_EQ(blankRecord.motivoFalha, std::nullopt);
  EXPECT_EQ(blankRecord.reimpressaoDe, std::nullopt);

  printlog::PrintLogEntry failed = entry(printlog::PrintLogStatus::falha);
  failed.motivoFalha = "Timeout na comunicação com a impressora";
  failed.reimpressaoDe = created.id;
  const printlog::PrintLogRecord failedRecord = testsupport::run(repository.createLog(failed));
  EXPECT_EQ(failedRecord.status, printlog::PrintLogStatus::falha);
  EXPECT_EQ(failedRecord.motivoFalha, failed.motivoFalha);
  EXPECT_EQ(failedRecord.reimpressaoDe, created.id);
  // The ten required keys come first, so `mid(10)` leaves just the optional ones, in the order
  // they are written.
  EXPECT_EQ(backend.get("print_log/" + failedRecord.id).data.keys().mid(10),
            (QStringList{"motivo_falha", "reimpressao_de"}));
}

TEST_F(PrintLogRepositoryTest, StoreFailuresReachTheCallerAndTheWriter) {
  // Creating a log counts as a `Set`. An armed fault is used up by one matching call, which is why
  // each step below arms its own.
  backend.faults->fail(FaultInjectingFirestore::Operation::Set, "print_log", "permission-denied");
  EXPECT_EQ(firestoreCodeOf(repository.createLog(entry())), "permission-denied");
  // A refused write must leave no document behind.
  EXPECT_TRUE(testsupport::run(backend.store->collection("print_log").get()).empty());

  // The add went through but the read-back failed: the failure still reaches the caller.
  backend.faults->fail(FaultInjectingFirestore::Operation::Get, "print_log", "unavailable");
  EXPECT_EQ(firestoreCodeOf(repository.createLog(entry())), "unavailable");

  printlog::FirestorePrintLogWriter writer(std::make_shared<printlog::PrintLogRepository>(backend.faults));
  backend.faults->fail(FaultInjectingFirestore::Operation::Set, "print_log", "unavailable");
  EXPECT_EQ(firestoreCodeOf(writer.record(entry())), "unavailable");
  EXPECT_EQ(firestoreCodeOf(writer.record(entry())), "<none>");
  // The two documents are the one whose read-back failed and the one from the last `record`. The
  // two refused writes added nothing, so a caller that sees an error cannot conclude that no log
  // was stored.
  EXPECT_EQ(testsupport::run(backend.store->collection("print_log").get()).size(), 2u);
}

TEST_F(PrintLogRepositoryTest, GetLogGivesAnyWorkspacesRecordAndNoneForNoDocument) {
  put("other", "w2", "u1", "t1", 5);
  const auto other = testsupport::run(repository.getLog("other"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->workspaceId, "w2");
  EXPECT_EQ(other->timestamp, at(5));
  // An empty id, one with a slash and `..` cannot name a Firestore document. They must give none,
  // like an id that is merely absent, and not an error.
  for (const QString& id : {QString("missing"), QString(""), QString("a/b"), QString("..")})
    EXPECT_EQ(testsupport::run(repository.getLog(id)), std::nullopt) << id.toStdString();

  // With its required fields missing, a single read fails, whereas the live list keeps such a
  // document and marks it.
  backend.set("print_log/broken", {{"workspace_id", "w1"}});
  EXPECT_NE(failureOf(repository.getLog("broken")), "<none>");
  backend.faults->fail(FaultInjectingFirestore::Operation::Get, "print_log", "unavailable");
  EXPECT_EQ(firestoreCodeOf(repository.getLog("other")), "unavailable");
}

TEST_F(PrintLogRepositoryTest, LiveListSplitsTheFiltersBetweenStoreAndClient) {
  // The times fall from `a` to `d`, so newest first is alphabetical. `x` is the newest of all but
  // belongs to `w2`, so it would lead every list if the workspace filter were lost.
  put("a", "w1", "u1", "t1", 40);
  put("b", "w1", "u2", "t1", 30);
  put("c", "w1", "u1", "t2", 20);
  put("d", "w1", "u1", "t1", 10);
  put("x", "w2", "u1", "t1", 50);

  struct Case {
    const char* name;
    std::optional<QString> user;
    std::optional<QString> templ;
    std::optional<QDateTime> start;
    QStringList expected;
  };
  // The start date is inclusive: from `at(30)` on, template `t1` keeps `a` (40) and `b` (exactly
  // 30) and drops `d` (10). From `at(15)` on, user `u1` keeps `a` (40) and `c` (20) and drops `d`.
  const Case cases[] = {
      {"none", {}, {}, {}, {"a", "b", "c", "d"}},       {"user", "u1", {}, {}, {"a", "c", "d"}},
      {"template", {}, "t1", {}, {"a", "b", "d"}},      {"user and template", "u1", "t1", {}, {"a", "d"}},
      {"user and dates", "u1", {}, at(15), {"a", "c"}}, {"template and dates", {}, "t1", at(30), {"a", "b"}},
  };
  for (const Case& c : cases) {
    printlog::PrintLogFilters f;
    f.userId = c.user;
    f.templateId = c.templ;
    f.startDate = c.start;
    Events<QList<printlog::PrintLogRecord>> events;
    events.listen(repository.watchLogs(f, "w1"));
    // Waiting for an error as well lets a failed query end the wait at once instead of running
    // into the timeout.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.data.empty() || !events.errors.empty(); }))
        << c.name;
    ASSERT_TRUE(events.errors.empty()) << c.name;
    EXPECT_EQ(idsOf(events.data.back()), c.expected) << c.name;
  }

  // The store takes the user when both ids are set, the template only without a user.
  printlog::PrintLogFilters both;
  both.userId = "u1";
  both.templateId = "t1";
  const auto specBoth = repository.watchQuery(both, "w1").querySpec();
  // Two filters with `user_id` second leave no room for the template, which therefore has to come
  // back from `clientSideFilters`.
  ASSERT_EQ(specBoth.filters.size(), 2u);
  EXPECT_EQ(specBoth.filters[1].field, "user_id");
  EXPECT_EQ(specBoth.limit, 200);
  EXPECT_EQ(specBoth.orderBy, (firestore::OrderBy{"timestamp", firestore::Direction::Descending}));
  // What the store already filters is cleared and the rest is kept, so between them the two halves
  // apply each condition once. Changing one side without the other would lose a filter.
  const printlog::PrintLogFilters rest = printlog::PrintLogRepository::clientSideFilters(both);
  EXPECT_EQ(rest.userId, std::nullopt);
  EXPECT_EQ(rest.templateId, QString("t1"));
}

TEST_F(PrintLogRepositoryTest, LiveListFollowsWritesAndKeepsABrokenDocumentMarked) {
  put("a", "w1", "u1", "t1", 10);
  Events<QList<printlog::PrintLogRecord>> events;
  events.listen(repository.watchLogs(printlog::PrintLogFilters::empty(), "w1"));
  // The counts below go up by one per step: each write or removal is expected to bring one new
  // list.
  ASSERT_TRUE(testsupport::waitUntil([&] { return events.data.size() == 1; }));

  // Puts the new log at second 60, ahead of `a` at second 10.
  backend.clock.advance(std::chrono::seconds(60));
  const printlog::PrintLogRecord created = testsupport::run(repository.createLog(entry()));
  ASSERT_TRUE(testsupport::waitUntil([&] { return events.data.size() == 2; }));
  EXPECT_EQ(idsOf(events.data.back()), (QStringList{created.id, "a"}));

  // The timestamp is kept because Firestore leaves documents without the ordering field out of an
  // ordered query. Second 5 puts this one at the end of the list.
  backend.set("print_log/broken",
              {{"workspace_id", "w1"}, {"timestamp", firestore::Timestamp{kStart + 5, 0}}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return events.data.size() == 3; }));
  EXPECT_EQ(idsOf(events.data.back()), (QStringList{created.id, "a", "broken"}));
  EXPECT_TRUE(events.data.back()[2].unreadable);
  testsupport::run(backend.store->doc("print_log/broken").remove());
  ASSERT_TRUE(testsupport::waitUntil([&] { return events.data.size() == 4; }));
  EXPECT_EQ(idsOf(events.data.back()), (QStringList{created.id, "a"}));
  // The unreadable document must not surface as a stream error, which would cost the user the
  // readable rows too.
  EXPECT_TRUE(events.errors.empty());
}

TEST_F(PrintLogRepositoryTest, OnlyTheNewest200AreFiltered) {
  // 205 records: the 5 oldest are of template t2 and fall outside the store's limit.
  for (int i = 0; i < 205; ++i)
    put(QStringLiteral("r%1").arg(i, 3, 10, QChar('0')), "w1", "u1", i < 5 ? "t2" : "t1", i);
  // Record `i` has second `i`, so the newest 200 run from `r204` down to `r005`, and `r000` to
  // `r004` are cut off.
  Events<QList<printlog::PrintLogRecord>> all;
  all.listen(repository.watchLogs(printlog::PrintLogFilters::empty(), "w1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !all.data.empty(); }));
  ASSERT_EQ(all.data.back().size(), 200);
  EXPECT_EQ(all.data.back().front().id, "r204");
  EXPECT_EQ(all.data.back().back().id, "r005");

  // The template goes to the store here, so its 5 records are found; with a user it is filtered on the
  // client.
  printlog::PrintLogFilters byTemplate;
  byTemplate.templateId = "t2";
  Events<QList<printlog::PrintLogRecord>> t2;
  t2.listen(repository.watchLogs(byTemplate, "w1"));
  printlog::PrintLogFilters byUserAndTemplate = byTemplate;
  // Now the user takes the place in the store query. The store returns the newest 200 records of
  // `u1`, all of template `t1`, and the client filter for `t2` leaves nothing, although five such
  // records exist.
  byUserAndTemplate.userId = "u1";
  Events<QList<printlog::PrintLogRecord>> u1t2;
  u1t2.listen(repository.watchLogs(byUserAndTemplate, "w1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !t2.data.empty() && !u1t2.data.empty(); }));
  EXPECT_EQ(t2.data.back().size(), 5);
  EXPECT_TRUE(u1t2.data.back().isEmpty());
}

TEST(PrintLogSnapshot, ADocumentWaitingForItsServerTimeIsLeftOutUntilItHasOne) {
  // Builds the snapshot in memory, which allows the pairing of a null time with either state of
  // `hasPendingWrites`.
  auto doc = [](const QString& id, firestore::Value time, bool pending) {
    firestore::DocumentSnapshot d;
    d.id = id;
    d.path = "print_log/" + id;
    d.exists = true;
    d.hasPendingWrites = pending;
    d.data = {{"workspace_id", "w1"},
              {"user_id", "u1"},
              {"timestamp", time},
              {"fichela_id", "f"},
              {"fichela_version_id", "fv"},
              {"template_id", "t"},
              {"template_version_id", "tv"},
              {"impressora_id", "i"},
              {"quantidade", 1},
              {"status", "falha"}};
    return d;
  };
  firestore::QuerySnapshot snapshot;
  // A null time together with pending writes is how a document looks before the server has set its
  // timestamp.
  snapshot.docs = {doc("pending", nullptr, true), doc("stored", firestore::Timestamp{100, 0}, false)};
  EXPECT_EQ(idsOf(printlog::PrintLogRepository::recordsOf(snapshot)), QStringList{"stored"});
  // A null time on a confirmed document is damage, not a pending write: it is listed, marked, and the rest
  // stays.
  snapshot.docs.push_back(doc("damaged", nullptr, false));
  const QList<printlog::PrintLogRecord> records = printlog::PrintLogRepository::recordsOf(snapshot);
  EXPECT_EQ(idsOf(records), QStringList({"stored", "damaged"}));
  EXPECT_FALSE(records[0].unreadable);
  EXPECT_TRUE(records[1].unreadable);
  // Fields that can be read survive in a marked record, but its timestamp is invalid, so code that
  // sorts or formats by time has to check `unreadable` first.
  EXPECT_EQ(records[1].fichelaId, "f");
  EXPECT_FALSE(records[1].timestamp.isValid());
}

}  // namespace
