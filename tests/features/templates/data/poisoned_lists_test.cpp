// One document that its record parser refuses (another client's damage, a hand-edited file) never takes a
// live list away from the team: every other document is listed, and the bad one stands where it sorts,
// marked unreadable, with what could be read of it.
#include <gtest/gtest.h>

#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/templates/data/label_data_fixture.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace/data/invites_repository.h"
#include "features/workspace/data/members_repository.h"
#include "features/workspace/data/workspace_repository.h"

namespace {

using firestore::Map;
using labeltest::StreamRecorder;

// The first value of a stream (a failing test when it is an error).
template <typename T>
T firstValue(const cells::Stream<T>& stream) {
  StreamRecorder<T> recorder(stream);
  EXPECT_TRUE(recorder.waitFor(1));
  if (recorder.events.empty()) return T{};
  if (recorder.isError(0)) {
    ADD_FAILURE() << "the list failed: " << recorder.errorAt(0);
    return T{};
  }
  return recorder.valueAt(0);
}

class PoisonedListsTest : public labeltest::LabelDataTest {
 protected:
  templates::LabelTemplate createTemplate(const QString& nome) {
    return testsupport::run(templates.createTemplate("w1", "u1", nome, "^XA^FD{{lote}}^XZ",
                                                     {templates::TemplateVariable::create("lote")},
                                                     templates::LabelDimensions{}));
  }

  templates::TemplateRepository templates{store()};
  fichelas::FichelaRepository fichelas{store()};
};

TEST_F(PoisonedListsTest, TemplatesListKeepsEveryTemplateAndMarksTheOneThatCannotBeRead) {
  createTemplate("Alfa");
  const templates::LabelTemplate beta = createTemplate("Beta");
  createTemplate("Gama");
  // "Beta" keeps its document but its current version lost a required key; "Bad" is a template whose name
  // is a number (it sorts before the texts).
  put("templates/" + beta.id + "/versions/" + beta.versaoAtual, {{"zpl_raw", "^XA^XZ"}, {"numero_versao", 1}});
  put("templates/ruim", {{"workspace_id", "w1"}, {"nome", 5}, {"versao_atual", "v1"}, {"numero_versao_atual", 3}});

  const QList<templates::TemplateListItem> items = firstValue(templates.watchTemplates("w1"));
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0].template_.id, "ruim");
  EXPECT_TRUE(items[0].template_.unreadable);
  EXPECT_EQ(items[0].template_.versaoAtual, "v1");
  EXPECT_EQ(items[0].template_.numeroVersaoAtual, 3);
  EXPECT_EQ(items[0].template_.nome, "");
  EXPECT_EQ(items[1].template_.nome, "Alfa");
  EXPECT_TRUE(items[1].currentVersion);
  EXPECT_FALSE(items[1].currentVersionUnreadable);
  EXPECT_EQ(items[2].template_.nome, "Beta");
  EXPECT_FALSE(items[2].template_.unreadable);
  EXPECT_FALSE(items[2].currentVersion);
  EXPECT_TRUE(items[2].currentVersionUnreadable);
  EXPECT_EQ(items[3].template_.nome, "Gama");
  EXPECT_TRUE(items[3].currentVersion);
  // A deletion flag of another kind does not keep an unreadable template from being deleted.
  put("templates/ruim2", {{"workspace_id", "w1"}, {"nome", "Zeta"}, {"versao_atual", "v1"}, {"deletado", "sim"}});
  testsupport::run(templates.deleteTemplate("ruim2", "u1"));
  EXPECT_EQ(firstValue(templates.watchTemplates("w1")).size(), 4);

  // The template whose version cannot be read takes a clean version, and reads again.
  testsupport::run(templates.editTemplate(beta.id, "u2", QString(), "^XA^XZ", {}, templates::LabelDimensions{}));
  const QList<templates::TemplateVersion> history = firstValue(templates.watchTemplateVersions(beta.id));
  ASSERT_EQ(history.size(), 2);
  EXPECT_EQ(history[0].numeroVersao, 2);
  EXPECT_FALSE(history[0].unreadable);
  EXPECT_EQ(history[1].numeroVersao, 1);
  EXPECT_TRUE(history[1].unreadable);
  EXPECT_TRUE(testsupport::run(templates.getCurrentVersion(beta.id)));
}

