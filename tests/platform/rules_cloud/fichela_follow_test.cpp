// One fichela followed by id on the cloud backend, under the repository's security rules, while a teammate on
// another machine renames it and then deletes it.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"

namespace {

using cloudtest::kPassword;
using cloudtest::Machine;

// The tag is drawn once per process, so address("bia") gives the same text at sign-up, in the
// invitation and on acceptance, while another run gets a different tag and does not collide with
// accounts the Authentication emulator still keeps.
QString address(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+f") + tag + QStringLiteral("@example.com");
}

TEST(FichelaFollowOnTheCloud, ATeammatesRenameAndDeletionReachTheFollower) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("follow"));
  QTemporaryDir anaFolder, biaFolder;
  Machine ana(project, anaFolder.path());
  Machine bia(project, biaFolder.path());
  testsupport::run(ana.accountsService->signUp(address("ana"), QStringLiteral("Ana"), kPassword));
  testsupport::run(bia.accountsService->signUp(address("bia"), QStringLiteral("Bia"), kPassword));
  const QString workspaceId =
      testsupport::run(ana.workspaces->createWorkspace(QStringLiteral("Acme"), ana.uid())).workspace.id;
  testsupport::run(ana.invites->createOrResendInvite(ana.uid(), address("bia"), workspaceId, "Acme"));
  // The invitation's id is derived from the workspace and the address, so Bia can accept without
  // first watching for it. She has to be a member before her edits and deletion below.
  testsupport::run(bia.invites->acceptInvite(workspace::WorkspaceInvite::inviteDocId(workspaceId, address("bia")),
                                             address("bia"), bia.uid()));
  const templates::TemplateVariables variables{templates::TemplateVariable::create(QStringLiteral("lote"))};
  const templates::LabelTemplate caixa = testsupport::run(ana.templates->createTemplate(
      workspaceId, ana.uid(), QStringLiteral("Caixa"), QStringLiteral("^XA^FD{{lote}}^XZ"), variables, {}));
  const fichelas::LabelFichela queijo = testsupport::run(
      ana.fichelas->createFichela(workspaceId, ana.uid(), QStringLiteral("Queijo"), caixa.id, {}, std::nullopt));
  const fichelas::LabelFichela mel = testsupport::run(
      ana.fichelas->createFichela(workspaceId, ana.uid(), QStringLiteral("Mel"), caixa.id, {}, std::nullopt));

  // Both are captured by reference in the listener, so they are declared before the subscription
  // and destroyed after it.
  QList<std::optional<fichelas::LabelFichela>> seen;
  std::exception_ptr failure;
  cells::Subscription following = ana.fichelas->watchFichela(queijo.id, workspaceId)
                                      .listen([&](const std::optional<fichelas::LabelFichela>& f) { seen << f; },
                                              [&](const std::exception_ptr& e) { failure = e; });
  // Reduces the newest event to one text the waits can compare. A deletion is expected as a
  // fichela still delivered with deletado set; an empty optional gives "<gone>" instead and would
  // not satisfy the last wait.
  const auto lastName = [&]() -> QString {
    if (seen.isEmpty()) return QStringLiteral("<nothing>");
    const std::optional<fichelas::LabelFichela>& last = seen.last();
    if (!last) return QStringLiteral("<gone>");
    return last->deletado ? QStringLiteral("<deleted>") : last->nome;
  };
  const auto patience = std::chrono::seconds(20);
  // The first state must arrive before Bia edits; otherwise the first event could already carry
  // the new name and the count at the end would fall short.
  ASSERT_TRUE(testsupport::waitUntil([&] { return lastName() == QStringLiteral("Queijo"); }, patience));

  // Another fichela's edit is not this one's change.
  testsupport::run(bia.fichelas->editFichela(mel.id, bia.uid(), QStringLiteral("Mel silvestre"), {},
                                             fichelas::ValoresMap{{"lote", "L2"}}));
  testsupport::run(bia.fichelas->editFichela(queijo.id, bia.uid(), QStringLiteral("Queijo curado"), {},
                                             fichelas::ValoresMap{{"lote", "L1"}}));
  // Waiting here keeps the rename and the deletion from being seen as a single change.
  ASSERT_TRUE(testsupport::waitUntil([&] { return lastName() == QStringLiteral("Queijo curado"); }, patience))
      << lastName().toStdString();
  testsupport::run(bia.fichelas->deleteFichela(queijo.id, bia.uid()));
  ASSERT_TRUE(testsupport::waitUntil([&] { return lastName() == QStringLiteral("<deleted>"); }, patience))
      << lastName().toStdString();
  EXPECT_FALSE(failure);
  // The waits look only at the newest event, so the exact count is what catches a repeat: an extra
  // event caused by the edit of Mel would make it 4.
  EXPECT_EQ(seen.size(), 3) << "one event per state: read, renamed, deleted";
}

}  // namespace
