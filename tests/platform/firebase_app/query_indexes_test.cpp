// Cloud Firestore runs a query that filters by equality and orders by another key only with a composite index
// declared for it (the emulator never asks). Every query the repositories run is recorded here and checked
// against firestore.indexes.json at the top of the repository, and every declared index must serve a query.
#include <gtest/gtest.h>

#include <set>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace/data/invites_repository.h"
#include "features/workspace/data/members_repository.h"
#include "features/workspace/data/workspace_repository.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "support/test_support.h"

namespace {

// Passes everything to the embedded store and keeps the description of every query.
class RecordingStore final : public firestore::Firestore {
 public:
  // The inner store is borrowed, so it has to live as long as the recorder. Reads of single
  // documents, commits and the opening of transactions pass through unrecorded, because an index
  // matters to queries alone.
  explicit RecordingStore(firestore::Firestore& inner) : inner_(inner) {}
  QCoro::Task<firestore::DocumentSnapshot> getDocument(const QString& path) override {
    return inner_.getDocument(path);
  }
  QCoro::Task<void> commit(std::vector<firestore::Write> writes) override {
    return inner_.commit(std::move(writes));
  }
  QCoro::Task<firestore::QuerySnapshot> runQuery(firestore::QuerySpec q) override {
    // Copied before the next line moves `q` away; in the other order an emptied description would
    // be recorded.
    queries.push_back(q);
    return inner_.runQuery(std::move(q));
  }
  firestore::ListenerRegistration listen(firestore::QuerySpec q, firestore::SnapshotCallback next,
                                         firestore::ErrorCallback error) override {
    queries.push_back(q);
    return inner_.listen(std::move(q), std::move(next), std::move(error));
  }
  QCoro::Task<std::unique_ptr<firestore::Transaction>> beginTransaction() override {
    return inner_.beginTransaction();
  }

  std::vector<firestore::QuerySpec> queries;