TEST_F(PoisonedListsTest, FichelasListAndHistoryKeepEveryEntry) {
  const templates::LabelTemplate caixa = createTemplate("Caixa");
  const fichelas::LabelFichela a = testsupport::run(fichelas.createFichela("w1", "u1", "A", caixa.id, {}));
  testsupport::run(fichelas.createFichela("w1", "u1", "C", caixa.id, {}));
  // "B" lost its current version's id; a deleted fichela that cannot be read stays out of the list.
  put("fichelas/b", {{"workspace_id", "w1"}, {"nome", "B"}, {"template_id", caixa.id}, {"versao_atual", 7}});
  put("fichelas/apagada", {{"workspace_id", "w1"}, {"nome", "Apagada"}, {"deletado", true}});

  const QList<fichelas::FichelaListItem> items = firstValue(fichelas.watchFichelas("w1"));
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].fichela.nome, "A");
  EXPECT_FALSE(items[0].fichela.unreadable);
  EXPECT_EQ(items[1].fichela.id, "b");
  EXPECT_TRUE(items[1].fichela.unreadable);
  EXPECT_EQ(items[1].fichela.nome, "B");
  EXPECT_EQ(items[1].fichela.templateId, caixa.id);  // it stands in its template's folder
  EXPECT_EQ(items[2].fichela.nome, "C");
  // What its row offers: it can be deleted, and leaves the list.
  testsupport::run(fichelas.deleteFichela("b", "u1"));
  EXPECT_EQ(firstValue(fichelas.watchFichelas("w1")).size(), 2);

  // A version that cannot be read keeps its place in the history, and the next save goes over it.
  testsupport::run(fichelas.editFichela(a.id, "u1", QString(), {}, fichelas::ValoresMap{{"lote", "1"}}));
  put("fichelas/" + a.id + "/versions/" + a.versaoAtual, {{"numero_versao", 1}, {"valores", Map{}}});
  const QList<fichelas::FichelaVersion> history = firstValue(fichelas.watchFichelaVersions(a.id));
  ASSERT_EQ(history.size(), 2);
  EXPECT_FALSE(history[0].unreadable);
  EXPECT_EQ(history[0].valores.value("lote"), "1");
  EXPECT_TRUE(history[1].unreadable);
  EXPECT_EQ(history[1].numeroVersao, 1);
}

