// The application's own repositories, on the cloud backend as the start-up opens it (Authentication over
// REST, Cloud Firestore over gRPC), against the emulators with the repository's security rules loaded: two
// people on two "machines" go through every flow the rules must allow, and the ones the rules must stop.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"
#include "features/workspace/domain/workspace_exception.h"

namespace {

using namespace workspace;

using cloudtest::firstOf;
using cloudtest::kPassword;
using cloudtest::Machine;

QString storeCodeOf(std::function<QCoro::Task<void>()> op) {
  try {
    testsupport::run(op());
  } catch (const firestore::FirestoreException& e) {
    return e.code();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<none>");
}

QString tagged(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+f") + tag + QStringLiteral("@example.com");
}

TEST(AppFlowsUnderRules, TwoPeopleShareAWorkspaceThroughEveryFlowTheRulesAllow) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("flows"));
  QTemporaryDir anaFolder, biaFolder;
  Machine ana(project, anaFolder.path());
  Machine bia(project, biaFolder.path());

  // Accounts: the profile's address is written by the application, the name by the account layer.
  testsupport::run(ana.accountsService->signUp(tagged("ana"), QStringLiteral("Ana"), kPassword));
  testsupport::run(bia.accountsService->signUp(tagged("bia"), QStringLiteral("Bia"), kPassword));
  const firestore::DocumentSnapshot profile =
      testsupport::run(ana.store->collection("users").doc(ana.uid()).get());
  EXPECT_EQ(profile.data.requireString("email"), tagged("ana"));
  EXPECT_EQ(profile.data.requireString("nome"), QStringLiteral("Ana"));

  // Ana creates the workspace and sees it; Bia does not.
  const UserWorkspace acme =
      testsupport::run(ana.workspaces->createWorkspace(QStringLiteral("Acme"), ana.uid()));
  EXPECT_EQ(acme.member.role, WorkspaceRole::admin);
  const QString ws = acme.workspace.id;
  EXPECT_EQ(firstOf(ana.workspaces->watchUserWorkspaces(ana.uid())).size(), 1);
  EXPECT_EQ(firstOf(bia.workspaces->watchUserWorkspaces(bia.uid())).size(), 0);
  EXPECT_EQ(storeCodeOf([&] {
              return bia.templates->createTemplate(ws, bia.uid(), "X", "^XA^XZ", {}, {}).then([](auto) {});
            }),
            QStringLiteral("permission-denied"));

  // Ana works in it.
  const templates::TemplateVariables variables{templates::TemplateVariable::create(QStringLiteral("lote"))};
  const templates::LabelTemplate caixa = testsupport::run(ana.templates->createTemplate(
      ws, ana.uid(), QStringLiteral("Caixa"), QStringLiteral("^XA^FD{{lote}}^XZ"), variables,
      templates::LabelDimensions{}));
  testsupport::run(ana.templates->editTemplate(caixa.id, ana.uid(), QStringLiteral("Caixa grande"),
                                               QStringLiteral("^XA^FO10,10^FD{{lote}}^XZ"), variables,
                                               templates::LabelDimensions{}));
  EXPECT_EQ(firstOf(ana.templates->watchTemplates(ws)).size(), 1);
  EXPECT_EQ(firstOf(ana.templates->watchTemplateVersions(caixa.id)).size(), 2);
  const impressoras::LabelImpressora zebra = testsupport::run(ana.impressoras->createImpressora(
      QStringLiteral("Zebra"), QStringLiteral("ZD220"), QStringLiteral("0x0a5f:0x120"), ws));

  // Ana invites Bia; Bia sees the invitation and accepts it.
  testsupport::run(ana.invites->createOrResendInvite(ana.uid(), tagged("bia"), ws, QStringLiteral("Acme")));
  EXPECT_EQ(firstOf(ana.invites->watchWorkspaceInvites(ws)).size(), 1);
  const QList<WorkspaceInvite> pending = firstOf(bia.invites->watchPendingInvitesForEmail(tagged("bia")));
  ASSERT_EQ(pending.size(), 1);
  const UserWorkspace joined =
      testsupport::run(bia.invites->acceptInvite(pending[0].id, tagged("bia"), bia.uid()));
  EXPECT_EQ(joined.workspace.nome, QStringLiteral("Acme"));
  EXPECT_EQ(joined.member.role, WorkspaceRole::usuario);
  try {
    testsupport::run(ana.invites->createOrResendInvite(ana.uid(), tagged("bia"), ws, QStringLiteral("Acme")));
    ADD_FAILURE() << "a member was invited again";
  } catch (const InvitesException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Este email já é membro do workspace."));
  }

  // Bia, a member now, works with Ana's template and printer and logs her print.
  EXPECT_EQ(firstOf(bia.workspaces->watchUserWorkspaces(bia.uid())).size(), 1);
  const fichelas::LabelFichela lote =
      testsupport::run(bia.fichelas->createFichela(ws, bia.uid(), QStringLiteral("Lote 7"), caixa.id,
                                                   QStringList{QStringLiteral("urgente")}, std::nullopt));
  testsupport::run(
      bia.fichelas->editFichela(lote.id, bia.uid(), QStringLiteral("Lote 7"), {},
                                fichelas::ValoresMap{{QStringLiteral("lote"), QStringLiteral("7")}}));
  EXPECT_EQ(firstOf(bia.fichelas->watchFichelaVersions(lote.id)).size(), 2);
  const fichelas::LabelFichela stored = *testsupport::run(bia.fichelas->getFichela(lote.id));
  printlog::PrintLogEntry entry;
  entry.workspaceId = ws;
  entry.fichelaId = lote.id;
  entry.fichelaVersionId = stored.versaoAtual;
  entry.templateId = caixa.id;
  entry.templateVersionId = testsupport::run(bia.templates->getCurrentVersion(caixa.id))->id;
  entry.impressoraId = zebra.id;
  entry.quantidade = 2;
  entry.status = printlog::PrintLogStatus::sucesso;
  entry.userId = bia.uid();
  testsupport::run(bia.printLog->createLog(entry));
  printlog::PrintLogFilters onlyBia;
  onlyBia.userId = bia.uid();
  EXPECT_EQ(firstOf(ana.printLog->watchLogs(onlyBia, ws)).size(), 1);
  EXPECT_EQ(firstOf(bia.members->watchWorkspaceMembers(ws)).size(), 2);

  // What only admins may do is refused to Bia by the application and by the server alike.
  EXPECT_EQ(storeCodeOf([&] { return bia.members->removeMember(bia.uid(), ana.uid(), ws); }),
            QStringLiteral("permission-denied"));
  firestore::Map forged{{"workspace_id", ws}, {"user_id", bia.uid()}, {"role", "admin"}};
  EXPECT_EQ(storeCodeOf([&] {
              return bia.store->collection("workspace_members").doc(bia.uid() + "_" + ws).set(forged);
            }),
            QStringLiteral("permission-denied"));

  // Ana deletes her template the application's way and removes Bia, who loses access at once.
  testsupport::run(ana.templates->deleteTemplate(caixa.id, ana.uid()));
  testsupport::run(ana.impressoras->deleteImpressora(zebra.id));
  testsupport::run(ana.members->removeMember(ana.uid(), bia.uid(), ws));
  EXPECT_EQ(testsupport::run(ana.members->countAdmins(ws)), 1);
  EXPECT_EQ(storeCodeOf([&] { return bia.fichelas->getFichela(lote.id).then([](auto) {}); }),
            QStringLiteral("permission-denied"));
  EXPECT_EQ(firstOf(bia.workspaces->watchUserWorkspaces(bia.uid())).size(), 0);
}

}  // namespace