 private:
  firestore::Firestore& inner_;
};

// "templates: workspace_id ASCENDING, nome ASCENDING"; the equality keys sorted, the ordering key last.
QString indexKey(const QString& collection, QStringList equalities, const QString& orderField,
                 bool descending) {
  // The order in which a query names its equality filters does not matter to an index, so sorting
  // gives both sides one spelling. Filters on b and then a, ordered by c descending, become "col:
  // a ASCENDING, b ASCENDING, c DESCENDING".
  equalities.sort();
  QStringList fields;
  for (const QString& f : equalities) fields.append(f + QStringLiteral(" ASCENDING"));
  fields.append(orderField + (descending ? QStringLiteral(" DESCENDING") : QStringLiteral(" ASCENDING")));
  return collection + QStringLiteral(": ") + fields.join(QStringLiteral(", "));
}

TEST(QueryIndexes, EveryQueryThatNeedsACompositeIndexHasOneDeclaredAndNoIndexIsUnused) {
  QTemporaryDir dir;
  firestore::EmbeddedOptions options;
  options.databasePath = dir.filePath(QStringLiteral("store.db"));
  std::shared_ptr<firestore::Firestore> embedded =
      testsupport::run(firestore::EmbeddedFirestore::open(options));
  // Two handles to one object: the repositories take `store` as the general interface, while the
  // test reads `queries` through `recorder`.
  auto recorder = std::make_shared<RecordingStore>(*embedded);
  std::shared_ptr<firestore::Firestore> store = recorder;

  std::vector<cells::Subscription> subscriptions;
  // Generic because the streams carry different element types. The results are thrown away:
  // subscribing is enough to make a repository run its query.
  auto watch = [&](auto stream) { subscriptions.push_back(stream.listen([](const auto&) {})); };
  workspace::WorkspaceRepository workspacesRepo(store);
  watch(workspacesRepo.watchUserWorkspaces("u1"));
  workspace::MembersRepository members(store);
  watch(members.watchWorkspaceMembers("w1"));
  (void)testsupport::run(members.listWorkspaceMembers("w1"));
  workspace::InvitesRepository invites(store, {}, timekit::SystemClock::instance());
  watch(invites.watchWorkspaceInvites("w1"));
  watch(invites.watchPendingInvitesForEmail("ana@example.com"));
  templates::TemplateRepository templates(*store);
  watch(templates.watchTemplates("w1"));
  watch(templates.watchTemplateVersions("t1"));
  fichelas::FichelaRepository fichelas(*store);
  watch(fichelas.watchFichelas("w1"));
  watch(fichelas.watchFichelaVersions("f1"));
  impressoras::ImpressoraRepository impressoras(store);
  watch(impressoras.watchImpressoras("w1"));
  printlog::PrintLogRepository printLog(store);
  printlog::PrintLogFilters byUser, byTemplate, both;
  byUser.userId = QStringLiteral("u1");
  byTemplate.templateId = QStringLiteral("t1");
  both.userId = QStringLiteral("u1");
  both.templateId = QStringLiteral("t1");
  // Each combination of filters can give another set of equality keys, and with it another index,
  // so all four are run: none, user, template, and both.
  for (const printlog::PrintLogFilters& f : {printlog::PrintLogFilters{}, byUser, byTemplate, both})
    watch(printLog.watchLogs(f, "w1"));
  // Lets work still queued in the event loop run, so that queries started from there are recorded
  // before the list is read.
  testsupport::drainEvents();

  QFile file(testsupport::fixturePath(QStringLiteral("../firestore.indexes.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::set<QString> declared;
  // A file that does not parse, or has no "indexes", gives an empty array here. Nothing is then
  // declared, and each needed key is reported as missing below.
  for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("indexes").toArray()) {
    const QJsonObject index = v.toObject();
    EXPECT_EQ(index.value("queryScope").toString(), QStringLiteral("COLLECTION"));
    const QJsonArray fields = index.value("fields").toArray();
    QStringList equalities;
    // Stops before the last field, which is the ordering key. With three fields, 0 and 1 are
    // equalities and 2 is the ordering.
    for (int i = 0; i + 1 < fields.size(); ++i) {
      // indexKey() writes equality keys as ascending without being told, so an index declared
      // otherwise has to be caught here or it would compare as equal.
      EXPECT_EQ(fields[i].toObject().value("order").toString(), QStringLiteral("ASCENDING"));
      equalities.append(fields[i].toObject().value("fieldPath").toString());
    }
    const QJsonObject last = fields.last().toObject();
    declared.insert(indexKey(index.value("collectionGroup").toString(), equalities,
                             last.value("fieldPath").toString(),
                             last.value("order").toString() == QLatin1String("DESCENDING")));
  }

  // A set, because several recorded queries may need the same index, for example a list that is
  // both watched and read once.
  std::set<QString> needed;
  for (const firestore::QuerySpec& q : recorder->queries) {
    if (!q.orderBy || q.filters.empty()) continue;  // served by the automatic single-key indexes
    QStringList equalities;
    for (const firestore::EqualityFilter& f : q.filters) equalities.append(f.field);
    // An index names a collection by its last path segment, so a query on "a/b/c" is looked up
    // under "c", whatever its parent document.
    needed.insert(indexKey(firestore::paths::lastSegment(q.collectionPath), equalities, q.orderBy->field,
                           q.orderBy->direction == firestore::Direction::Descending));
  }
  // Guards the comparison against a nearly empty recording, with which the first loop below would
  // have little or nothing to check. The calls above number fourteen, so the bound leaves some
  // slack.
  EXPECT_GE(recorder->queries.size(), 12u) << "every repository's queries ran";
  // Together the two loops demand that the sets are equal, and they name each key that is on one
  // side alone.
  for (const QString& key : needed) EXPECT_TRUE(declared.count(key)) << "no index for " << key.toStdString();
  for (const QString& key : declared) EXPECT_TRUE(needed.count(key)) << "no query uses " << key.toStdString();
}

}  // namespace