TEST_F(PoisonedListsTest, PrintersAndLogKeepEveryEntry) {
  auto shared = std::shared_ptr<firestore::Firestore>(&store(), [](firestore::Firestore*) {});
  impressoras::ImpressoraRepository printers(shared);
  printlog::PrintLogRepository log(shared);

  testsupport::run(printers.createImpressora("Zebra A", "ZD220", "0x0A5F:0x0120", "w1"));
  testsupport::run(printers.createImpressora("Zebra C", "ZD220", "0x0A5F:0x0121", "w1"));
  put("impressoras/ruim", {{"workspace_id", "w1"}, {"nome", "Zebra B"}, {"modelo", Map{{"x", 1}}}});
  const QList<impressoras::LabelImpressora> listed = firstValue(printers.watchImpressoras("w1"));
  ASSERT_EQ(listed.size(), 3);
  EXPECT_EQ(listed[1].id, "ruim");
  EXPECT_TRUE(listed[1].unreadable);
  EXPECT_EQ(listed[1].nome, "Zebra B");
  EXPECT_EQ(listed[1].modelo, "");
  EXPECT_FALSE(listed[0].unreadable);
  EXPECT_FALSE(listed[2].unreadable);

  const printlog::PrintLogEntry entry{"w1", "f1", "fv1", "t1", "tv1", "p1", 2, printlog::PrintLogStatus::sucesso,
                                      "u1", std::nullopt, std::nullopt};
  testsupport::run(log.createLog(entry));
  put("print_log/ruim", {{"workspace_id", "w1"},
                         {"timestamp", firestore::Timestamp{1'700'000'000, 0}},
                         {"fichela_id", "f1"},
                         {"quantidade", "muitas"}});
  const QList<printlog::PrintLogRecord> records = firstValue(log.watchLogs(printlog::PrintLogFilters{}, "w1"));
  ASSERT_EQ(records.size(), 2);
  EXPECT_FALSE(records[0].unreadable);  // newest first
  EXPECT_TRUE(records[1].unreadable);
  EXPECT_EQ(records[1].fichelaId, "f1");
  EXPECT_TRUE(records[1].timestamp.isValid());

  // A period cannot place an entry without a readable time; one with a time is placed as any other.
  put("print_log/semHora", {{"workspace_id", "w1"}, {"timestamp", "ontem"}});
  printlog::PrintLogFilters period;
  period.startDate = QDateTime::fromSecsSinceEpoch(0);
  QStringList ids;
  for (const auto& r : firstValue(log.watchLogs(period, "w1"))) ids << r.id;
  EXPECT_EQ(ids.size(), 2);
  EXPECT_FALSE(ids.contains("semHora"));
}

TEST_F(PoisonedListsTest, WorkspacesMembersAndInvitationsKeepEveryEntryThatGivesSomethingToDo) {
  auto shared = std::shared_ptr<firestore::Firestore>(&store(), [](firestore::Firestore*) {});
  workspace::WorkspaceRepository workspaces(shared);
  workspace::MembersRepository members(shared);
  workspace::InvitesRepository invites(
      shared, [] { return std::optional<workspace::SignedInIdentity>(); }, timekit::SystemClock::instance());

  const QString ws = testsupport::run(workspaces.createWorkspace("Acme", "ana")).workspace.id;
  const QString other = testsupport::run(workspaces.createWorkspace("Beta", "ana")).workspace.id;
  put("users/ana", {{"nome", "Ana"}});
  put("users/bia", {{"nome", "Bia"}});
  put("workspace_members/bia_" + ws, {{"workspace_id", ws}, {"user_id", "bia"}, {"role", "usuario"}});
  // A membership whose role is a list: listed, marked, with what could be read; removing another member
  // still counts the administrators.
  put("workspace_members/caio_" + ws, {{"workspace_id", ws}, {"user_id", "caio"}, {"role", firestore::List{}}});
  const QList<workspace::WorkspaceMemberProfile> listed = firstValue(members.watchWorkspaceMembers(ws));
  ASSERT_EQ(listed.size(), 3);
  QStringList unreadable;
  for (const auto& m : listed)
    if (m.unreadable) unreadable << m.userId;
  EXPECT_EQ(unreadable, QStringList{"caio"});
  testsupport::run(members.removeMember("ana", "bia", ws));
  EXPECT_EQ(firstValue(members.watchWorkspaceMembers(ws)).size(), 2);

  put("workspace_invites/" + ws + "_ruim",
      {{"workspace_id", ws}, {"email", "dan@example.com"}, {"status", "pendente"}, {"criado_por", 7}});
  put("workspace_invites/" + ws + "_bom", {{"workspace_id", ws},
                                           {"email", "eva@example.com"},
                                           {"status", "pendente"},
                                           {"criado_por", "ana"}});
  const QList<workspace::WorkspaceInvite> pending = firstValue(invites.watchWorkspaceInvites(ws));
  ASSERT_EQ(pending.size(), 2);
  EXPECT_EQ(pending[0].unreadable + pending[1].unreadable, 1);
  const QList<workspace::WorkspaceInvite> forDan = firstValue(invites.watchPendingInvitesForEmail("dan@example.com"));
  ASSERT_EQ(forDan.size(), 1);
  EXPECT_TRUE(forDan[0].unreadable);
  EXPECT_EQ(forDan[0].workspaceId, ws);
  // Sending it again writes a readable invitation in its place.
  testsupport::run(invites.createOrResendInvite("ana", "dan@example.com", ws, "Acme"));
  EXPECT_FALSE(firstValue(invites.watchPendingInvitesForEmail("dan@example.com")).at(0).unreadable);

  // A damaged workspace document is still the user's workspace; a damaged membership opens nothing.
  put("workspaces/" + other, {{"nome", 12}, {"criado_por", "ana"}});
  put("workspace_members/ana_zzz", {{"workspace_id", 3}, {"user_id", "ana"}, {"role", "admin"}});
  const QList<workspace::UserWorkspace> mine = firstValue(workspaces.watchUserWorkspaces("ana"));
  ASSERT_EQ(mine.size(), 2);
  QStringList ids;
  for (const auto& w : mine) ids << w.workspace.id + (w.workspace.unreadable ? "!" : "");
  EXPECT_TRUE(ids.contains(ws));
  EXPECT_TRUE(ids.contains(other + "!"));
}

}  // namespace
